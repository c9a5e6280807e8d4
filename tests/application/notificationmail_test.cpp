/*
 * Checks the subject and body of the mail for a finished torrent and of the test mail, running the
 * first check once for each duration.
 */
#include <gtest/gtest.h>

#include "application/notificationmail.h"
#include "faketorrent.h"
#include "support/printers.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    struct DurationCase
    {
        // Becomes part of the test's name, so it must be unique and hold only letters, digits or
        // underscores.
        const char *name;
        qlonglong activeSeconds;
        QString duration;
    };

    class FinishedMailTest : public ::testing::TestWithParam<DurationCase>
    {
    };
}

TEST_P(FinishedMailTest, SubjectAndBody)
{
    FakeTorrent torrent;
    torrent.torrentName = u"Some \"content\""_s;
    torrent.save = Path(u"/data/save"_s);
    // The size is what was selected, not the whole torrent.
    torrent.total = 1024 * 1024;
    // 1536 / 1024 gives the 1.5 expected in the body.
    torrent.wanted = 1536;
    torrent.active = GetParam().activeSeconds;

    const NotificationMail mail = finishedTorrentMail(&torrent);
    // Quotes inside the name are passed through without escaping.
    EXPECT_EQ(mail.subject, u"Torrent \"Some \"content\"\" has finished downloading"_s);
    EXPECT_EQ(mail.body, u"Torrent name: Some \"content\"\n"
                         u"Torrent size: 1.5\u00a0KiB\n"
                         u"Save path: /data/save\n"
                         u"\n"
                         u"The torrent was downloaded in %1.\n"
                         u"\n"
                         u"\n"
                         u"Thank you for using Zendrix.\n"_s.arg(GetParam().duration));
}

// 3720 s is 3600 + 120, hence 1h 2m; 400 days are 365 + 35, hence 1y 35d. Anything from 1 to 59
// seconds has no whole minute to show, and 0 is a case of its own.
INSTANTIATE_TEST_SUITE_P(Durations, FinishedMailTest, ::testing::Values(
    DurationCase {"None", 0, u"0"_s},
    DurationCase {"UnderAMinute", 59, u"< 1m"_s},
    DurationCase {"Hours", 3720, u"1h 2m"_s},
    DurationCase {"NoUpperCap", (400LL * 86400), u"1y 35d"_s}
), [](const ::testing::TestParamInfo<DurationCase> &info) { return std::string(info.param.name); });

TEST(TestMail, SubjectAndBody)
{
    const NotificationMail mail = testMail();
    EXPECT_EQ(mail.subject, u"Test email"_s);
    EXPECT_EQ(mail.body, u"This is a test email.\nThank you for using Zendrix.\n"_s);
}
