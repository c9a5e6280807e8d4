#pragma once

#include <span>

#include <QMetaObject>
#include <QStringView>

#include "apicontroller.h"

// One action of the web API, "/api/v2/<scope>/<name>", and what the request
// pipeline needs to know of it.
struct APIAction
{
    enum class Methods
    {
        GetOrPost,
        // Actions that change state: a plain link or image on another site
        // cannot trigger them.
        PostOnly
    };

    enum class Access
    {
        NeedsSession,
        // Answers before login.
        Public
    };

    enum class Effect
    {
        LeavesTorrents,
        // May change torrents or what the web layer shows of them; the records
        // follow through the session's change signals, not through this mark.
        ChangesTorrents
    };

    template <typename Controller>
    APIAction(const QStringView scope, const QStringView name, const Methods methods, const Access access
            , const Effect effect, void (Controller::*handler)())
        : scope(scope)
        , name(name)
        , methods(methods)
        , access(access)
        , effect(effect)
        , controllerType(&Controller::staticMetaObject)
        , handler(APIController::action(handler))
    {
    }

    QStringView scope;
    QStringView name;
    Methods methods;
    Access access;
    Effect effect;
    // The class of the handler: the controller of the scope is one.
    const QMetaObject *controllerType;
    APIController::Action handler;
};

// Every action of the web API: dispatch, the method check and what answers
// before login all come from this table.
class APIActionTable
{
public:
    static std::span<const APIAction> actions();
    // Null when there is no such action.
    static const APIAction *find(QStringView scope, QStringView name);
};
