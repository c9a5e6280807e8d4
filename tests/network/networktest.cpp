#include "networktest.h"

#include <optional>

#include <QCoreApplication>

#include "network/downloadhandler.h"
#include "network/downloadmanager.h"
#include "network/proxyconfigurationmanager.h"
#include "core/logger.h"
#include "settings/preferences.h"
#include "settings/profile.h"
#include "settings/settingsstorage.h"

using namespace Qt::Literals::StringLiterals;

void NetworkTest::SetUp()
{
    QCoreApplication::setApplicationName(u"Zendrix"_s);
    Logger::initInstance();
    Profile::initInstance(Path(m_sandbox.path()), {}, false);
    startServices();
}

void NetworkTest::TearDown()
{
    stopServices();
    Profile::freeInstance();
    Logger::freeInstance();
}

// In the application's start-up order
void NetworkTest::startServices()
{
    SettingsStorage::initInstance();
    Preferences::initInstance();
    Net::ProxyConfigurationManager::initInstance();
    Net::DownloadManager::initInstance();
}

// In the application's clean-up order: the cookies reach the preferences before these go
void NetworkTest::stopServices()
{
    Net::DownloadManager::freeInstance();
    Net::ProxyConfigurationManager::freeInstance();
    Preferences::freeInstance();
    SettingsStorage::freeInstance();
}

Net::DownloadResult NetworkTest::fetch(const Net::DownloadRequest &request, const bool useProxy)
{
    std::optional<Net::DownloadResult> result;
    QObject context;
    Net::DownloadHandler *handler = Net::DownloadManager::instance()->download(request, useProxy);
    QObject::connect(handler, &Net::DownloadHandler::finished, &context
            , [&result](const Net::DownloadResult &r) { result = r; });
    EXPECT_TRUE(TestUtils::waitFor([&result] { return result.has_value(); }));
    return result.value_or(Net::DownloadResult {});
}

void NetworkTest::restart()
{
    stopServices();
    startServices();
}
