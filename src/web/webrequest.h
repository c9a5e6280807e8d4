#pragma once

#include <QHash>
#include <QHostAddress>
#include <QString>

#include "http/types.h"
#include "webresponse.h"

class WebSession;

// One request of the web interface on its way through the pipeline, with the
// answer it is given: each step is handed it, nothing of it is kept between
// requests.
struct WebRequest
{
    Http::Request request;
    Http::Environment env;
    // From the query for GET, from the form for POST.
    QHash<QString, QString> params;
    // The client as the log and the login ban see it: behind a trusted
    // reverse proxy, the address that proxy names.
    QHostAddress clientAddress;
    // The live session the request belongs to, if any. Valid while the
    // request is served; an answer given later looks it up again.
    WebSession *session = nullptr;
    WebResponse response;
};
