/*
 * Checks when a guard deletes a torrent file on leaving its scope, and how the default mode is
 * kept in the settings. The parameterized test runs a table of modes and outcomes against a real
 * file in the sandbox. The other tests write the setting raw or through the guard's static
 * methods, then look at the mode read back or at whether the file survived.
 */
#include <QFile>
#include <QString>
#include <QVariant>

#include <gtest/gtest.h>

#include "core/path.h"
#include "intake/torrentfileguard.h"
#include "settings/settingsstorage.h"
#include "support/networkprofile.h"
#include "support/testutils.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    // Lets the tests store and read the raw value behind autoDeleteMode() and setAutoDeleteMode().
    const QString KEY = u"Core/AutoDeleteAddedTorrentFile"_s;

    class TorrentFileGuardTest : public ::testing::Test
    {
    protected:
        Path makeFile() const
        {
            // Tests look only at whether this file exists, so a minimal dictionary is enough
            // content.
            return Path(m_files.writeFile(u"added.torrent"_s, "d4:infod4:name1:aee"));
        }

        NetworkProfile m_profile;
        TestUtils::Sandbox m_files;
    };

    // One row of the table: the guard's mode, the calls made on it, and whether the file should be
    // gone afterwards.
    struct GuardCase
    {
        TorrentFileGuard::AutoDeleteMode mode;
        bool markAdded;
        bool disarm;
        bool deleted;
    };

    const char *modeName(const TorrentFileGuard::AutoDeleteMode mode)
    {
        switch (mode)
        {
        case TorrentFileGuard::Never:
            return "Never";
        case TorrentFileGuard::IfAdded:
            return "IfAdded";
        case TorrentFileGuard::Always:
            return "Always";
        }
        // Reached only by a value outside the enumeration, as the switch handles the three named
        // ones.
        return "Unknown";
    }

    // Test names may hold only letters, digits and underscores and must be unique, so each field
    // adds one word: {IfAdded, true, false} gives "IfAdded_Added_Armed".
    std::string caseName(const GuardCase &c)
    {
        return std::string(modeName(c.mode)) + (c.markAdded ? "_Added" : "_NotAdded") + (c.disarm ? "_Disarmed" : "_Armed");
    }

    // GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
    // GuardCase.
    void PrintTo(const GuardCase &c, std::ostream *os)
    {
        *os << caseName(c);
    }

    class TorrentFileGuardCaseTest : public TorrentFileGuardTest
            , public ::testing::WithParamInterface<GuardCase>
    {
    };
}

TEST_P(TorrentFileGuardCaseTest, DeletesOnlyWhenModeAndOutcomeSaySo)
{
    const GuardCase c = GetParam();
    const Path file = makeFile();
    {
        // The inner scope matters: the guard acts in its destructor, at the closing brace, before
        // the final check.
        TorrentFileGuard guard {file, c.mode};
        if (c.markAdded)
            guard.markAdded();
        if (c.disarm)
            guard.setArmed(false);
        // Nothing happens before the guard is released.
        ASSERT_TRUE(file.exists());
    }
    EXPECT_EQ(!file.exists(), c.deleted);
}

// An armed guard deletes under Always whatever the outcome, and under IfAdded only after
// markAdded(). Disarming overrides both, even for a torrent that was added.
INSTANTIATE_TEST_SUITE_P(AllModes, TorrentFileGuardCaseTest, ::testing::Values(
        GuardCase {TorrentFileGuard::Never, false, false, false},
        GuardCase {TorrentFileGuard::Never, true, false, false},
        GuardCase {TorrentFileGuard::IfAdded, false, false, false},
        GuardCase {TorrentFileGuard::IfAdded, false, true, false},
        GuardCase {TorrentFileGuard::IfAdded, true, false, true},
        GuardCase {TorrentFileGuard::IfAdded, true, true, false},
        GuardCase {TorrentFileGuard::Always, false, false, true},
        GuardCase {TorrentFileGuard::Always, true, false, true},
        GuardCase {TorrentFileGuard::Always, false, true, false},
        GuardCase {TorrentFileGuard::Always, true, true, false})
        , [](const ::testing::TestParamInfo<GuardCase> &info) { return caseName(info.param); });

