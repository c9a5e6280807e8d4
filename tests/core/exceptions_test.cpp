/*
 * Checks that exceptions caught by a base reference keep their message, and that a component keeps
 * its application pointer when its parent or thread changes.
 */
#include <QThread>

#include <gtest/gtest.h>

#include "core/applicationcomponent.h"
#include "core/exceptions.h"

TEST(Exceptions, RuntimeErrorIsCaughtByItsBasesWithItsMessage)
{
    const QString text = QStringLiteral("disk full");
    try
    {
        throw RuntimeError(text);
    }
    catch (const Exception &e)
    {
        EXPECT_EQ(e.message(), text);
    }

    try
    {
        throw AsyncFileStorageError(text);
    }
    catch (const RuntimeError &e)
    {
        EXPECT_EQ(e.message(), text);
    }
}

TEST(ApplicationComponent, KeepsItsApplicationAcrossThreadsAndParents)
{
    // A made-up address will do, as the test only compares the pointer.
    auto *fakeApp = reinterpret_cast<IApplication *>(0x1234);
    QObject parent;
    ApplicationComponent<QObject> component {fakeApp};
    component.setParent(&parent);
    EXPECT_EQ(component.app(), fakeApp);

    // Qt does not move an object that has a parent to another thread.
    component.setParent(nullptr);
    QThread thread;
    component.moveToThread(&thread);
    EXPECT_EQ(component.app(), fakeApp);
}
