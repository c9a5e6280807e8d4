/*
 * Checks the table of web API actions from two sides. Fixed lists of scope and name pairs go
 * through APIActionTable::find and are compared with the expected outcome, while loops over
 * APIActionTable::actions() check rules that have to hold for every row. A new row is therefore
 * covered by the loops at once, and by the fixed lists only when it is added to them.
 */
#include <set>
#include <utility>

#include <QHash>

#include <gtest/gtest.h>

#include "web/apiactiontable.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    using Methods = APIAction::Methods;
    using Access = APIAction::Access;
    using Effect = APIAction::Effect;
}

TEST(APIActionTableTest, FindsOnlyTheExactNames)
{
    struct Case
    {
        QString scope;
        QString name;
        bool found;
    };
    // Matching is exact down to letter case: torrents/add is found, torrents/Add is not. Empty
    // strings are looked up like other text and must give null.
    const Case cases[] {
        {u"torrents"_s, u"add"_s, true},
        {u"auth"_s, u"login"_s, true},
        {u"torrents"_s, u"SSLParameters"_s, true},
        {u"app"_s, u"buildInfo"_s, true},
        {u"transfer"_s, u"toggleSpeedLimitsMode"_s, true},
        {u"torrents"_s, u"Add"_s, false},
        // What the handlers are called in the code is no way in.
        {u"torrents"_s, u"addAction"_s, false},
        {u"torrents"_s, u"deleteLater"_s, false},
        {u"torrents"_s, u"run"_s, false},
        // An action of one scope is not one of another.
        {u"auth"_s, u"add"_s, false},
        {u"torrent"_s, u"add"_s, false},
        {u"torrents"_s, u""_s, false},
        {u""_s, u""_s, false},
        {u"zzz"_s, u"zzz"_s, false},
    };
    for (const Case &c : cases)
    {
        const APIAction *action = APIActionTable::find(c.scope, c.name);
        // A mismatch is recorded without ending the loop, so the null check below is needed before
        // the row is read.
        EXPECT_EQ(action != nullptr, c.found) << qPrintable(c.scope) << '/' << qPrintable(c.name);
        if (action)
        {
            EXPECT_EQ(action->scope, c.scope);
            EXPECT_EQ(action->name, c.name);
        }
    }
}

TEST(APIActionTableTest, EveryRowIsFoundAsItselfAndNamedOnce)
{
    // Holds the pairs met so far. Inserting one a second time returns false in second, which is
    // how a duplicate row shows up.
    std::set<std::pair<QString, QString>> seen;
    for (const APIAction &action : APIActionTable::actions())
    {
        const QString scope = action.scope.toString();
        const QString name = action.name.toString();
        EXPECT_TRUE(seen.insert({scope, name}).second) << "twice: " << qPrintable(scope) << '/' << qPrintable(name);
        // Compares addresses, not contents: find has to return the very row that actions()
        // iterates over. The loop variable must stay a reference, as a copy would have another
        // address.
        EXPECT_EQ(APIActionTable::find(scope, name), &action) << qPrintable(scope) << '/' << qPrintable(name);
        EXPECT_NE(action.handler, nullptr);
    }
    // An empty or badly shortened table would pass the loop above unnoticed, so at least 101
    // distinct pairs are required.
    EXPECT_GT(seen.size(), 100u);
}

TEST(APIActionTableTest, ColumnsHoldTogether)
{
    // The keys are views without text of their own, so the scope text in the rows must outlive
    // this map.
    QHash<QStringView, const QMetaObject *> controllerOfScope;
    for (const APIAction &action : APIActionTable::actions())
    {
        const QString label = action.scope + u'/' + action.name;
        // The dispatcher runs a row's handler on the controller of its scope.
        const QMetaObject *&controller = controllerOfScope[action.scope];
        // Looking up a new scope inserts a null pointer, and the reference lets the assignment
        // write into the map. The first row of a scope thus sets the controller that its later
        // rows are compared with.
        if (!controller)
            controller = action.controllerType;
        EXPECT_EQ(action.controllerType, controller) << qPrintable(label);

        // Only logging in answers before login; an action that may change
        // torrents is never open to GET.
        EXPECT_EQ((action.access == Access::Public), (label == u"auth/login")) << qPrintable(label);
        // The rule runs one way only: search/start takes only POST and yet is marked
        // LeavesTorrents.
        if (action.effect == Effect::ChangesTorrents)
        {
            EXPECT_EQ(action.methods, Methods::PostOnly) << qPrintable(label);
        }
    }
}

TEST(APIActionTableTest, MethodsAndEffectsOfKnownActions)
{
    struct Case
    {
        QString scope;
        QString name;
        Methods methods;
        Effect effect;
    };
    const Case cases[] {
        {u"auth"_s, u"login"_s, Methods::PostOnly, Effect::LeavesTorrents},
        {u"auth"_s, u"logout"_s, Methods::PostOnly, Effect::LeavesTorrents},
        {u"torrents"_s, u"add"_s, Methods::PostOnly, Effect::ChangesTorrents},
        {u"torrents"_s, u"info"_s, Methods::GetOrPost, Effect::LeavesTorrents},
        {u"torrents"_s, u"setSSLParameters"_s, Methods::PostOnly, Effect::ChangesTorrents},
        {u"transfer"_s, u"banPeers"_s, Methods::PostOnly, Effect::ChangesTorrents},
        {u"app"_s, u"setPreferences"_s, Methods::PostOnly, Effect::ChangesTorrents},
        {u"app"_s, u"preferences"_s, Methods::GetOrPost, Effect::LeavesTorrents},
        // Torrents these add reach the lists through the session.
        {u"rss"_s, u"setRule"_s, Methods::PostOnly, Effect::LeavesTorrents},
        {u"search"_s, u"start"_s, Methods::PostOnly, Effect::LeavesTorrents},
        {u"torrentcreator"_s, u"addTask"_s, Methods::PostOnly, Effect::LeavesTorrents},
        {u"search"_s, u"downloadTorrent"_s, Methods::GetOrPost, Effect::LeavesTorrents},
        {u"sync"_s, u"maindata"_s, Methods::GetOrPost, Effect::LeavesTorrents},
    };
    for (const Case &c : cases)
    {
        const APIAction *action = APIActionTable::find(c.scope, c.name);
        // Ends the whole test on a missing action, because the next lines dereference the pointer.
        ASSERT_NE(action, nullptr) << qPrintable(c.scope) << '/' << qPrintable(c.name);
        EXPECT_EQ(action->methods, c.methods) << qPrintable(c.scope) << '/' << qPrintable(c.name);
        EXPECT_EQ(action->effect, c.effect) << qPrintable(c.scope) << '/' << qPrintable(c.name);
    }
}
