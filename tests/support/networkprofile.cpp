/*
 * Ties the services' lifetime to the profile object: the TempProfile base is built before they
 * start and destroyed after they stop.
 */
#include "networkprofile.h"

#include "network/downloadmanager.h"
#include "network/proxyconfigurationmanager.h"
#include "settings/preferences.h"
#include "settings/settingsstorage.h"

NetworkProfile::NetworkProfile()
{
    startServices();
}

NetworkProfile::~NetworkProfile()
{
    stopServices();
}

void NetworkProfile::startServices()
{
    SettingsStorage::initInstance();
    Preferences::initInstance();
    Net::ProxyConfigurationManager::initInstance();
    Net::DownloadManager::initInstance();
}

void NetworkProfile::stopServices()
{
    // Exactly the reverse of the start order, so each service is freed before those started ahead
    // of it.
    Net::DownloadManager::freeInstance();
    Net::ProxyConfigurationManager::freeInstance();
    Preferences::freeInstance();
    SettingsStorage::freeInstance();
}

void NetworkProfile::restartServices()
{
    stopServices();
    startServices();
}
