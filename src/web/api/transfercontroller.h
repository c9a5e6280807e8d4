#pragma once

#include "web/apicontroller.h"

// The scope "transfer": the global transfer figures, the global speed limits
// of the mode in force, the switch to the alternative limits, and banning
// peers by address. It keeps no state: every action goes to the session.
class TransferController : public APIController
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TransferController)

public:
    using APIController::APIController;

    // A limit as given to the setters: a number, 0 or unusable text meaning no
    // limit; beyond the range the session takes, it saturates rather than
    // wrapping around to some unrelated small limit.
    static int parseSpeedLimit(const QString &text);

public:
    // The actions; the action table routes requests to them.
    void infoAction();
    void speedLimitsModeAction();
    void setSpeedLimitsModeAction();
    void toggleSpeedLimitsModeAction();
    void uploadLimitAction();
    void downloadLimitAction();
    void setUploadLimitAction();
    void setDownloadLimitAction();
    void banPeersAction();
};
