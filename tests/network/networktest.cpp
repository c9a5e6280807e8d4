/*
 * Keeps the services alive around each test and turns the asynchronous download into a blocking
 * call.
 */
#include "networktest.h"

#include <QObject>

#include "network/downloadhandler.h"
#include "network/downloadmanager.h"

// The services come up after and go down before the test's own servers.
void NetworkTest::SetUp()
{
    m_profile.emplace();
}

void NetworkTest::TearDown()
{
    m_profile.reset();
}

Net::DownloadResult NetworkTest::fetch(const Net::DownloadRequest &request, const bool useProxy)
{
    std::optional<Net::DownloadResult> result;
    // Dies with this call and takes the connection along, so a download finishing after a timeout
    // can't write to the dead result.
    QObject context;
    Net::DownloadHandler *handler = Net::DownloadManager::instance()->download(request, useProxy);
    QObject::connect(handler, &Net::DownloadHandler::finished, &context
            , [&result](const Net::DownloadResult &r) { result = r; });
    EXPECT_TRUE(TestUtils::waitFor([&result] { return result.has_value(); }));
    // After a timeout the test has already failed; callers still get a default result.
    return result.value_or(Net::DownloadResult {});
}

void NetworkTest::restart()
{
    NetworkProfile::restartServices();
}
