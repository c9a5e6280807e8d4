#include "tracker.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <optional>

#include <libtorrent/sha1_hash.hpp>

#include <QHashFunctions>

#include "core/exceptions.h"
#include "core/logger.h"
#include "http/httperror.h"
#include "http/queryreader.h"
#include "http/server.h"
#include "settings/preferences.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    // Parameter checks fail with this; the client gets its message in a
    // bencoded failure reply.
    class TrackerError : public RuntimeError
    {
    public:
        using RuntimeError::RuntimeError;
    };

    const QString ANNOUNCE_PATH = u"/announce"_s;

    // The parameters an announce is read from, by their place in
    // AnnounceQuery::values.
    enum AnnounceParameter
    {
        PARAM_INFO_HASH,
        PARAM_PEER_ID,
        PARAM_PORT,
        PARAM_LEFT,
        PARAM_IP,
        PARAM_NUMWANT,
        PARAM_NO_PEER_ID,
        PARAM_COMPACT,
        PARAM_EVENT,
        PARAM_COUNT
    };

    const std::array<QByteArrayView, PARAM_COUNT> PARAM_NAMES {
        "info_hash", "peer_id", "port", "left", "ip", "numwant", "no_peer_id", "compact", "event"
    };

    // Where in the raw query each parameter's value is (still encoded); the
    // last of a name counts, as in a decoded query.
    struct AnnounceQuery
    {
        std::array<std::optional<QByteArrayView>, PARAM_COUNT> values;

        explicit AnnounceQuery(const QByteArrayView query)
        {
            Http::QueryReader::forEachParameter(query, [this](const QByteArrayView name, const QByteArrayView value)
            {
                for (int i = 0; i < PARAM_COUNT; ++i)
                {
                    if (Http::QueryReader::nameEquals(name, PARAM_NAMES[i]))
                    {
                        values[i] = value;
                        return;
                    }
                }
            });
        }

        // The decoded value, or an empty one for a parameter not given.
        QByteArray decoded(const AnnounceParameter param) const
        {
            return values[param] ? Http::QueryReader::decoded(*values[param]) : QByteArray();
        }
    };

    // A decoded value of up to N bytes held on the stack; `fits` is false
    // for a longer one.
    template <qsizetype N>
    struct SmallValue
    {
        std::array<char, (3 * N)> bytes {};
        qsizetype size = 0;
        bool fits = false;

        explicit SmallValue(const QByteArrayView encoded)
        {
            // Each decoded byte takes three encoded characters at most.
            if (encoded.size() > (3 * N))
                return;
            size = Http::QueryReader::decode(encoded, bytes.data());
            fits = (size <= N);
        }

        QByteArrayView view() const
        {
            return {bytes.data(), size};
        }
    };

    // `read` of the decoded value: on the stack when it is short, as most are.
    template <typename Read>
    auto readDecoded(const QByteArrayView encoded, Read &&read)
    {
        const SmallValue<32> small {encoded};
        if (small.fits)
            return read(small.view());
        return read(QByteArrayView(Http::QueryReader::decoded(encoded)));
    }

    // Whether the parameter was given and its decoded value is `expected`.
    bool valueEquals(const std::optional<QByteArrayView> &encoded, const QByteArrayView expected)
    {
        if (!encoded)
            return expected.isEmpty();
        const SmallValue<16> value {*encoded};
        return value.fits && (value.view() == expected);
    }

    constexpr QByteArrayView EVENT_STARTED = "started";
    constexpr QByteArrayView EVENT_STOPPED = "stopped";
    constexpr QByteArrayView EVENT_COMPLETED = "completed";
    constexpr QByteArrayView EVENT_EMPTY = "empty";
    constexpr QByteArrayView EVENT_PAUSED = "paused";

    const qsizetype INFO_HASH_LENGTH = 20;
    const qsizetype MAX_PEER_ID_LENGTH = 20;
    // Longer than any host name; a longer "ip" is not stored.
    const qsizetype MAX_CLAIMED_ADDRESS_LENGTH = 255;

    // The addresses whose senders may name another address for themselves:
    // from these it is the client's own network, not a way to point a swarm
    // at a third party.
    bool isNonGlobalAddress(const QHostAddress &address)
    {
        static const std::array<std::pair<QHostAddress, int>, 9> subnets {{
            {QHostAddress(u"127.0.0.0"_s), 8},
            {QHostAddress(u"10.0.0.0"_s), 8},
            {QHostAddress(u"172.16.0.0"_s), 12},
            {QHostAddress(u"192.168.0.0"_s), 16},
            {QHostAddress(u"100.64.0.0"_s), 10},
            {QHostAddress(u"169.254.0.0"_s), 16},
            {QHostAddress(u"::1"_s), 128},
            {QHostAddress(u"fc00::"_s), 7},
            {QHostAddress(u"fe80::"_s), 10}
        }};
        for (const auto &subnet : subnets)
        {
            if (address.isInSubnet(subnet))
                return true;
        }
        return false;
    }

    // Bencoding written straight into a buffer sized beforehand for the
    // whole reply (it grows should the guess fall short). The reply is all
    // dictionaries with fixed keys: the keys are given in ascending byte order.
    class BencodeWriter
    {
    public:
        // Room for an integer or a string's length prefix, with its marks.
        static constexpr qsizetype NUMBER_SIZE = 24;

        BencodeWriter(QByteArray &out, const qsizetype expectedSize)
            : m_out {out}
        {
            m_out.resize(expectedSize);
        }

        ~BencodeWriter()
        {
            m_out.truncate(m_size);
        }

        BencodeWriter(const BencodeWriter &) = delete;
        BencodeWriter &operator=(const BencodeWriter &) = delete;

        // Text already in bencoded form: a key with its prefix, 'd', 'l' or 'e'.
        void raw(const QByteArrayView bytes)
        {
            if (bytes.isEmpty())
                return;
            std::memcpy(reserve(bytes.size()), bytes.data(), static_cast<std::size_t>(bytes.size()));
            m_size += bytes.size();
        }

        void integer(const qint64 value)
        {
            char *const start = reserve(NUMBER_SIZE);
            char *position = start;
            *position++ = 'i';
            position = std::to_chars(position, (start + NUMBER_SIZE - 1), value).ptr;
            *position++ = 'e';
            m_size += position - start;
        }

        void string(const QByteArrayView bytes)
        {
            char *const start = reserve(NUMBER_SIZE + bytes.size());
            char *position = std::to_chars(start, (start + NUMBER_SIZE), bytes.size()).ptr;
            *position++ = ':';
            m_size += position - start;
            raw(bytes);
        }

    private:
        char *reserve(const qsizetype size)
        {
            if ((m_out.size() - m_size) < size)
                m_out.resize(std::max((2 * m_out.size()), (m_size + size)));
            return m_out.data() + m_size;
        }

        QByteArray &m_out;
        qsizetype m_size = 0;
    };

    // A dotted quad in its one plain spelling (no leading zeros, nothing
    // around it), which every address parser reads alike: most claimed
    // addresses, read without making a QHostAddress of them.
    std::optional<quint32> parseCanonicalIPv4(const QByteArrayView text)
    {
        quint32 address = 0;
        qsizetype position = 0;
        for (int part = 0; part < 4; ++part)
        {
            if ((part > 0) && ((position >= text.size()) || (text[position++] != '.')))
                return std::nullopt;

            const qsizetype start = position;
            quint32 value = 0;
            while ((position < text.size()) && (text[position] >= '0') && (text[position] <= '9') && ((position - start) < 3))
                value = (value * 10) + static_cast<quint32>(text[position++] - '0');
            const qsizetype digits = position - start;
            if ((digits == 0) || (value > 255) || ((digits > 1) && (text[start] == '0')))
                return std::nullopt;
            address = (address << 8) | value;
        }
        if (position != text.size())
            return std::nullopt;
        return address;
    }

    // toCompactAddress into a buffer of 16 bytes; answers the size used.
    qsizetype writeCompactAddress(const QHostAddress &address, char *const out)
    {
        switch (address.protocol())
        {
        case QAbstractSocket::IPv4Protocol:
        case QAbstractSocket::AnyIPProtocol:
            {
                const quint32 ipv4 = address.toIPv4Address();
                out[0] = static_cast<char>(ipv4 >> 24);
                out[1] = static_cast<char>(ipv4 >> 16);
                out[2] = static_cast<char>(ipv4 >> 8);
                out[3] = static_cast<char>(ipv4);
                return 4;
            }
        case QAbstractSocket::IPv6Protocol:
            {
                const Q_IPV6ADDR ipv6 = address.toIPv6Address();
                std::memcpy(out, ipv6.c, 16);
                return 16;
            }
        default:
            return 0;
        }
    }
}

