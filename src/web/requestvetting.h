#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "core/expected.h"
#include "core/net.h"
#include "http/types.h"

// The checks every request to the web interface goes through before it is
// served. Each failed check gives the warning to log.
namespace RequestVetting
{
    // The Host header value as a URL; "http://" is assumed when it names no scheme.
    QUrl urlFromHostHeader(const QString &hostHeader);

    // Refuses a request whose Origin (or, without one, Referer) names another
    // host or port than the one the request was sent to.
    nonstd::expected<void, QString> checkSameSite(const Http::Request &request, const Http::Environment &env);

    // Accepts a Host header naming the server's own address or a host matching
    // one of the wildcard domains, and refuses one naming another port.
    nonstd::expected<void, QString> checkHostHeader(const Http::Request &request, const Http::Environment &env
            , const QStringList &domains);

    // The client behind trusted reverse proxies: the rightmost X-Forwarded-For
    // entry that is not itself a trusted proxy. Entries further left are
    // written by the client and would let it pick its own address. Without a
    // trusted peer, or without a usable entry, the peer itself.
    QHostAddress resolveClientAddress(const Http::Request &request, const Http::Environment &env
            , const QList<Utils::Net::Subnet> &trustedProxies);
}
