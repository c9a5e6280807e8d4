/*
 * Feeds single lines and then a whole downloaded list to filterTrackerList(), and parses the
 * filtered list with parseTrackerEntries() to see that the trackers left keep their tiers.
 */
#include <QString>

#include <gtest/gtest.h>

#include "session/trackerlistfilter.h"
#include "support/printers.h"
#include "torrent/trackerentry.h"

using namespace Qt::Literals::StringLiterals;

TEST(TrackerListFilter, KeepsOnlyTrackerURLs)
{
    const struct
    {
        QString line;
        bool kept;
    } cases[] = {
        {u"http://tracker.example/announce"_s, true},
        {u"https://tracker.example:8443/announce?key=1"_s, true},
        {u"udp://tracker.example:1337"_s, true},
        {u"UDP://Tracker.Example:1337/announce"_s, true},
        {u"  udp://127.0.0.1:6969/announce\r"_s, true},
        {u"udp://[::1]:6969/announce"_s, true},
        {u"wss://tracker.example/announce"_s, false},
        {u"file:///etc/passwd"_s, false},
        {u"ftp://tracker.example/announce"_s, false},
        {u"javascript:alert(1)"_s, false},
        {u"http:///announce"_s, false},
        {u"tracker.example:80/announce"_s, false},
        {u"<html><body>Not found</body></html>"_s, false},
        {u"http://exa mple/announce"_s, false},
    };
    // A kept line must come back unchanged, with its leading spaces and trailing carriage return.
    // A rejected one gives an empty string.
    for (const auto &c : cases)
        EXPECT_EQ(BitTorrent::filterTrackerList(c.line), c.kept ? c.line : QString()) << c.line.toStdString();
}

TEST(TrackerListFilter, DroppedLinesDoNotShiftTiers)
{
    // Blank lines raise the tier, and "\r\n" counts as blank. One blank line lies between a and b,
    // so b gets tier 1; two lie between b and c, so c gets 3. If dropped lines were left behind as
    // blank ones, "junk" and "<p>" would push b to tier 3.
    const QString downloaded = u"http://a.example/announce\n"
            "junk\n"
            "\n"
            "<p>\n"
            "udp://b.example:80\n"
            "\r\n"
            "\n"
            "magnet:?xt=urn:btih:0000\n"
            "https://c.example/announce"_s;

    const QString filtered = BitTorrent::filterTrackerList(downloaded);
    const auto entries = BitTorrent::parseTrackerEntries(filtered);
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0].url, u"http://a.example/announce"_s);
    EXPECT_EQ(entries[0].tier, 0);
    EXPECT_EQ(entries[1].url, u"udp://b.example:80"_s);
    EXPECT_EQ(entries[1].tier, 1);
    EXPECT_EQ(entries[2].url, u"https://c.example/announce"_s);
    EXPECT_EQ(entries[2].tier, 3);
}
