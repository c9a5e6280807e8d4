#pragma once

#include <QHostAddress>
#include <QString>
#include <QStringView>

namespace BitTorrent
{
    // A peer's address and port; a null address marks a value without one.
    struct PeerAddress
    {
        QHostAddress ip;
        ushort port = 0;

        // "address:port", the address of an IPv6 peer in square brackets; empty
        // for a null value.
        QString toString() const;

        // Reads the text form back; a null value when the text is no address
        // with a port from 1 to 65535.
        static PeerAddress parse(QStringView address);

        friend bool operator==(const PeerAddress &left, const PeerAddress &right)
        {
            return (left.ip == right.ip) && (left.port == right.port);
        }
    };
}
