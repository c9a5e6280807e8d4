/*
 * Checks a session on its own, without a running server: which controller it returns for a scope,
 * and how its last timestamp and the given timeout decide whether it has expired.
 */
#include <chrono>

#include <gtest/gtest.h>

#include "support/testutils.h"
#include "web/apicontroller.h"
#include "web/websession.h"

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

TEST(WebSessionTest, KeepsOneControllerPerScope)
{
    WebSession session {u"abc"_s, nullptr};
    EXPECT_EQ(session.id(), u"abc"_s);
    EXPECT_EQ(session.getAPIController(u"app"_s), nullptr);

    auto *first = new APIController(nullptr, &session);
    auto *second = new APIController(nullptr, &session);
    session.registerAPIController(u"app"_s, first);
    EXPECT_EQ(session.getAPIController(u"app"_s), first);
    // Registering under a used scope replaces the entry, so the lookup now gives the second
    // controller.
    session.registerAPIController(u"app"_s, second);
    EXPECT_EQ(session.getAPIController(u"app"_s), second);
    EXPECT_EQ(session.getAPIController(u"log"_s), nullptr);
}

TEST(WebSessionTest, ExpiresOnlyAfterTheTimeoutHasPassed)
{
    WebSession session {u"abc"_s, nullptr};
    EXPECT_FALSE(session.hasExpired(1));
    // A timeout below one second means never.
    EXPECT_FALSE(session.hasExpired(0));
    EXPECT_FALSE(session.hasExpired(-5));

    ASSERT_TRUE(TestUtils::waitFor([&] { return session.hasExpired(1); }));
    // Over a second has passed by now, so a false result here comes from the zero timeout and not
    // from a fresh timestamp.
    EXPECT_FALSE(session.hasExpired(0));

    session.updateTimestamp();
    EXPECT_FALSE(session.hasExpired(1));
}
