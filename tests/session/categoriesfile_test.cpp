/*
 * Checks the functions that write the category table to a JSON file and read it back, without a
 * session. Each test works on a file in its own sandbox folder, and failures are judged by the
 * error text in the returned result. Invalid names don't make a load fail; they show up as
 * warnings in the logger, which the fixture sets up before the test and frees after it.
 */
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QString>

#include <gtest/gtest.h>

#include "core/logger.h"
#include "session/categoriesfile.h"
#include "session/categoryoptions.h"
#include "support/logmessages.h"
#include "support/printers.h"
#include "support/testutils.h"

using namespace Qt::Literals::StringLiterals;
using BitTorrent::CategoryOptions;

namespace
{
    class CategoriesFileTest : public ::testing::Test
    {
    protected:
        // Loading logs skipped entries, so the logger has to exist first. The fixture object is
        // created anew for each test, so warnings() doesn't count those of an earlier one.
        CategoriesFileTest()
        {
            Logger::initInstance();
        }

        ~CategoriesFileTest() override
        {
            Logger::freeInstance();
        }

        Path filePath() const
        {
            return Path(m_sandbox.filePath(u"config/categories.json"_s));
        }

        // Uses the same relative path as filePath(); the two have to stay in step, or the loader
        // would look for a different file.
        void writeFile(const QByteArray &data) const
        {
            m_sandbox.writeFile(u"config/categories.json"_s, data);
        }

        static QStringList warnings()
        {
            return TestUtils::logMessagesOfType(Log::Warning);
        }

        TestUtils::Sandbox m_sandbox;
    };
}

TEST_F(CategoriesFileTest, WritesIndentedObjectAndReadsItBack)
{
    const QMap<QString, CategoryOptions> categories {
        {u"Movies"_s, {Path(u"/data/movies"_s), {}}},
        {u"Movies/HD"_s, {{}, CategoryOptions::DownloadPathOption {false, {}}}},
        {u"books"_s, {Path(u"rel"_s), CategoryOptions::DownloadPathOption {true, Path(u"/incomplete"_s)}}},
    };
    ASSERT_TRUE(BitTorrent::saveCategoriesFile(filePath(), categories));

    QFile file {filePath().data()};
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray data = file.readAll();
    // Parsing drops the layout, so the line break and the indent of four spaces are checked on the
    // raw bytes.
    EXPECT_TRUE(data.startsWith("{\n    \""));
    // The three entries cover the three forms of the download path: no key when absent, false when
    // disabled, and a string when a folder is set.
    EXPECT_EQ(QJsonDocument::fromJson(data).object(), (QJsonObject {
        {u"Movies"_s, QJsonObject {{u"save_path"_s, u"/data/movies"_s}}},
        {u"Movies/HD"_s, QJsonObject {{u"save_path"_s, u""_s}, {u"download_path"_s, false}}},
        {u"books"_s, QJsonObject {{u"save_path"_s, u"rel"_s}, {u"download_path"_s, u"/incomplete"_s}}},
    }));

    const auto loaded = BitTorrent::loadCategoriesFile(filePath());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded.value(), categories);
}

TEST_F(CategoriesFileTest, EmptyTableIsAnEmptyObject)
{
    ASSERT_TRUE(BitTorrent::saveCategoriesFile(filePath(), {}));
    const auto loaded = BitTorrent::loadCategoriesFile(filePath());
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->isEmpty());
}

TEST_F(CategoriesFileTest, ReadFailuresAreReportedAsMessages)
{
    // The large file has 1024 * 1024 + 1 = 1048577 bytes, one more than 1 MiB. It consists of
    // spaces and would fail to parse as well, so the "Failed to load" message shows that the size
    // is checked before parsing.
    const struct
    {
        const char *label;
        QByteArray content;  // null: no file
        QString messageStart;
    } cases[] = {
        {"missing", {}, u"Failed to load Categories. "_s},
        {"too large", QByteArray(1024 * 1024 + 1, ' '), u"Failed to load Categories. "_s},
        {"not JSON", "{\"a\": ", u"Failed to parse Categories configuration. File: \""_s},
        {"array", "[{\"save_path\": \"/x\"}]", u"Failed to load Categories configuration. File: \""_s},
    };
    for (const auto &c : cases)
    {
        // Removes the file of the previous case, which "missing" relies on. A null array means no
        // file is written, as opposed to one with content.
        QFile::remove(filePath().data());
        if (!c.content.isNull())
            writeFile(c.content);

        const auto loaded = BitTorrent::loadCategoriesFile(filePath());
        ASSERT_FALSE(loaded) << c.label;
        EXPECT_TRUE(loaded.error().startsWith(c.messageStart)) << c.label << ": " << loaded.error().toStdString();
    }

    // The loop compares only the start of each message; here the full text is checked, including
    // the path and the reason.
    writeFile("[]");
    EXPECT_EQ(BitTorrent::loadCategoriesFile(filePath()).error()
            , u"Failed to load Categories configuration. File: \"%1\". Error: \"Invalid data format\""_s.arg(filePath().toString()));
}

TEST_F(CategoriesFileTest, EntriesUnderInvalidNamesAreLeftOut)
{
    writeFile(R"({
        "good": {"save_path": "/g"},
        "..": {"save_path": ""},
        "a/../../etc": {"save_path": ""},
        "/abs": {},
        "trailing/": {},
        "back\\slash": {},
        "a/b": "not an object"
    })");

    // "a/b" is kept with default options although its value is a string, and no "a" is added for
    // it: the loader does not fill in parents.
    const auto loaded = BitTorrent::loadCategoriesFile(filePath());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded.value(), (QMap<QString, CategoryOptions> {
        {u"good"_s, {Path(u"/g"_s), {}}},
        {u"a/b"_s, {}},
    }));
    // One warning for each refused name; the odd value of "a/b" causes none.
    EXPECT_EQ(warnings().size(), 5);
}

TEST_F(CategoriesFileTest, WriteFailureIsReported)
{
    // A regular file where the folder should be.
    m_sandbox.writeFile(u"blocked"_s, "file");
    // The parent of this path is a regular file, so the folder can't be created and nothing can be
    // written below it.
    const Path blockedPath {m_sandbox.filePath(u"blocked/categories.json"_s)};
    const auto saved = BitTorrent::saveCategoriesFile(blockedPath, {{u"a"_s, {}}});
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().startsWith(u"Failed to save Categories configuration. File: \"%1\". Error: \""_s
            .arg(blockedPath.toString()))) << saved.error().toStdString();
}
