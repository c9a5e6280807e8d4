#include "sslparameters.h"

#include "core/sslkey.h"

bool BitTorrent::SSLParameters::isValid() const
{
    return !certificate.isNull() && !privateKey.isNull() && !dhParams.isEmpty();
}

BitTorrent::SSLParameters BitTorrent::SSLParameters::fromPem(const QByteArray &certificate, const QByteArray &privateKey
        , const QByteArray &dhParams)
{
    return {
        .certificate = certificate.isEmpty() ? emptyCertificate() : QSslCertificate(certificate),
        .privateKey = privateKey.isEmpty() ? emptyKey() : Utils::SSLKey::load(privateKey),
        .dhParams = dhParams
    };
}

// Made once and kept to the end of the process: torrents are destroyed
// after static objects would be.
const QSslCertificate &BitTorrent::SSLParameters::emptyCertificate()
{
    static const auto *const empty = new QSslCertificate;
    return *empty;
}

const QSslKey &BitTorrent::SSLParameters::emptyKey()
{
    static const auto *const empty = new QSslKey;
    return *empty;
}
