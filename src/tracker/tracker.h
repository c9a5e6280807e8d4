#pragma once

#include <array>
#include <cstddef>

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QSet>
#include <QString>

#include "http/irequesthandler.h"
#include "http/responsebuilder.h"
#include "http/types.h"
#include "torrent/torrentid.h"

namespace Http
{
    class Server;
}

namespace BitTorrent
{
    // 4 bytes for IPv4 (and the any-address of both protocols), 16 for IPv6,
    // in network byte order; empty for anything else.
    QByteArray toCompactAddress(const QHostAddress &address);

    // A small HTTP tracker inside the client, on a port of its own: answers
    // announces and keeps, in memory only, the peers of every torrent
    // announced to it. Lives on the thread that made it; not re-entrant.
    class Tracker final : public QObject, public Http::IRequestHandler, public Http::ResponseBuilder
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(Tracker)

    public:
        // Beyond these limits a new torrent or peer pushes an existing one out,
        // so memory stays bounded whatever clients announce.
        static constexpr qsizetype MAX_TORRENTS = 10000;
        static constexpr qsizetype MAX_PEERS_PER_TORRENT = 200;
        static constexpr int ANNOUNCE_INTERVAL = 1800;
        // An announce is one GET line and a few headers; the port is open to
        // anyone, so nothing larger is buffered.
        static constexpr qsizetype MAX_REQUEST_SIZE = 8 * 1024;

        explicit Tracker(QObject *parent = nullptr);
        ~Tracker() override;

        // Listens on the configured tracker port (or keeps listening when it
        // already does on that port); true when listening there afterwards.
        bool start();

        void processRequest(const Http::Request &request, const Http::Environment &env
                , const ResponseReceiver &receiver) override;
        std::optional<Http::Response> refuseBody(const Http::Request &head, const Http::Environment &env
                , qsizetype bodySize) override;

    private:
        struct AnnouncedPeer
        {
            // The address as text, given back in non-compact replies; with the
            // port, the peer's identity. Held in the record itself when short
            // (every IPv4 address is): lookups compare it, and one beside the
            // record would be a separate block of memory to fetch.
            QByteArray longAddress;
            quint8 shortAddressSize = 0;
            std::array<char, 15> shortAddress {};
            quint16 port = 0;
            bool isSeeder = false;
            // The id and the compact endpoint live in the record itself: a
            // reply reads those of many peers, and each would otherwise be a
            // separate block of memory to fetch.
            quint8 peerIdSize = 0;
            quint8 endpointSize = 0;
            std::array<char, 20> peerId {};
            // Address in network byte order, then the port big-endian.
            std::array<char, 18> endpoint {};

            QByteArrayView addressView() const;
            void setAddress(QByteArrayView text);
            void setAddress(const QByteArray &text);
            QByteArrayView peerIdView() const;
            QByteArrayView endpointView() const;

            // The same as comparing keys (the address text, ":" and the port):
            // a port's digits hold no ':', so equal keys always split into
            // equal addresses and ports.
            friend bool operator==(const AnnouncedPeer &left, const AnnouncedPeer &right)
            {
                return (left.port == right.port) && (left.addressView() == right.addressView());
            }

            // The hash of the key's bytes, without making the key.
            std::size_t hash(std::size_t seed) const;

            friend std::size_t qHash(const AnnouncedPeer &peer, const std::size_t seed)
            {
                return peer.hash(seed);
            }
        };

        struct Swarm
        {
            // Records whose isSeeder is set, kept in step with peers.
            qint64 seeders = 0;
            QSet<AnnouncedPeer> peers;

            void upsertPeer(const AnnouncedPeer &peer);
            bool erasePeer(const AnnouncedPeer &peer);
        };

        struct AnnounceParams
        {
            QHostAddress socketAddress;
            // Points into the decoded query.
            QByteArrayView claimedAddress;
            TorrentID torrentId;
            bool isStopped = false;
            AnnouncedPeer peer;
            int numwant = 50;
            bool compact = true;
            bool noPeerId = false;
        };

        Http::Response answer(const Http::Request &request, const Http::Environment &env);
        void handleAnnounce();
        void storePeer(const AnnounceParams &params);
        void dropPeer(const AnnounceParams &params);
        void writeAnnounceReply(const AnnounceParams &params);

        Http::Server *m_server = nullptr;
        Http::Request m_request;
        Http::Environment m_env;
        QHash<TorrentID, Swarm> m_torrents;
        // Room for the compact peer lists of a reply, kept from one to the next.
        QByteArray m_peers4;
        QByteArray m_peers6;
    };
}
