#include <QCoreApplication>

#include <gtest/gtest.h>

// Every test binary runs under a QCoreApplication so that code relying on the
// event loop, timers or queued calls can be tested as it runs in the program.
int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