namespace BitTorrent
{
    QByteArray toCompactAddress(const QHostAddress &address)
    {
        std::array<char, 16> bytes {};
        return {bytes.data(), writeCompactAddress(address, bytes.data())};
    }
}

using namespace BitTorrent;

QByteArrayView Tracker::AnnouncedPeer::addressView() const
{
    if (!longAddress.isEmpty())
        return longAddress;
    return {shortAddress.data(), shortAddressSize};
}

void Tracker::AnnouncedPeer::setAddress(const QByteArrayView text)
{
    if (text.size() > static_cast<qsizetype>(shortAddress.size()))
    {
        longAddress = text.toByteArray();
        shortAddressSize = 0;
        return;
    }

    longAddress.clear();
    std::copy(text.cbegin(), text.cend(), shortAddress.begin());
    shortAddressSize = static_cast<quint8>(text.size());
}

void Tracker::AnnouncedPeer::setAddress(const QByteArray &text)
{
    if (text.size() > static_cast<qsizetype>(shortAddress.size()))
    {
        longAddress = text;
        shortAddressSize = 0;
        return;
    }

    longAddress.clear();
    std::copy(text.cbegin(), text.cend(), shortAddress.begin());
    shortAddressSize = static_cast<quint8>(text.size());
}

QByteArrayView Tracker::AnnouncedPeer::peerIdView() const
{
    return {peerId.data(), peerIdSize};
}

