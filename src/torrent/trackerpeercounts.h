#pragma once

#include <cstddef>
#include <unordered_map>

#include <libtorrent/address.hpp>
#include <libtorrent/socket.hpp>

#include <QMap>
#include <QString>

namespace BitTorrent
{
    struct TrackerEndpointHash
    {
        std::size_t operator()(const lt::tcp::endpoint &endpoint) const noexcept;
    };

    // What one tracker's announces brought since its status was last
    // updated: each local endpoint that announced, with the number of peers
    // of its last reply per protocol version (1 or 2). An endpoint that has
    // had no reply yet has an empty map.
    struct TrackerPeerCounts
    {
        std::unordered_map<lt::tcp::endpoint, QMap<int, int>, TrackerEndpointHash> byEndpoint;
    };

    // The text of a local endpoint as the engine's networking library writes
    // it ("1.2.3.4:6881", "[::1]:6881"). Every status update names every
    // endpoint, so the last hundred names are kept. Main thread only.
    QString endpointName(const lt::tcp::endpoint &endpoint);
}
