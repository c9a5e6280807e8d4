#include <gtest/gtest.h>

#include "search/versionlist.h"
#include "support/printers.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    QStringList entriesOf(const VersionList &list)
    {
        QStringList result;
        for (const VersionList::Entry &entry : list.entries)
            result.append(entry.name + u'=' + entry.version.toString());
        return result;
    }
}

TEST(VersionList, ReadsEntriesAndCountsEveryOtherLine)
{
    const struct
    {
        QByteArray data;
        QStringList entries;
        int lineCount;
    } cases[] = {
        {"demo: 1.23\nother:2.0\n", {u"demo=1.23"_s, u"other=2.0"_s}, 2},
        {"  demo :  1.23  \r\n", {u"demo=1.23"_s}, 1},
        // Empty parts are dropped: a double colon is still two parts.
        {"demo::1.5", {u"demo=1.5"_s}, 1},
        // Empty pieces do not count; blank-only and comment lines do.
        {"\n\ndemo: 1.0\n\n", {u"demo=1.0"_s}, 1},
        {"demo: 1.0\n# a comment\n", {u"demo=1.0"_s}, 2},
        {"demo: 1.0\n   \n", {u"demo=1.0"_s}, 2},
        {"demo: 1.0\n\r\n", {u"demo=1.0"_s}, 2},
        {"a:b:1.0\ndemo: 1.2.3\nbad: x\nzero: 0.0\nnoversion\n", {}, 5},
        // A later line for the same name stays a line of its own.
        {"demo: 1.0\ndemo: 1.1\n", {u"demo=1.0"_s, u"demo=1.1"_s}, 2},
        {"d\xc3\xa9mo: 1.0", {u"d\u00e9mo=1.0"_s}, 1},
        {"", {}, 0},
    };

    for (const auto &c : cases)
    {
        const VersionList list = VersionList::parse(c.data);
        EXPECT_EQ(entriesOf(list), c.entries) << c.data.toStdString();
        EXPECT_EQ(list.lineCount, c.lineCount) << c.data.toStdString();
    }
}
