/*
 * Decides from a request's headers and connection addresses whether it may be served, and which
 * client it comes from. The two checks return nothing on success and a translated warning on
 * refusal; logging is left to the caller. Both parse the Host value with the same URL helper, so
 * hosts and ports are compared in one form. Nothing is kept between calls.
 */
#include "requestvetting.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include "core/string.h"

namespace
{
    // A free function has no class context, so the one the messages are looked up under is named
    // here.
    QString tr(const char *text)
    {
        return QCoreApplication::translate("WebApplication", text);
    }

    // The scheme is left out, since the target's "http" may only be assumed. An unwritten port is
    // -1 and equals only another unwritten one.
    bool sameOrigin(const QUrl &left, const QUrl &right)
    {
        return (left.port() == right.port())
            && (left.host(QUrl::FullyDecoded) == right.host(QUrl::FullyDecoded));
    }
}

QUrl RequestVetting::urlFromHostHeader(const QString &hostHeader)
{
    // Without a scheme, "host:8080" would parse with "host" as the scheme.
    if (!hostHeader.contains(u"://"))
        return QUrl(u"http://" + hostHeader, QUrl::TolerantMode);
    return QUrl(hostHeader, QUrl::TolerantMode);
}

nonstd::expected<void, QString> RequestVetting::checkSameSite(const Http::Request &request, const Http::Environment &env)
{
    const QString targetOrigin = request.headers.value(Http::HEADER_X_FORWARDED_HOST
            , request.headers.value(Http::HEADER_HOST));
    const QString originValue = request.headers.value(Http::HEADER_ORIGIN);
    const QString refererValue = request.headers.value(Http::HEADER_REFERER);

    // With neither header there is nothing to compare.
    if (originValue.isEmpty() && refererValue.isEmpty())
        return {};

    const QUrl targetUrl = urlFromHostHeader(targetOrigin);
    const QString sourceIP = env.clientAddress.toString();

    // The Origin header is what browsers send on cross-site writes; the Referer is only a fallback.
    if (!originValue.isEmpty())
    {
        // An Origin of "null" parses to an empty host, so it does not match a named target; the
        // Referer is then not consulted.
        if (sameOrigin(QUrl(originValue, QUrl::TolerantMode), targetUrl))
            return {};
        return nonstd::make_unexpected(tr("WebUI: Origin header & Target origin mismatch! Source IP: '%1'. Origin header: '%2'. Target origin: '%3'")
                .arg(sourceIP, Utils::String::logExcerpt(originValue), Utils::String::logExcerpt(targetOrigin)));
    }

    if (sameOrigin(QUrl(refererValue, QUrl::TolerantMode), targetUrl))
        return {};
    return nonstd::make_unexpected(tr("WebUI: Referer header & Target origin mismatch! Source IP: '%1'. Referer header: '%2'. Target origin: '%3'")
            .arg(sourceIP, Utils::String::logExcerpt(refererValue), Utils::String::logExcerpt(targetOrigin)));
}

nonstd::expected<void, QString> RequestVetting::checkHostHeader(const Http::Request &request, const Http::Environment &env
        , const QStringList &domains)
{
    const QString hostValue = request.headers.value(Http::HEADER_HOST);
    const QUrl hostUrl = urlFromHostHeader(hostValue);
    const QString requestHost = hostUrl.host(QUrl::FullyDecoded);
    const int requestPort = hostUrl.port();

    // A header without a port gives -1 and passes. With local port 8080, "host:9090" is refused
    // before the address and domain tests.
    if ((requestPort != -1) && (requestPort != env.localPort))
    {
        return nonstd::make_unexpected(tr("WebUI: Invalid Host header, port mismatch. Request source IP: '%1'. Server port: '%2'. Received Host header: '%3'")
                .arg(env.clientAddress.toString(), QString::number(env.localPort), Utils::String::logExcerpt(hostValue)));
    }

    // The server's own address is always acceptable, whatever the domain list says.
    if (env.localAddress.isEqual(QHostAddress(requestHost), QHostAddress::TolerantConversion))
        return {};

    for (const QString &domain : domains)
    {
        // Anchored, so that a pattern has to cover the whole host and not just a part of it.
        const QRegularExpression re {QRegularExpression::anchoredPattern(Utils::String::wildcardToRegexPattern(domain))
                , QRegularExpression::CaseInsensitiveOption};
        if (re.match(requestHost).hasMatch())
            return {};
    }

    return nonstd::make_unexpected(tr("WebUI: Invalid Host header. Request source IP: '%1'. Received Host header: '%2'")
            .arg(env.clientAddress.toString(), Utils::String::logExcerpt(hostValue)));
}

QHostAddress RequestVetting::resolveClientAddress(const Http::Request &request, const Http::Environment &env
        , const QList<Utils::Net::Subnet> &trustedProxies)
{
    const QHostAddress peerAddress = env.clientAddress;
    if (trustedProxies.isEmpty() || !Utils::Net::isIPInSubnets(peerAddress, trustedProxies))
        return peerAddress;

    const QString forwardedFor = request.headers.value(Http::HEADER_X_FORWARDED_FOR);
    const QStringList entries = forwardedFor.split(u',', Qt::SkipEmptyParts);

    // Each trusted proxy appends the address it received the request from, so
    // walking from the right passes the proxies until the first address that
    // no trusted party vouches for stops the walk.
    QHostAddress clientAddress = peerAddress;
    // With P and Q trusted, peer P and the header "A, B, Q", the walk takes Q, then B, and stops:
    // B is the client and A is not read.
    for (auto iter = entries.crbegin(); iter != entries.crend(); ++iter)
    {
        const QHostAddress entryAddress {iter->trimmed()};
        // Text that is no address ends the walk; the last address accepted, at first the peer,
        // stands.
        if (entryAddress.isNull())
            break;

        clientAddress = entryAddress;
        if (!Utils::Net::isIPInSubnets(entryAddress, trustedProxies))
            break;
    }
    return clientAddress;
}
