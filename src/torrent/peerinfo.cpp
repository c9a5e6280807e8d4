/*
 * Wraps a snapshot of one libtorrent peer record and presents it in Qt types. The constructor
 * copies the record, then works out the relevance and the flag texts once, so these describe the
 * moment of construction. The other getters read the copied record on each call, except the
 * country, which is looked up on demand and cached once found. The small flag tests are the base
 * for the address, the connection type and the flag texts.
 */
#include "peerinfo.h"

#include <algorithm>

#include <QHostAddress>

#include <libtorrent/peer_info.hpp>

#include "bitfieldtobitarray.h"
#include "network/geoipmanager.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    // Never translated.
    const QString C_UTP = u"\u03BCTP"_s;

    // An IPv4 address passes as a number in host byte order, which is what both libraries use
    // here; an IPv6 address passes as its 16 bytes in network order.
    QHostAddress toHostAddress(const boost::asio::ip::address &address)
    {
        if (address.is_v4())
            return QHostAddress(address.to_v4().to_uint());

        const boost::asio::ip::address_v6::bytes_type bytes = address.to_v6().to_bytes();
        return QHostAddress(bytes.data());
    }

    // The service exists once the session is restored; before that, and while
    // resolution is off, there is no answer.
    QString lookupCountry(const QHostAddress &address)
    {
        const Net::GeoIPManager *geoIP = Net::GeoIPManager::instance();
        return geoIP ? geoIP->lookup(address) : QString();
    }
}

namespace BitTorrent
{
    // The record must be in place before the body runs, because both calls read it through the
    // getters.
    PeerInfo::PeerInfo(const lt::peer_info &nativeInfo, const QBitArray &allPieces)
        : m_nativeInfo {std::make_shared<const lt::peer_info>(nativeInfo)}
    {
        calcRelevance(allPieces);
        determineFlags();
    }

    // The source is a set of bits, so a peer found in several ways can answer true to more than
    // one of these tests.
    bool PeerInfo::fromDHT() const
    {
        return static_cast<bool>(m_nativeInfo->source & lt::peer_info::dht);
    }

    bool PeerInfo::fromPeX() const
    {
        return static_cast<bool>(m_nativeInfo->source & lt::peer_info::pex);
    }

    bool PeerInfo::fromLSD() const
    {
        return static_cast<bool>(m_nativeInfo->source & lt::peer_info::lsd);
    }

    bool PeerInfo::isInteresting() const
    {
        return static_cast<bool>(m_nativeInfo->flags & lt::peer_info::interesting);
    }

    // True when this client chokes the peer; isRemoteChoked() is the opposite direction. Swapping
    // them would reverse the meaning of the flag letters.
    bool PeerInfo::isChoked() const
    {
        return static_cast<bool>(m_nativeInfo->flags & lt::peer_info::choked);
    }

    bool PeerInfo::isRemoteInterested() const
    {
        return static_cast<bool>(m_nativeInfo->flags & lt::peer_info::remote_interested);
    }

    bool PeerInfo::isRemoteChoked() const
    {
        return static_cast<bool>(m_nativeInfo->flags & lt::peer_info::remote_choked);
    }

    // True when this side opened the connection; determineFlags() shows the opposite as an
    // incoming connection.
    bool PeerInfo::isLocalConnection() const
    {
        return static_cast<bool>(m_nativeInfo->flags & lt::peer_info::local_connection);
    }

    bool PeerInfo::isConnecting() const
    {
        return static_cast<bool>(m_nativeInfo->flags & lt::peer_info::connecting);
    }

    bool PeerInfo::isSeed() const
    {
        return static_cast<bool>(m_nativeInfo->flags & lt::peer_info::seed);
    }

    bool PeerInfo::optimisticUnchoke() const
    {
        return static_cast<bool>(m_nativeInfo->flags & lt::peer_info::optimistic_unchoke);
    }

    bool PeerInfo::isSnubbed() const
    {
        return static_cast<bool>(m_nativeInfo->flags & lt::peer_info::snubbed);
    }

    bool PeerInfo::isHolepunched() const
    {
        return static_cast<bool>(m_nativeInfo->flags & lt::peer_info::holepunched);
    }

    bool PeerInfo::useI2PSocket() const
    {
        return static_cast<bool>(m_nativeInfo->flags & lt::peer_info::i2p_socket);
    }

    bool PeerInfo::useUTPSocket() const
    {
        return static_cast<bool>(m_nativeInfo->flags & lt::peer_info::utp_socket);
    }

    bool PeerInfo::isRC4Encrypted() const
    {
        return static_cast<bool>(m_nativeInfo->flags & lt::peer_info::rc4_encrypted);
    }

    bool PeerInfo::isPlaintextEncrypted() const
    {
        return static_cast<bool>(m_nativeInfo->flags & lt::peer_info::plaintext_encrypted);
    }

    // An I2P peer has no IP endpoint, so it gets the null value, whose text form is empty.
    PeerAddress PeerInfo::address() const
    {
        if (useI2PSocket())
            return {};

        return {.ip = toHostAddress(m_nativeInfo->ip.address()), .port = m_nativeInfo->ip.port()};
    }

    // For an I2P peer the lookup is given a null address.
    QString PeerInfo::country() const
    {
        // An empty answer (lookup off, no database) is asked again next time.
        if (m_country.isEmpty())
            m_country = lookupCountry(address().ip);
        return m_country;
    }

    double PeerInfo::progress() const
    {
        return m_nativeInfo->progress;
    }

    int PeerInfo::payloadUpSpeed() const
    {
        return m_nativeInfo->payload_up_speed;
    }

