#include <QFile>
#include <QSignalSpy>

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

    QString download(SearchPluginManager *manager, const QString &plugin, const QString &link)
    {
        SearchDownloadHandler *handler = manager->downloadTorrent(plugin, link);
        QSignalSpy finished {handler, &SearchDownloadHandler::downloadFinished};
        const bool ended = TestUtils::waitFor([&finished] { return !finished.isEmpty(); });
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

    const std::pair<QString, QString> cases[] = {
        {u"good"_s, u"/tmp/file.torrent"_s},
        {u"blank"_s, {}},
        {u"extra"_s, {}},
        {u"none"_s, {}},
        {u"failing"_s, {}},
    };
    for (const auto &[link, path] : cases)
        EXPECT_EQ(download(manager(), u"fetcher"_s, link), path) << link.toStdString();

    EXPECT_EQ(download(manager(), u"nosuch"_s, u"good"_s), QString());
}

TEST_F(SearchDownloadHandlerTest, WithoutAFetchOfItsOwnThePluginDownloadsTheFile)
{
    TestHttpServer server;
    server.route("/hit.torrent", TestHttpServer::text("d4:infod4:name1:xee"));
    install(writePlugin(u"plain"_s, u"1.0"_s));

    const QString path = download(manager(), u"plain"_s, server.url(u"/hit.torrent"_s));
    ASSERT_FALSE(path.isEmpty());
    QFile file {path};
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "d4:infod4:name1:xee");
    file.remove();
}

TEST_F(SearchDownloadHandlerTest, AScriptThatCannotStartStillEnds)
{
    install(writePlugin(u"plain"_s, u"1.0"_s));
    Preferences::instance()->setPythonExecutablePath(Path(m_files.filePath(u"no-python"_s)));

    EXPECT_EQ(download(manager(), u"plain"_s, u"http://127.0.0.1:1/x.torrent"_s), QString());
}
