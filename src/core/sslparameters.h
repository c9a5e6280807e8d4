#pragma once

#include <QByteArray>
#include <QSslCertificate>
#include <QSslKey>

namespace BitTorrent
{
    // The TLS material of an SSL torrent.
    struct SSLParameters
    {
        QSslCertificate certificate;
        QSslKey privateKey;
        QByteArray dhParams; // PEM text

        bool isValid() const;

        friend bool operator==(const SSLParameters &left, const SSLParameters &right) = default;
    };
}