    int PeerInfo::payloadDownSpeed() const
    {
        return m_nativeInfo->payload_down_speed;
    }

    qlonglong PeerInfo::totalUpload() const
    {
        return m_nativeInfo->total_upload;
    }

    qlonglong PeerInfo::totalDownload() const
    {
        return m_nativeInfo->total_download;
    }

    // Converts the whole piece map on each call, so keep the result when testing many pieces.
    QBitArray PeerInfo::pieces() const
    {
        return bitfieldToBitArray(m_nativeInfo->pieces);
    }

    QString PeerInfo::connectionType() const
    {
        // Tested first because uTP is a transport flag apart from the connection type; otherwise
        // such a peer would show as "BT". Any type but the standard one shows as "Web".
        if (useUTPSocket())
            return C_UTP;

        return (m_nativeInfo->connection_type == lt::peer_info::standard_bittorrent)
            ? u"BT"_s
            : u"Web"_s;
    }

    double PeerInfo::relevance() const
    {
        return m_relevance;
    }

    QString PeerInfo::flags() const
    {
        return m_flags;
    }

    QString PeerInfo::flagsDescription() const
    {
        return m_flagsDescription;
    }

    // libtorrent gives a negative index when no piece is being downloaded from the peer.
    int PeerInfo::downloadingPieceIndex() const
    {
        return static_cast<int>(m_nativeInfo->downloading_piece_index);
    }

    QString PeerInfo::client() const
    {
        // The name comes from the peer, so characters that do not print, such as line breaks, are
        // dropped.
        QString name = QString::fromStdString(m_nativeInfo->client);
        name.removeIf([](const QChar c) { return !c.isPrint(); });
        return name;
    }

    QString PeerInfo::peerIdClient() const
    {
        // No ID gives an empty text, which keeps it apart from an ID whose code cannot be shown.
        if (m_nativeInfo->pid.is_all_zeros())
            return {};

        // Peer ids conventionally start with an 8-character client code.
        constexpr int codeLength = 8;
        const char *pid = m_nativeInfo->pid.data();
        // Accepts printable ASCII only. Bytes from 0x80 up fail whether char is signed or not:
        // they are either below 32 or above 126.
        const bool isPrintable = std::all_of(pid, (pid + codeLength), [](const char c)
        {
            return (c >= 32) && (c <= 126);
        });
        if (!isPrintable)
            return tr("Unknown");

        return QString::fromLatin1(pid, codeLength);
    }

    void PeerInfo::calcRelevance(const QBitArray &allPieces)
    {
        // With nothing missing, or an empty piece map, there is nothing to gain from the peer, and
        // the division below would be by zero.
        const qsizetype missingPieces = allPieces.count(false);
        if (missingPieces <= 0)
        {
            m_relevance = 0;
            return;
        }

        // Pieces the peer has and this client lacks. QBitArray's AND takes the
        // shorter operand as clear beyond its end.
        const qsizetype wantedFromPeer = (~allPieces & pieces()).count(true);
        // The share of the missing pieces that this peer could supply, from 0 to 1: with 4 pieces
        // missing, of which the peer has 3, it is 0.75.
        m_relevance = static_cast<double>(wantedFromPeer) / static_cast<double>(missingPieces);
    }

    void PeerInfo::determineFlags()
    {
        // Keeps the two texts in step: each flag adds a letter with a space to one and a line to
        // the other.
        const auto addFlag = [this](const QChar letter, const QString &description)
        {
            m_flags += letter;
            m_flags += u' ';
            m_flagsDescription += letter + u" = "_s + description + u'\n';
        };

        // A capital letter means the interested side is unchoked, so data may flow; a small one
        // means it has to wait.
        if (isInteresting())
        {
            if (isRemoteChoked())
                addFlag(u'd', tr("Interested (local) and choked (peer)"));
            else
                addFlag(u'D', tr("Interested (local) and unchoked (peer)"));
        }

        if (isRemoteInterested())
        {
            if (isChoked())
                addFlag(u'u', tr("Interested (peer) and choked (local)"));
            else
                addFlag(u'U', tr("Interested (peer) and unchoked (local)"));
        }

        // Needs a lack of interest, so at most one of d, D and K appears.
        if (!isRemoteChoked() && !isInteresting())
            addFlag(u'K', tr("Not interested (local) and unchoked (peer)"));

        // The same for the other direction: at most one of u, U and ? appears.
        if (!isChoked() && !isRemoteInterested())
            addFlag(u'?', tr("Not interested (peer) and unchoked (local)"));

        if (optimisticUnchoke())
            addFlag(u'O', tr("Optimistic unchoke"));

        if (isSnubbed())
            addFlag(u'S', tr("Peer snubbed"));

        if (!isLocalConnection())
            addFlag(u'I', tr("Incoming connection"));

        if (fromDHT())
            addFlag(u'H', tr("Peer from DHT"));

        if (fromPeX())
            addFlag(u'X', tr("Peer from PEX"));

        if (fromLSD())
            addFlag(u'L', tr("Peer from LSD"));

        if (isRC4Encrypted())
            addFlag(u'E', tr("Encrypted traffic"));

        if (isPlaintextEncrypted())
            addFlag(u'e', tr("Encrypted handshake"));

        if (useUTPSocket())
            addFlag(u'P', C_UTP);

        if (isHolepunched())
            addFlag(u'h', tr("Peer is using NAT hole punching"));

        // Removes the separator after the last flag, so "D U " becomes "D U". With no flags the
        // texts are empty, and chop() leaves them so.
        m_flags.chop(1);
        m_flagsDescription.chop(1);
    }
}
