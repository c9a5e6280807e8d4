/*
 * Checks how category options turn into JSON and back, how loosely typed JSON is read, and when
 * two values count as equal. The first two tests loop over tables of cases and print the JSON text
 * on failure, to tell which case broke. The tests keep three states apart: no download path
 * option, a disabled one, and an enabled one with an empty path.
 */
#include <optional>

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <gtest/gtest.h>

#include "session/categoryoptions.h"
#include "support/printers.h"

using namespace Qt::Literals::StringLiterals;
using BitTorrent::CategoryOptions;

namespace
{
    QJsonObject json(const QByteArray &text)
    {
        // Text that is not a JSON object yields an empty object here, so a typo in a case turns it
        // into a comparison with {}.
        return QJsonDocument::fromJson(text).object();
    }

    using DownloadPathOption = CategoryOptions::DownloadPathOption;
}

TEST(CategoryOptions, JSONForm)
{
    const struct
    {
        CategoryOptions options;
        QByteArray json;
    } cases[] = {
        {{}, R"({"save_path": ""})"},
        {{Path(u"/data/movies"_s), {}}, R"({"save_path": "/data/movies"})"},
        {{Path(u"rel/dir"_s), DownloadPathOption {false, {}}}, R"({"save_path": "rel/dir", "download_path": false})"},
        {{{}, DownloadPathOption {true, {}}}, R"({"save_path": "", "download_path": ""})"},
        {{{}, DownloadPathOption {true, Path(u"/tmp/incomplete"_s)}}, R"({"save_path": "", "download_path": "/tmp/incomplete"})"},
    };
    for (const auto &c : cases)
    {
        // A missing option leaves the "download_path" key out, while false means disabled and ""
        // means enabled without a path, so reading back restores the same state.
        EXPECT_EQ(c.options.toJSON(), json(c.json)) << c.json.toStdString();
        EXPECT_EQ(CategoryOptions::fromJSON(json(c.json)), c.options) << c.json.toStdString();
    }
}

TEST(CategoryOptions, ReadsLooseValues)
{
    const struct
    {
        QByteArray json;
        CategoryOptions options;
    } cases[] = {
        {R"({})", {}},
        {R"({"save_path": 5})", {}},
        {R"({"download_path": true})", {{}, DownloadPathOption {true, {}}}},
        {R"({"download_path": 5})", {}},
        {R"({"download_path": null})", {}},
        {R"({"download_path": {}})", {}},
        {R"({"save_path": "a//b/", "download_path": "x/"})", {Path(u"a/b"_s), DownloadPathOption {true, Path(u"x"_s)}}},
    };
    // Reading only, as several texts give one value: 5, null and {} for "download_path" all read
    // as no option.
    for (const auto &c : cases)
        EXPECT_EQ(CategoryOptions::fromJSON(json(c.json)), c.options) << c.json.toStdString();
}

TEST(CategoryOptions, Equality)
{
    const CategoryOptions base {Path(u"/a"_s), {}};
    EXPECT_EQ(base, (CategoryOptions {Path(u"/a"_s), {}}));
    EXPECT_NE(base, (CategoryOptions {Path(u"/A"_s), {}}));
    EXPECT_NE(base, (CategoryOptions {Path(u"/a"_s), DownloadPathOption {false, {}}}));
    // Disabled options still compare their paths.
    EXPECT_NE((CategoryOptions {{}, DownloadPathOption {false, Path(u"/x"_s)}})
            , (CategoryOptions {{}, DownloadPathOption {false, Path(u"/y"_s)}}));
    EXPECT_EQ((CategoryOptions {{}, DownloadPathOption {true, Path(u"/x"_s)}})
            , (CategoryOptions {{}, DownloadPathOption {true, Path(u"/x"_s)}}));
}