QByteArrayView Tracker::AnnouncedPeer::endpointView() const
{
    return {endpoint.data(), endpointSize};
}

std::size_t Tracker::AnnouncedPeer::hash(const std::size_t seed) const
{
    // The key is the address, ":" and the port: laid out on the stack, it is
    // hashed as the same bytes in a new array would be.
    std::array<char, (MAX_CLAIMED_ADDRESS_LENGTH + 8)> key {};
    const QByteArrayView address = addressView();
    if (address.size() > MAX_CLAIMED_ADDRESS_LENGTH)
        return qHash(QByteArray(address.toByteArray() + ':' + QByteArray::number(port)), seed);

    std::memcpy(key.data(), address.data(), static_cast<std::size_t>(address.size()));
    char *const colon = key.data() + address.size();
    *colon = ':';
    const std::to_chars_result end = std::to_chars((colon + 1), (key.data() + key.size()), port);
    return qHashBits(key.data(), static_cast<std::size_t>(end.ptr - key.data()), seed);
}

void Tracker::Swarm::upsertPeer(const AnnouncedPeer &peer)
{
    if (!erasePeer(peer) && (peers.size() >= MAX_PEERS_PER_TORRENT))
    {
        const AnnouncedPeer first = *peers.cbegin();
        erasePeer(first);
    }

    if (peer.isSeeder)
        ++seeders;
    peers.insert(peer);
}

bool Tracker::Swarm::erasePeer(const AnnouncedPeer &peer)
{
    const auto it = peers.constFind(peer);
    if (it == peers.cend())
        return false;

    if (it->isSeeder)
        --seeders;
    peers.erase(it);
    return true;
}

Tracker::Tracker(QObject *parent)
    : QObject(parent)
    , m_server {new Http::Server(this, this)}
{
    m_server->setRequestSizeLimit(MAX_REQUEST_SIZE);
    // Only a few parameters are read: the others are not worth decoding.
    m_server->setQueryForm(Http::RequestParser::QueryForm::Raw);
    m_server->setReceiveLimit(Http::Server::CONNECTIONS_LIMIT * MAX_REQUEST_SIZE);
    clear();
}

