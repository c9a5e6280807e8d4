#pragma once

#include <QByteArray>
#include <QSslCertificate>
#include <QSslKey>

namespace BitTorrent
{
    // The TLS material of an SSL torrent.
    struct SSLParameters
    {
        // Parts left empty are one shared empty object: an empty certificate
        // or key still holds storage (and TLS back-end state) of its own,
        // and most torrents have neither.
        QSslCertificate certificate = emptyCertificate();
        QSslKey privateKey = emptyKey();
        QByteArray dhParams; // PEM text

        bool isValid() const;

        // From stored PEM texts; empty texts give the shared empty parts
        // without asking the TLS back-end.
        static SSLParameters fromPem(const QByteArray &certificate, const QByteArray &privateKey
                , const QByteArray &dhParams);

        static const QSslCertificate &emptyCertificate();
        static const QSslKey &emptyKey();

        friend bool operator==(const SSLParameters &left, const SSLParameters &right) = default;
    };
}
