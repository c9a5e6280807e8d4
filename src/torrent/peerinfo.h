#pragma once

#include <memory>

#include <QBitArray>
#include <QCoreApplication>
#include <QString>

#include <libtorrent/fwd.hpp>

#include "peeraddress.h"

namespace BitTorrent
{
    // A snapshot of one connected peer. The texts that the peer list shows
    // are derived once, at construction; only the country is looked up later.
    class PeerInfo
    {
        Q_DECLARE_TR_FUNCTIONS(PeerInfo)

    public:
        // `allPieces` holds the pieces this client has, one bit per piece.
        PeerInfo(const lt::peer_info &nativeInfo, const QBitArray &allPieces);

        bool fromDHT() const;
        bool fromPeX() const;
        bool fromLSD() const;

        bool isInteresting() const;
        bool isChoked() const;
        bool isRemoteInterested() const;
        bool isRemoteChoked() const;
        bool isLocalConnection() const;
        bool isConnecting() const;
        bool isSeed() const;

        bool optimisticUnchoke() const;
        bool isSnubbed() const;
        bool isHolepunched() const;

        bool useI2PSocket() const;
        bool useUTPSocket() const;

        bool isRC4Encrypted() const;
        bool isPlaintextEncrypted() const;

        PeerAddress address() const;
        // Main thread only: it asks the IP-to-country service.
        QString country() const;
        double progress() const;
        int payloadUpSpeed() const;
        int payloadDownSpeed() const;
        qlonglong totalUpload() const;
        qlonglong totalDownload() const;
        QBitArray pieces() const;
        QString connectionType() const;
        double relevance() const;
        QString flags() const;
        QString flagsDescription() const;
        int downloadingPieceIndex() const;
        QString client() const;
        QString peerIdClient() const;

    private:
        void calcRelevance(const QBitArray &allPieces);
        void determineFlags();

        std::shared_ptr<const lt::peer_info> m_nativeInfo;
        double m_relevance = 0;
        QString m_flags;
        QString m_flagsDescription;
        mutable QString m_country;
    };
}