Tracker::~Tracker()
{
    // Before the tables go: its connections call back into this object.
    delete m_server;
}

bool Tracker::start()
{
    const int port = Preferences::instance()->trackerPort();

    if (m_server->isListening())
    {
        if (m_server->serverPort() == port)
            return true;
        m_server->close();
    }

    const QHostAddress ip = QHostAddress::Any;
    if (m_server->listen(ip, static_cast<quint16>(port)))
    {
        LogMsg(tr("Embedded Tracker: Now listening on IP: %1, port: %2").arg(ip.toString(), QString::number(port))
            , Log::Info);
        return true;
    }

    LogMsg(tr("Embedded Tracker: Unable to bind to IP: %1, port: %2. Reason: %3")
        .arg(ip.toString(), QString::number(port), m_server->errorString()), Log::Warning);
    return false;
}

void Tracker::processRequest(const Http::Request &request, const Http::Environment &env
        , const ResponseReceiver &receiver)
{
    receiver(answer(request, env));
}

std::optional<Http::Response> Tracker::refuseBody(const Http::Request &head, [[maybe_unused]] const Http::Environment &env
        , [[maybe_unused]] const qsizetype bodySize)
{
    // Only GET is answered, and an announce has no body: none is ever read.
    if (head.method != Http::METHOD_GET)
        return Http::Response {405, u"Method Not Allowed"_s};
    return Http::Response {413, u"Payload Too Large"_s};
}

Http::Response Tracker::answer(const Http::Request &request, const Http::Environment &env)
{
    clear();
    m_request = request;
    m_env = env;
    status(200, u"OK"_s);

    try
    {
        if (m_request.method != Http::METHOD_GET)
            throw MethodNotAllowedHTTPError();
        if (!m_request.path.startsWith(ANNOUNCE_PATH, Qt::CaseInsensitive))
            throw NotFoundHTTPError();

        handleAnnounce();
    }
    catch (const HTTPError &error)
    {
        status(static_cast<uint>(error.statusCode()), error.statusText());
        if (!error.message().isEmpty())
            print(error.message(), Http::CONTENT_TYPE_TXT);
    }
    catch (const TrackerError &error)
    {
        clear();
        status(200, u"OK"_s);

        const QByteArray message = error.message().toUtf8();
        QByteArray reply;
        {
            BencodeWriter writer {reply, (message.size() + 64)};
            writer.raw("d14:failure reason");
            writer.string(message);
            writer.raw("e");
        }
        print(reply, Http::CONTENT_TYPE_TXT);
    }

    return response();
}

