/*
 * Downloads through plug-in scripts and checks the path that SearchDownloadHandler reports. Each
 * test installs plug-ins written on the spot, asks the manager for a download and waits for its
 * end in the shared download() helper. The cases cover what a script may print, where fetched
 * files are put and an interpreter that can't be started.
 */
#include <QFile>
#include <QSignalSpy>

#include "core/fs.h"
#include "search/searchdownloadhandler.h"
#include "search/searchpluginmanager.h"
#include "settings/preferences.h"
#include "support/testhttpserver.h"
#include "searchtest.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    using SearchDownloadHandlerTest = SearchTest;

    // Its fetch prints whatever the link asks for.
    const QByteArray PRINTING_FETCH =
        "    def download_torrent(self, info):\n"
        "        import sys\n"
        "        outputs = {\n"
        "            'good': '/tmp/file.torrent good\\n',\n"
        "            'blank': '/tmp/a file.torrent blank\\n',\n"
        "            'extra': 'fetching\\n/tmp/file.torrent extra\\n',\n"
        "            'none': '',\n"
        "        }\n"
        "        if info == 'failing':\n"
        "            print('/tmp/file.torrent failing')\n"
        "            sys.exit(1)\n"
        "        print(outputs[info], end='')\n";

    // Its fetch writes the file as many plug-ins do.
    const QByteArray TEMP_FILE_FETCH =
        "    def download_torrent(self, info):\n"
        "        import os, tempfile, urllib.request\n"
        "        with urllib.request.urlopen(info) as response:\n"
        "            data = response.read()\n"
        "        descriptor, path = tempfile.mkstemp(suffix='.torrent')\n"
        "        with os.fdopen(descriptor, 'wb') as file:\n"
        "            file.write(data)\n"
        "        print(path + ' ' + info)\n";

    // Returns the reported path, which is empty for a failed download, or "(no end)" when the wait
    // runs out, so that a hang can't pass for an empty path.
    QString download(SearchPluginManager *manager, const QString &plugin, const QString &link)
    {
        SearchDownloadHandler *handler = manager->downloadTorrent(plugin, link);
        // The handler must not finish inside downloadTorrent(), since the spy is connected only
        // after that call returns.
        QSignalSpy finished {handler, &SearchDownloadHandler::downloadFinished};
        const bool ended = TestUtils::waitFor([&finished] { return !finished.isEmpty(); });
        // The caller deletes the handler. The spy holds its own record of the arguments, so they
        // can still be read afterwards.
        delete handler;
        if (!ended)
            return u"(no end)"_s;
        EXPECT_EQ(finished.size(), 1);
        return finished.at(0).at(0).toString();
    }
}

TEST_F(SearchDownloadHandlerTest, PathIsTheFirstOfExactlyTwoWords)
{
    install(writePlugin(u"fetcher"_s, u"1.0"_s, PRINTING_FETCH));

    // "blank" prints three words because its path holds a blank, and "extra" prints three over two
    // lines. "failing" prints two good words but exits with status 1, which makes the path empty
    // all the same.
    const std::pair<QString, QString> cases[] = {
        {u"good"_s, u"/tmp/file.torrent"_s},
        {u"blank"_s, {}},
        {u"extra"_s, {}},
        {u"none"_s, {}},
        {u"failing"_s, {}},
    };
    for (const auto &[link, path] : cases)
        EXPECT_EQ(download(manager(), u"fetcher"_s, link), path) << link.toStdString();

    // An unknown plug-in still yields a handler that ends, with an empty path.
    EXPECT_EQ(download(manager(), u"nosuch"_s, u"good"_s), QString());
}

// Whether the framework's download or a plug-in's own fetch through the
// standard temporary files, the file lands in the program's temporary folder,
// which goes at exit.
TEST_F(SearchDownloadHandlerTest, FetchedFilesLandInTheProgramsTemporaryFolder)
{
    TestHttpServer server;
    server.route("/hit.torrent", TestHttpServer::text("d4:infod4:name1:xee"));
    install(writePlugin(u"plain"_s, u"1.0"_s));
    install(writePlugin(u"ownfetch"_s, u"1.0"_s, TEMP_FILE_FETCH));

    for (const QString &plugin : {u"plain"_s, u"ownfetch"_s})
    {
        const QString path = download(manager(), plugin, server.url(u"/hit.torrent"_s));
        ASSERT_FALSE(path.isEmpty()) << plugin.toStdString();
        EXPECT_EQ(Path(path).parentPath(), Utils::Fs::tempPath()) << plugin.toStdString();
        QFile file {path};
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << plugin.toStdString();
        EXPECT_EQ(file.readAll(), "d4:infod4:name1:xee") << plugin.toStdString();
        // Removed in each round, so that the test leaves no downloaded file behind.
        file.remove();
    }
}

TEST_F(SearchDownloadHandlerTest, AScriptThatCannotStartStillEnds)
{
    install(writePlugin(u"plain"_s, u"1.0"_s));
    // Changed only after the install, so that it is the download that meets the missing
    // interpreter.
    Preferences::instance()->setPythonExecutablePath(Path(m_files.filePath(u"no-python"_s)));

    EXPECT_EQ(download(manager(), u"plain"_s, u"http://127.0.0.1:1/x.torrent"_s), QString());
}
