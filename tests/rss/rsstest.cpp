/*
 * Prepares a sandboxed profile and the chain of singletons an RSS session depends on, and
 * generates the feed documents the tests serve. The logger and profile start before the
 * settings-based services and are freed after them, and a session must be destroyed before those
 * services are. A restart replaces the services and the session but keeps the logger, the profile
 * and the sandbox, so files, stored settings and logged messages carry over into the second
 * session.
 */
#include "rsstest.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QThread>
#include <QUuid>

#include "core/asyncfilestorage.h"
#include "core/io.h"
#include "network/downloadmanager.h"
#include "network/proxyconfigurationmanager.h"
#include "rss/feed.h"
#include "rss/session.h"
#include "settings/preferences.h"
#include "settings/profile.h"
#include "settings/settingsstorage.h"

using namespace Qt::Literals::StringLiterals;

QByteArray rssDocument(const QList<TestArticle> &items, const QString &title)
{
    // Texts are inserted without XML escaping, so ids and titles must not contain < or &.
    QByteArray document = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>" + title.toUtf8() + "</title>";
    for (const TestArticle &item : items)
    {
        document += "<item><guid>" + item.id.toUtf8() + "</guid><title>"
                + (item.title.isEmpty() ? item.id : item.title).toUtf8() + "</title>";
        if (item.hour >= 0)
        {
            // Seconds are added to midnight, so hour 2 gives 02:00 and hour 25 gives 01:00 on 2
            // January.
            const QDateTime date {QDate(2024, 1, 1), QTime(0, 0), Qt::UTC};
            document += "<pubDate>" + date.addSecs(item.hour * 3600).toString(Qt::RFC2822Date).toUtf8() + "</pubDate>";
        }
        document += "<enclosure type=\"application/x-bittorrent\" url=\"http://127.0.0.1/" + item.id.toUtf8() + ".torrent\"/>";
        document += "</item>";
    }
    return document + "</channel></rss>";
}

RssTest::RssTest() = default;
RssTest::~RssTest() = default;

void RssTest::SetUp()
{
    QCoreApplication::setApplicationName(u"Zendrix"_s);
    Logger::initInstance();
    Profile::initInstance(Path(m_sandbox.path()), {}, false);
    startServices();
}

void RssTest::TearDown()
{
    m_session.reset();
    stopServices();
    Profile::freeInstance();
    Logger::freeInstance();
}

RSS::Session *RssTest::startSession()
{
    // If the constructor throws, the assignment never happens and m_session keeps its old value.
    m_session = std::make_unique<RSS::Session>();
    return m_session.get();
}

void RssTest::stopSession()
{
    m_session.reset();
}

RSS::Session *RssTest::restartSession()
{
    stopSession();
    stopServices();
    startServices();
    return startSession();
}

RSS::Session *RssTest::session() const
{
    return m_session.get();
}

void RssTest::storeSetting(const QString &key, const QVariant &value)
{
    SettingsStorage::instance()->storeValue(key, value);
}

Path RssTest::feedsFilePath() const
{
    return specialFolderLocation(SpecialFolder::Config) / Path(u"rss/feeds.json"_s);
}

Path RssTest::articlesFolder() const
{
    return specialFolderLocation(SpecialFolder::Data) / Path(u"rss/articles"_s);
}

Path RssTest::articleFilePath(const RSS::Feed *feed) const
{
    return articlesFolder() / Path(feed->uid().toString(QUuid::Id128) + u".json");
}

Path RssTest::iconFilePath(const RSS::Feed *feed) const
{
    return articlesFolder() / Path(feed->uid().toString(QUuid::Id128) + u".ico");
}

void RssTest::writeFeedsFile(const QByteArray &data) const
{
    ASSERT_TRUE(Utils::IO::saveToFile(feedsFilePath(), data));
}

QByteArray RssTest::readFile(const Path &path)
{
    QFile file {path.data()};
    // A missing file gives the same empty array as an empty one, so callers that care must check
    // for existence.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QStringList RssTest::logMessages(const QString &text, const Log::MsgType type)
{
    QStringList result;
    for (const Log::Msg &msg : Logger::instance()->getMessages())
    {
        // An empty text matches each message of the type.
        if ((msg.type == type) && msg.message.contains(text))
            result.append(msg.message);
    }
    return result;
}

bool RssTest::waitIdle(const RSS::Feed *feed)
{
    return TestUtils::waitFor([feed] { return !feed->isLoading(); });
}

void RssTest::waitForWorkingThread() const
{
    // The call returns once the empty function has run in the storage's thread, after what was
    // posted there before it. It needs a running session, and would deadlock if called from that
    // thread itself.
    QMetaObject::invokeMethod(m_session->articleStorage(), [] {}, Qt::BlockingQueuedConnection);
    // What the thread sent back meanwhile
    QCoreApplication::processEvents();
}

void RssTest::startServices()
{
    SettingsStorage::initInstance();
    Preferences::initInstance();
    Net::ProxyConfigurationManager::initInstance();
    Net::DownloadManager::initInstance();
}

void RssTest::stopServices()
{
    // Reverse of startServices(), so a service is freed before those that were started ahead of
    // it.
    Net::DownloadManager::freeInstance();
    Net::ProxyConfigurationManager::freeInstance();
    Preferences::freeInstance();
    SettingsStorage::freeInstance();
}
