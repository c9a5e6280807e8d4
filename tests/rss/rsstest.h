#pragma once

#include <memory>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include "core/logger.h"
#include "core/path.h"
#include "support/printers.h"
#include "support/testutils.h"

namespace RSS
{
    class Feed;
    class Session;
}

// One item of a generated RSS document; a negative hour leaves out the date.
struct TestArticle
{
    QString id;
    int hour = -1;
    QString title = {};
};

// An RSS 2.0 document with the items in the order given; dates are hours of 2024-01-01 UTC.
QByteArray rssDocument(const QList<TestArticle> &items, const QString &title = QStringLiteral("Test feed"));

// A fresh profile with the services the RSS session leans on (settings,
// preferences, proxy configuration and download manager), started and
// stopped in the application's order. The session itself is the test's.
class RssTest : public ::testing::Test
{
protected:
    RssTest();
    ~RssTest() override;

    void SetUp() override;
    void TearDown() override;

    RSS::Session *startSession();
    // As at exit: the session goes, then the settings reach their file.
    void stopSession();
    // stopSession() and a fresh start of the services and the session.
    RSS::Session *restartSession();
    RSS::Session *session() const;

    static void storeSetting(const QString &key, const QVariant &value);

    Path feedsFilePath() const;
    Path articlesFolder() const;
    Path articleFilePath(const RSS::Feed *feed) const;
    Path iconFilePath(const RSS::Feed *feed) const;
    void writeFeedsFile(const QByteArray &data) const;
    static QByteArray readFile(const Path &path);

    // The log messages of that type so far that contain the text.
    static QStringList logMessages(const QString &text, Log::MsgType type);

    // Until the feed has its stored articles and no refresh is under way.
    static bool waitIdle(const RSS::Feed *feed);
    // Until everything queued to the RSS working thread so far is done.
    void waitForWorkingThread() const;

    TestUtils::Sandbox m_sandbox;

private:
    static void startServices();
    static void stopServices();

    std::unique_ptr<RSS::Session> m_session;
};
