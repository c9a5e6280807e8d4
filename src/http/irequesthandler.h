#pragma once

#include <functional>
#include <optional>

#include "types.h"

namespace Http
{
    // What a server hands every complete request to, on the server's thread.
    // The connection answers nothing else on that socket until the response
    // has come, so responses leave in request order.
    class IRequestHandler
    {
    public:
        // Takes the response. It may outlive the connection it answers and then
        // does nothing.
        using ResponseReceiver = std::function<void (Response)>;

        virtual ~IRequestHandler() = default;

        // Hands the response to `receiver`: most handlers before they return; a
        // request that waits for work done off the server's thread (a password
        // check) gets it later, on the server's thread, and the other
        // connections are served meanwhile.
        virtual void processRequest(const Request &request, const Environment &env, const ResponseReceiver &receiver) = 0;

        // Asked once the header block of a request that announces a body of
        // `bodySize` bytes is in, before any of that body is read: a response to
        // send instead, after which the connection ends, or none to read the body.
        virtual std::optional<Response> refuseBody([[maybe_unused]] const Request &head
                , [[maybe_unused]] const Environment &env, [[maybe_unused]] qsizetype bodySize)
        {
            return std::nullopt;
        }
    };
}