TEST_F(TorrentFileGuardTest, ModeIsReadOnlyByExactKeyName)
{
    // Only the bare key name selects a mode. Other case, a leading space, a scope prefix, a number
    // or a bool falls back to Never, the choice that keeps the file.
    struct
    {
        QVariant stored;
        TorrentFileGuard::AutoDeleteMode expected;
    } const cases[] = {
        {QVariant(), TorrentFileGuard::Never},
        {u"IfAdded"_s, TorrentFileGuard::IfAdded},
        {u"Always"_s, TorrentFileGuard::Always},
        {u"Never"_s, TorrentFileGuard::Never},
        {u"always"_s, TorrentFileGuard::Never},
        {u"IFADDED"_s, TorrentFileGuard::Never},
        {u"TorrentFileGuard::Always"_s, TorrentFileGuard::Never},
        {u" Always"_s, TorrentFileGuard::Never},
        {QVariant(2), TorrentFileGuard::Never},
        {QVariant(true), TorrentFileGuard::Never},
    };
    for (const auto &c : cases)
    {
        // Stored as a raw QVariant, so values that setAutoDeleteMode() would not write can be
        // tried too.
        SettingsStorage::instance()->storeValueImpl(KEY, c.stored);
        EXPECT_EQ(TorrentFileGuard::autoDeleteMode(), c.expected) << c.stored.toString().toStdString();
    }
}

TEST_F(TorrentFileGuardTest, ModeIsStoredByKeyName)
{
    TorrentFileGuard::setAutoDeleteMode(TorrentFileGuard::IfAdded);
    EXPECT_EQ(SettingsStorage::instance()->loadValueImpl(KEY), QVariant(u"IfAdded"_s));
    EXPECT_EQ(TorrentFileGuard::autoDeleteMode(), TorrentFileGuard::IfAdded);

    TorrentFileGuard::setAutoDeleteMode(TorrentFileGuard::Always);
    EXPECT_EQ(TorrentFileGuard::autoDeleteMode(), TorrentFileGuard::Always);

    // A value outside the enumeration has no name and reads back as Never.
    TorrentFileGuard::setAutoDeleteMode(static_cast<TorrentFileGuard::AutoDeleteMode>(7));
    EXPECT_EQ(SettingsStorage::instance()->loadValueImpl(KEY), QVariant(u""_s));
    EXPECT_EQ(TorrentFileGuard::autoDeleteMode(), TorrentFileGuard::Never);
}

// A guard built without a mode takes the current setting at that moment, and later changes do not
// touch it.
TEST_F(TorrentFileGuardTest, GuardKeepsTheModeItWasMadeWith)
{
    const Path file = makeFile();
    TorrentFileGuard::setAutoDeleteMode(TorrentFileGuard::Never);
    {
        TorrentFileGuard guard {file};
        TorrentFileGuard::setAutoDeleteMode(TorrentFileGuard::Always);
        guard.markAdded();
    }
    EXPECT_TRUE(file.exists());

    {
        // Made while the setting is Always, so it deletes the file without markAdded(), although
        // the setting is Never by the time it goes.
        TorrentFileGuard guard {file};
        TorrentFileGuard::setAutoDeleteMode(TorrentFileGuard::Never);
    }
    EXPECT_FALSE(file.exists());
}

TEST_F(TorrentFileGuardTest, EmptyPathOrMissingFileIsHarmless)
{
    // A bystander in the sandbox that must survive guards made for other paths.
    const Path file = makeFile();
    for (const auto mode : {TorrentFileGuard::Never, TorrentFileGuard::IfAdded, TorrentFileGuard::Always})
    {
        TorrentFileGuard guard {Path(), mode};
        guard.markAdded();
    }
    // A file that is already gone counts as deleted; the guard does not complain.
    {
        TorrentFileGuard guard {Path(m_files.filePath(u"gone.torrent"_s)), TorrentFileGuard::Always};
    }
    EXPECT_TRUE(file.exists());
}
