#pragma once

#include <QList>
#include <QSet>
#include <QMetaType>
#include <QString>

#include "digestfwd.h"
#include "digestvalue.h"

namespace BitTorrent
{
    class InfoHash;
    class SHA1Hash;
    class SHA256Hash;

    // The one 20-byte key of a torrent everywhere in the program: the
    // version 1 info-hash, or the first 20 bytes of the version 2 one.
    class TorrentID final : public DigestValue<TorrentID, 20>
    {
    public:
        TorrentID() = default;
        TorrentID(const lt::sha1_hash &nativeHash);

        operator lt::sha1_hash() const;

        static TorrentID fromString(const QString &hashString);
        static TorrentID fromInfoHash(const InfoHash &infoHash);
        static TorrentID fromSHA1Hash(const SHA1Hash &hash);
        static TorrentID fromSHA256Hash(const SHA256Hash &hash);

        friend bool operator<(const TorrentID &left, const TorrentID &right);

    private:
        using DigestValue::DigestValue;
    };

    using TorrentIDSet = QSet<TorrentID>;
}

Q_DECLARE_METATYPE(BitTorrent::TorrentID)
