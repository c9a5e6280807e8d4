/*
 * Writes a peer address as text and reads such text back, giving a null PeerAddress for text it
 * rejects.
 */
#include "peeraddress.h"

#include <QList>

using namespace Qt::Literals::StringLiterals;

namespace BitTorrent
{
    QString PeerAddress::toString() const
    {
        if (ip.isNull())
            return {};

        // An IPv6 address contains colons itself, so the brackets mark where the port begins.
        const QString ipText = (ip.protocol() == QAbstractSocket::IPv6Protocol)
            ? (u'[' + ip.toString() + u']')
            : ip.toString();
        return ipText + u':' + QString::number(port);
    }

    PeerAddress PeerAddress::parse(const QStringView address)
    {
        QList<QStringView> parts;
        if (!address.isEmpty() && address.startsWith(u'[') && address.contains(u"]:"_s))
        {
            // "[::1]:6881" splits into "[::1" and "6881"; dropping the first character leaves
            // "::1".
            parts = address.split(u"]:"_s);
            parts[0] = parts[0].sliced(1);
        }
        else if (address.contains(u':'))
        {
            parts = address.split(u':');
        }
        else
        {
            return {};
        }

        const QHostAddress ip {parts[0].toString()};
        if (ip.isNull())
            return {};

        bool ok = false;
        const uint port = parts[1].toUInt(&ok);
        // Checked before the cast, since 65536 would wrap to 0 in a ushort.
        if (!ok || (port < 1) || (port > 65535))
            return {};

        return {.ip = ip, .port = static_cast<ushort>(port)};
    }
}
