#pragma once

#include "web/apicontroller.h"

// The scope "app": what the program is (version, web API version, build
// information), folder listings for path fields, network interfaces, the
// download cookies, a test mail, shutdown, and the whole configuration read and written in
// one request each. Keeps no state between requests.
class AppController : public APIController
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppController)

public:
    using APIController::APIController;

public:
    // The actions; the action table routes requests to them.
    void webapiVersionAction();
    void versionAction();
    void buildInfoAction();
    void shutdownAction();
    void preferencesAction();
    void setPreferencesAction();
    void defaultSavePathAction();
    void sendTestEmailAction();
    void getDirectoryContentAction();
    void cookiesAction();
    void setCookiesAction();
    void networkInterfaceListAction();
    void networkInterfaceAddressListAction();
};
