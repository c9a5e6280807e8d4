#include <gtest/gtest.h>

// No QCoreApplication here: every test builds its own application object.
int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
