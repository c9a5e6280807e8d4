#include "serviceid.h"

#include <QUrl>

Net::ServiceID Net::ServiceID::fromURL(const QUrl &url)
{
    // Port 80 stands for "no port given" whatever the scheme, so http and https
    // URLs of one host without a port share one service.
    return {url.host(QUrl::FullyDecoded), url.port(80)};
}

size_t Net::qHash(const ServiceID &serviceID, const size_t seed)
{
    return qHashMulti(seed, serviceID.hostName, serviceID.port);
}
