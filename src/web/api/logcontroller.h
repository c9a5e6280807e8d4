#pragma once

#include "web/apicontroller.h"

// The scope "log": the program's message log and its log of refused and
// banned peers, whole or from the last entry a client already holds.
class LogController : public APIController
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LogController)

public:
    using APIController::APIController;

public:
    // The actions; the action table routes requests to them.
    void mainAction();
    void peersAction();
};