void Tracker::handleAnnounce()
{
    const AnnounceQuery query {m_request.rawQuery};
    AnnounceParams params;

    bool isIPv4 = false;
    const quint32 ipv4 = m_env.clientAddress.toIPv4Address(&isIPv4);
    params.socketAddress = isIPv4 ? QHostAddress(ipv4) : m_env.clientAddress;

    // Only a client on its own network may name another address for itself.
    std::optional<SmallValue<MAX_CLAIMED_ADDRESS_LENGTH>> claimedAddress;
    if (query.values[PARAM_IP] && isNonGlobalAddress(params.socketAddress))
    {
        claimedAddress.emplace(*query.values[PARAM_IP]);
        if (claimedAddress->fits)
            params.claimedAddress = claimedAddress->view();
    }

    if (!query.values[PARAM_INFO_HASH])
        throw TrackerError(u"Missing \"info_hash\" parameter"_s);
    const SmallValue<INFO_HASH_LENGTH> infoHash {*query.values[PARAM_INFO_HASH]};
    if (!infoHash.fits || (infoHash.size != INFO_HASH_LENGTH))
        throw TrackerError(u"Invalid \"info_hash\" parameter"_s);
    params.torrentId = TorrentID(lt::sha1_hash(infoHash.bytes.data()));

    if (!query.values[PARAM_PEER_ID])
        throw TrackerError(u"Missing \"peer_id\" parameter"_s);
    const SmallValue<MAX_PEER_ID_LENGTH> peerId {*query.values[PARAM_PEER_ID]};
    if (!peerId.fits)
        throw TrackerError(u"Invalid \"peer_id\" parameter"_s);
    params.peer.peerIdSize = static_cast<quint8>(peerId.size);
    std::copy_n(peerId.bytes.cbegin(), peerId.size, params.peer.peerId.begin());

    if (!query.values[PARAM_PORT])
        throw TrackerError(u"Missing \"port\" parameter"_s);
    const ushort port = readDecoded(*query.values[PARAM_PORT], [](const QByteArrayView value) -> ushort
    {
        // Digits only: the number parser would also take a sign or surrounding blanks.
        const bool isDigits = !value.isEmpty()
            && std::all_of(value.cbegin(), value.cend(), [](const char c) { return (c >= '0') && (c <= '9'); });
        bool ok = false;
        const ushort number = isDigits ? value.toUShort(&ok, 10) : 0;
        return ok ? number : 0;
    });
    if (port == 0)
        throw TrackerError(u"Invalid \"port\" parameter"_s);
    params.peer.port = port;

    if (query.values[PARAM_NUMWANT])
    {
        // What does not read as a number wants no peers.
        const int numwant = readDecoded(*query.values[PARAM_NUMWANT]
            , [](const QByteArrayView value) { return value.toInt(nullptr, 10); });
        if (numwant < 0)
            throw TrackerError(u"Invalid \"numwant\" parameter"_s);
        params.numwant = numwant;
    }

    params.noPeerId = valueEquals(query.values[PARAM_NO_PEER_ID], "1");
    params.peer.isSeeder = valueEquals(query.values[PARAM_LEFT], "0");
    params.compact = !valueEquals(query.values[PARAM_COMPACT], "0");

    char *const endpoint = params.peer.endpoint.data();
    qsizetype addressSize = 0;
    if (const std::optional<quint32> claimedIPv4 = parseCanonicalIPv4(params.claimedAddress))
    {
        for (int i = 0; i < 4; ++i)
            endpoint[i] = static_cast<char>(*claimedIPv4 >> (24 - (8 * i)));
        addressSize = 4;
    }
    else
    {
        const QHostAddress claimedIP {QString::fromLatin1(params.claimedAddress.data(), params.claimedAddress.size())};
        const bool isClaimedIPValid = (claimedIP.protocol() == QAbstractSocket::IPv4Protocol)
            || (claimedIP.protocol() == QAbstractSocket::IPv6Protocol);
        addressSize = writeCompactAddress((isClaimedIPValid ? claimedIP : params.socketAddress), endpoint);
    }
    endpoint[addressSize] = static_cast<char>(port >> 8);
    endpoint[addressSize + 1] = static_cast<char>(port & 0xFF);
    params.peer.endpointSize = static_cast<quint8>(addressSize + 2);

    if (!params.claimedAddress.isEmpty())
    {
        const qsizetype zeroPos = params.claimedAddress.indexOf('\0');
        params.peer.setAddress((zeroPos >= 0) ? params.claimedAddress.first(zeroPos) : params.claimedAddress);
    }
    else
    {
        params.peer.setAddress(params.socketAddress.toString().toLatin1());
    }

    const std::optional<QByteArrayView> &event = query.values[PARAM_EVENT];
    if (valueEquals(event, {}) || valueEquals(event, EVENT_STARTED) || valueEquals(event, EVENT_COMPLETED)
        || valueEquals(event, EVENT_PAUSED) || valueEquals(event, EVENT_EMPTY))
    {
        storePeer(params);
    }
    else if (valueEquals(event, EVENT_STOPPED))
    {
        params.isStopped = true;
        dropPeer(params);
    }
    else
    {
        throw TrackerError(u"Invalid \"event\" parameter"_s);
    }

    writeAnnounceReply(params);
}

void Tracker::storePeer(const AnnounceParams &params)
{
    auto it = m_torrents.find(params.torrentId);
    if (it == m_torrents.end())
    {
        if (m_torrents.size() >= MAX_TORRENTS)
            m_torrents.erase(m_torrents.begin());
        it = m_torrents.emplace(params.torrentId);
    }
    it->upsertPeer(params.peer);
}

