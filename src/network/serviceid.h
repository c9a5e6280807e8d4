#pragma once

#include <QHashFunctions>
#include <QString>

class QUrl;

namespace Net
{
    // Groups requests by server, so that requests to one registered server go one at a time.
    struct ServiceID
    {
        QString hostName;
        int port = 0;

        static ServiceID fromURL(const QUrl &url);

        friend bool operator==(const ServiceID &, const ServiceID &) = default;
    };

    size_t qHash(const ServiceID &serviceID, size_t seed = 0);
}
