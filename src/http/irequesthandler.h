#pragma once

#include "types.h"

namespace Http
{
    // What a server hands every complete request to. Called synchronously on the
    // server's thread; the returned response is written before the next request
    // on the same connection is parsed.
    class IRequestHandler
    {
    public:
        virtual ~IRequestHandler() = default;
        virtual Response processRequest(const Request &request, const Environment &env) = 0;
    };
}