void Tracker::dropPeer(const AnnounceParams &params)
{
    const auto it = m_torrents.find(params.torrentId);
    if (it == m_torrents.end())
        return;

    it->erasePeer(params.peer);
    if (it->peers.isEmpty())
        m_torrents.erase(it);
}

void Tracker::writeAnnounceReply(const AnnounceParams &params)
{
    static const Swarm emptySwarm;
    const auto swarmIter = m_torrents.constFind(params.torrentId);
    const Swarm &swarm = (swarmIter != m_torrents.cend()) ? *swarmIter : emptySwarm;
    const bool listsPeers = !params.isStopped;
    const qsizetype listed = listsPeers ? std::min<qsizetype>(params.numwant, swarm.peers.size()) : 0;

    // The records listed, in the set's order. With many torrents they are
    // rarely in the cache: all are fetched at once here, ahead of their use,
    // instead of one after the other.
    std::array<const AnnouncedPeer *, MAX_PEERS_PER_TORRENT> listedPeers;
    {
        auto it = swarm.peers.cbegin();
        for (qsizetype i = 0; i < listed; ++i, ++it)
        {
            const AnnouncedPeer *const peer = &*it;
            listedPeers[static_cast<std::size_t>(i)] = peer;
            // A record may straddle two cache lines.
            __builtin_prefetch(peer);
            __builtin_prefetch(reinterpret_cast<const char *>(peer) + sizeof(AnnouncedPeer) - 1);
        }
    }
    const auto listedEnd = listedPeers.cbegin() + listed;

    std::array<char, 16> externalIp {};
    const qsizetype externalIpSize = writeCompactAddress(params.socketAddress, externalIp.data());

    // The keys, the numbers and the external address; then each peer its
    // IPv4 endpoint, or its dictionary with an address of the usual length.
    // A guess on the small side: past 1 KiB the allocator sorts its freed
    // blocks first, which costs more than growing a reply now and then.
    const qsizetype headSize = 160;
    const qsizetype peerSize = params.compact ? 6 : 80;

    QByteArray reply;
    {
        BencodeWriter writer {reply, (headSize + (listed * peerSize))};
        writer.raw("d8:complete");
        writer.integer(swarm.seeders);
        writer.raw("11:external ip");
        writer.string({externalIp.data(), externalIpSize});
        writer.raw("10:incomplete");
        writer.integer(swarm.peers.size() - swarm.seeders);
        writer.raw("8:interval");
        writer.integer(ANNOUNCE_INTERVAL);
        writer.raw("5:peers");

        if (params.compact)
        {
            // Each list is as long as all the endpoints could be.
            m_peers4.resize(listed * 6);
            m_peers6.resize(listed * 18);
            char *peers4End = m_peers4.data();
            char *peers6End = m_peers6.data();
            for (auto it = listedPeers.cbegin(); it != listedEnd; ++it)
            {
                const AnnouncedPeer &peer = **it;
                if (peer.endpointSize == 6)
                    peers4End = std::copy_n(peer.endpoint.data(), 6, peers4End);
                else if (peer.endpointSize == 18)
                    peers6End = std::copy_n(peer.endpoint.data(), 18, peers6End);
            }

            writer.string({m_peers4.constData(), (peers4End - m_peers4.constData())});
            if (peers6End != m_peers6.constData())
            {
                writer.raw("6:peers6");
                writer.string({m_peers6.constData(), (peers6End - m_peers6.constData())});
            }
        }
        else
        {
            writer.raw("l");
            for (auto it = listedPeers.cbegin(); it != listedEnd; ++it)
            {
                const AnnouncedPeer &peer = **it;
                writer.raw("d2:ip");
                writer.string(peer.addressView());
                if (!params.noPeerId)
                {
                    writer.raw("7:peer id");
                    writer.string(peer.peerIdView());
                }
                writer.raw("4:port");
                writer.integer(peer.port);
                writer.raw("e");
            }
            writer.raw("e");
        }

        writer.raw("e");
    }
    print(reply, Http::CONTENT_TYPE_TXT);
}
