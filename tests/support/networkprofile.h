#pragma once

#include "tempprofile.h"

// A temporary profile with the services the program runs before it fetches
// anything: the settings store, the preferences, the proxy configuration and
// the download manager.
class NetworkProfile : public TempProfile
{
public:
    NetworkProfile();
    ~NetworkProfile() override;

    // In the program's start-up order.
    static void startServices();
    // In the program's clean-up order: the download manager's cookies reach
    // the preferences, the settings their file.
    static void stopServices();
    // Stops the services and starts them again from the settings file.
    static void restartServices();
};
