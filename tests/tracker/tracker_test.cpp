/*
 * Tests the embedded BitTorrent tracker from the outside, mostly by sending real HTTP announces
 * over loopback and comparing the bencoded replies. TrackerTest starts a tracker on a free port
 * and keeps one client connection open. Its announce() goes through that socket, while
 * announceFrom() hands a parsed request straight to the tracker so that a test can choose the
 * client address. The tracker remembers its swarms between requests, so many tests announce first
 * and then read the peer counts of a later reply to learn what was stored. The last test lets two
 * real engine sessions find each other.
 */
#include <memory>
#include <optional>

#include <libtorrent/bdecode.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_status.hpp>

#include <QCryptographicHash>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include "http/requestparser.h"
#include "tracker/tracker.h"
#include "settings/preferences.h"
#include "support/logmessages.h"
#include "support/loopbackpeer.h"
#include "support/rawhttpclient.h"
#include "support/tempprofile.h"
#include "support/testutils.h"
#include "support/torrentfixtures.h"

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using TestUtils::RawHttpClient;
using TestUtils::RawHttpResponse;

namespace
{
    // Exactly 20 bytes, the longest peer ID accepted, and free of characters that would need
    // escaping in a query.
    const QByteArray PEER_ID = "-ZD0001-abcdefghijkl";
    const QByteArray LOCAL4 = QByteArray::fromHex("7f000001");
    const quint16 PEER_PORT = 6881;

    // Gives a distinct 20-byte hash for each number, so tests can name torrents 1, 2, 3 and so on.
    // The bytes are raw and need percent-encoding before they go into a query.
    QByteArray infoHash(const int n)
    {
        return QCryptographicHash::hash(QByteArray::number(n), QCryptographicHash::Sha1);
    }

    // A bencoded byte string.
    QByteArray bstr(const QByteArray &bytes)
    {
        return QByteArray::number(bytes.size()) + ':' + bytes;
    }

    // High byte first, as compact peer lists need it: 6881 is 0x1AE1 and becomes 1A E1.
    QByteArray portBytes(const quint16 port)
    {
        return QByteArray {1, static_cast<char>(port >> 8)} + QByteArray {1, static_cast<char>(port & 0xFF)};
    }

    QByteArray failureBody(const QByteArray &message)
    {
        return "d14:failure reason" + bstr(message) + 'e';
    }

    // The usual announce of one peer, then `extra`.
    QByteArray announceQuery(const QByteArray &hash, const quint16 port, const QByteArray &extra = {})
    {
        // The extra text comes last on purpose: of a repeated parameter the last value counts, so
        // a test can override the port or peer ID by naming it again.
        return "info_hash=" + hash.toPercentEncoding() + "&peer_id=" + PEER_ID + "&port="
            + QByteArray::number(port) + extra;
    }

    // Port 0 lets the system choose a free number. The probe closes when the function returns,
    // which leaves that port open for the tracker to bind.
    quint16 freeDualStackPort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::Any, 0);
        return probe.serverPort();
    }

    // What a reply says, read back with the engine's decoder.
    struct Reply
    {
        QByteArray failure;
        // -1 marks a key that was not in the reply, which a real count of 0 could not show.
        qint64 complete = -1;
        qint64 incomplete = -1;
        QByteArray externalIp;
        QByteArray peers;
        // Optional, so that a missing key can be told from an empty string.
        std::optional<QByteArray> peers6;
        // Filled only from the non-compact form, where the peers are a list of dictionaries. The
        // compact form goes into the byte string above.
        QList<QByteArray> peerIps;
    };

    Reply decode(const QByteArray &body)
    {
        Reply reply;
        lt::error_code ec;
        // The decoded nodes point into the body instead of owning text, so the values are copied
        // out before the function returns.
        const lt::bdecode_node root = lt::bdecode({body.constData(), body.size()}, ec);
        EXPECT_FALSE(ec) << body.toStdString();
        // A body that is no dictionary leaves the reply at its defaults. The failure is recorded,
        // but the test goes on.
        if (ec || (root.type() != lt::bdecode_node::dict_t))
            return reply;

        const auto bytes = [](const lt::string_view view) { return QByteArray(view.data(), static_cast<qsizetype>(view.size())); };
        reply.failure = bytes(root.dict_find_string_value("failure reason"));
        reply.complete = root.dict_find_int_value("complete", -1);
        reply.incomplete = root.dict_find_int_value("incomplete", -1);
        reply.externalIp = bytes(root.dict_find_string_value("external ip"));
        const lt::bdecode_node peers = root.dict_find("peers");
        // The same key holds a byte string in a compact reply and a list otherwise, so the type
        // decides which field gets filled.
        if (peers.type() == lt::bdecode_node::string_t)
            reply.peers = bytes(peers.string_value());
        for (int i = 0; (peers.type() == lt::bdecode_node::list_t) && (i < peers.list_size()); ++i)
            reply.peerIps.append(bytes(peers.list_at(i).dict_find_string_value("ip")));
        const lt::bdecode_node peers6 = root.dict_find_string("peers6");
        if (peers6)
            reply.peers6 = bytes(peers6.string_value());
        return reply;
    }

    Http::Request parseRequest(const QByteArray &requestLine)
    {
        // As the tracker's own server hands requests over.
        const auto result = Http::RequestParser::parse(QByteArray(requestLine + "\r\n\r\n")
            , Http::RequestParser::QueryForm::Raw);
        EXPECT_EQ(result.status, Http::RequestParser::ParseStatus::OK);
        return result.request;
    }

    class TrackerTest : public ::testing::Test
    {
    protected:
        // The port has to be in the preferences before start(), because the tracker takes it from
        // there. The client connects last, once something is listening.
        void SetUp() override
        {
            m_port = freeDualStackPort();
            Preferences::instance()->setTrackerPort(m_port);
            ASSERT_TRUE(m_tracker.start());
            m_client = std::make_unique<RawHttpClient>(m_port);
            ASSERT_TRUE(m_client->isConnected());
        }

        // Sends one request and reads its reply before returning. All calls share one connection,
        // so replies cannot get mixed up, and a test also relies on the connection surviving
        // earlier requests.
        RawHttpResponse request(const QByteArray &method, const QByteArray &target)
        {
            EXPECT_TRUE(m_client->send(method + ' ' + target + " HTTP/1.1\r\nhost: 127.0.0.1\r\n\r\n"));
            const std::optional<RawHttpResponse> response = m_client->readResponse();
            EXPECT_TRUE(response.has_value());
            // Without a response an empty one is returned, so the failure shows up in the caller's
            // checks instead of as a crash.
            return response.value_or(RawHttpResponse {});
        }

        // The body of a 200 reply to an announce over the kept-open connection.
        QByteArray announce(const QByteArray &query)
        {
            const RawHttpResponse response = request("GET", "/announce?" + query);
            EXPECT_EQ(response.code, 200);
            EXPECT_EQ(response.header("content-type"), "text/plain; charset=UTF-8");
            return response.body;
        }

        // Handled without a socket, as if it came from `client`.
        QByteArray announceFrom(const QString &client, const QByteArray &query)
        {
            // The tracker's own address and port come first, then those of the client. The client
            // address decides whether a claimed address is honoured.
            const Http::Environment env {QHostAddress(u"127.0.0.1"_s), m_port, QHostAddress(client), 40000};
            QByteArray body;
            // The callback writes into a local variable, so this relies on the tracker answering
            // before processRequest() returns.
            m_tracker.processRequest(parseRequest("GET /announce?" + query + " HTTP/1.1"), env
                , [&body](const Http::Response &response) { body = response.content; });
            return body;
        }

        // Members are destroyed in reverse order, so the profile with the preferences has to come
        // before the tracker that uses them, and the client goes first of all.
        TempProfile m_profile {TempProfile::Services::Preferences};
        BitTorrent::Tracker m_tracker;
        quint16 m_port = 0;
        std::unique_ptr<RawHttpClient> m_client;
    };

    // One announce and its exact reply. The extra text is appended to the usual query for torrent
    // 1.
    struct ReplyCase
    {
        const char *name;
        QByteArray extra;
        QByteArray expectedBody;
    };

    // The start of a reply up to the peers. Bencoded dictionaries need their keys in sorted order,
    // so the external address sits between the two counts. The final "e" is left to the constants
    // that append the peers.
    const QByteArray HEAD_1_PEER = "d8:completei0e11:external ip" + bstr(LOCAL4) + "10:incompletei1e8:intervali1800e";
    const QByteArray HEAD_1_SEED = "d8:completei1e11:external ip" + bstr(LOCAL4) + "10:incompletei0e8:intervali1800e";
    const QByteArray HEAD_EMPTY = "d8:completei0e11:external ip" + bstr(LOCAL4) + "10:incompletei0e8:intervali1800e";
    // One IPv4 peer takes six bytes, four for the address and two for the port. The last "e"
    // closes the whole reply.
    const QByteArray OWN_COMPACT = "5:peers" + bstr(LOCAL4 + portBytes(PEER_PORT)) + 'e';
    // The four closing letters end, in order, the port number, the peer's dictionary, the list and
    // the reply.
    const QByteArray OWN_LISTED = "5:peersld2:ip9:127.0.0.17:peer id" + bstr(PEER_ID) + "4:porti6881eeee";

    class TrackerReplyTest : public TrackerTest, public ::testing::WithParamInterface<ReplyCase>
    {
    };

    TEST_P(TrackerReplyTest, FirstAnnounceOfATorrentIsAnsweredByteForByte)
    {
        // Each case has a fresh tracker, so the announced peer is the only one in the swarm and
        // the whole body can be foreseen.
        EXPECT_EQ(announce(announceQuery(infoHash(1), PEER_PORT, GetParam().extra)), GetParam().expectedBody);
    }

    // The cases fix how values are read. Only the exact text "0" for left makes a seeder, so "00"
    // does not. A numwant of letters or one too large to hold lists no peers, but the peer is
    // still counted. A claimed IPv6 address leaves "peers" empty and goes into "peers6". A claimed
    // host name appears only in the non-compact form, since six bytes cannot hold it and the
    // source address is used instead. Names are compared after decoding and with regard to case.
    INSTANTIATE_TEST_SUITE_P(Announces, TrackerReplyTest, ::testing::Values(
        ReplyCase {"Compact", "", HEAD_1_PEER + OWN_COMPACT},
        ReplyCase {"CompactOfAnyOtherValue", "&compact=1&left=100", HEAD_1_PEER + OWN_COMPACT},
        ReplyCase {"CompactWord", "&compact=yes", HEAD_1_PEER + OWN_COMPACT},
        ReplyCase {"Seeder", "&left=0", HEAD_1_SEED + OWN_COMPACT},
        ReplyCase {"TwoZerosLeftIsNoSeeder", "&left=00", HEAD_1_PEER + OWN_COMPACT},
        ReplyCase {"EventsThatStore", "&event=started", HEAD_1_PEER + OWN_COMPACT},
        ReplyCase {"Completed", "&event=completed&left=0", HEAD_1_SEED + OWN_COMPACT},
        ReplyCase {"Paused", "&event=paused", HEAD_1_PEER + OWN_COMPACT},
        ReplyCase {"Empty", "&event=empty", HEAD_1_PEER + OWN_COMPACT},
        ReplyCase {"NonCompact", "&compact=0", HEAD_1_PEER + OWN_LISTED},
        ReplyCase {"NoPeerId", "&compact=0&no_peer_id=1", HEAD_1_PEER + "5:peersld2:ip9:127.0.0.14:porti6881eeee"},
        ReplyCase {"NoPeerIdOnlyForOne", "&compact=0&no_peer_id=true", HEAD_1_PEER + OWN_LISTED},
        ReplyCase {"EmptyPeerId", "&compact=0&peer_id=", HEAD_1_PEER + "5:peersld2:ip9:127.0.0.17:peer id0:4:porti6881eeee"},
        ReplyCase {"PeerIdWithZeroBytes", "&compact=0&peer_id=%00ab%00", HEAD_1_PEER + "5:peersld2:ip9:127.0.0.17:peer id"
            + bstr(QByteArray("\0ab\0", 4)) + "4:porti6881eeee"},
        ReplyCase {"NumwantZeroCompact", "&numwant=0", HEAD_1_PEER + "5:peers0:e"},
        ReplyCase {"NumwantZeroNonCompact", "&numwant=0&compact=0", HEAD_1_PEER + "5:peerslee"},
        ReplyCase {"NumwantLetters", "&numwant=all", HEAD_1_PEER + "5:peers0:e"},
        ReplyCase {"NumwantOverflow", "&numwant=99999999999", HEAD_1_PEER + "5:peers0:e"},
        ReplyCase {"Stopped", "&event=stopped", HEAD_EMPTY + "5:peers0:e"},
        ReplyCase {"StoppedNonCompact", "&event=stopped&compact=0", HEAD_EMPTY + "5:peerslee"},
        ReplyCase {"ClaimedIPv4", "&ip=198.51.100.1", HEAD_1_PEER + "5:peers"
            + bstr(QByteArray::fromHex("c6336401") + portBytes(PEER_PORT)) + 'e'},
        ReplyCase {"ClaimedIPv4NonCompact", "&ip=198.51.100.1&compact=0&no_peer_id=1"
            , HEAD_1_PEER + "5:peersld2:ip12:198.51.100.14:porti6881eeee"},
        ReplyCase {"ClaimedIPv6", "&ip=2001:db8::1", HEAD_1_PEER + "5:peers0:6:peers6"
            + bstr(QByteArray::fromHex("20010db8000000000000000000000001") + portBytes(PEER_PORT)) + 'e'},
        ReplyCase {"LongClaimedAddressNonCompact", "&ip=2001:db8:1:2:3:4:5:6&compact=0&no_peer_id=1"
            , HEAD_1_PEER + "5:peersld2:ip20:2001:db8:1:2:3:4:5:64:porti6881eeee"},
        ReplyCase {"ClaimedHostNameIsKeptAsText", "&ip=peer.example&compact=0&no_peer_id=1"
            , HEAD_1_PEER + "5:peersld2:ip12:peer.example4:porti6881eeee"},
        ReplyCase {"ClaimedHostNameCompactUsesSource", "&ip=peer.example", HEAD_1_PEER + OWN_COMPACT},
        ReplyCase {"ClaimedTextEndsAtZeroByte", "&ip=peer%00.example&compact=0&no_peer_id=1"
            , HEAD_1_PEER + "5:peersld2:ip4:peer4:porti6881eeee"},
        ReplyCase {"HighestPort", "&port=65535", HEAD_1_PEER + "5:peers" + bstr(LOCAL4 + portBytes(65535)) + 'e'},
        ReplyCase {"PortWithManyLeadingZeros", "&port=" + QByteArray(40, '0') + "6881", HEAD_1_PEER + OWN_COMPACT},
        ReplyCase {"LastOfADuplicatedParameterCounts", "&left=0&compact=0&left=5&compact=1", HEAD_1_PEER + OWN_COMPACT},
        ReplyCase {"EncodedNamesAndValues", "&%63ompact=%30&no%5Fpeer%5fid=%31&%6Ceft=%30"
            , HEAD_1_SEED + "5:peersld2:ip9:127.0.0.14:porti6881eeee"},
        ReplyCase {"NameAfterAByteOrderMark", "&%EF%BB%BFleft=0", HEAD_1_SEED + OWN_COMPACT},
        ReplyCase {"EncodedStopped", "&ev%65nt=%73topped", HEAD_EMPTY + "5:peers0:e"},
        ReplyCase {"NamesThatOnlyLookAlike", "&compact+=0&Compact=0&compact%00=0&left%20=0", HEAD_1_PEER + OWN_COMPACT},
        ReplyCase {"LongEventValue", "&event=" + QByteArray(100, 's'), failureBody("Invalid \"event\" parameter")}
    ), [](const auto &info) { return std::string(info.param.name); });

    // A complete query, not an addition to the usual one, so that required parameters can be left
    // out.
    struct FailureCase
    {
        const char *name;
        QByteArray query;
        QByteArray message;
    };

    class TrackerFailureTest : public TrackerTest, public ::testing::WithParamInterface<FailureCase>
    {
    };

    TEST_P(TrackerFailureTest, FailsWithTheFirstBrokenParameterAndStoresNothing)
    {
        EXPECT_EQ(announce(GetParam().query), failureBody(GetParam().message));
        // Announces the same torrent from another port. One leecher is the expected count, and it
        // would be two if the failed announce had been stored.
        EXPECT_EQ(announce(announceQuery(infoHash(1), PEER_PORT + 1, "&numwant=0")), HEAD_1_PEER + "5:peers0:e");
    }

    // Ready to paste into a query, unlike the raw bytes that infoHash() returns.
    const QByteArray HASH_1 = infoHash(1).toPercentEncoding();

    // The info hash is checked before everything else: a query with port 0 and a bad event still
    // reports the missing hash. It must decode to exactly 20 bytes, and 20 zero bytes are
    // accepted, so that case moves on to the missing peer ID. A peer ID may be shorter than 20
    // bytes but not longer. A port is digits only, from 1 to 65535; a sign or a blank on either
    // side makes it invalid.
    INSTANTIATE_TEST_SUITE_P(Announces, TrackerFailureTest, ::testing::Values(
        FailureCase {"NoParameters", "", "Missing \"info_hash\" parameter"},
        FailureCase {"InfoHashChecksFirst", "peer_id=x&port=0&event=bad", "Missing \"info_hash\" parameter"},
        FailureCase {"ShortInfoHash", "info_hash=" + infoHash(1).left(19).toPercentEncoding() + "&peer_id=x&port=1"
            , "Invalid \"info_hash\" parameter"},
        FailureCase {"LongInfoHash", "info_hash=" + QByteArray(infoHash(1) + 'x').toPercentEncoding() + "&peer_id=x&port=1"
            , "Invalid \"info_hash\" parameter"},
        FailureCase {"ZeroBytesInfoHashThenNoPeerId", "info_hash=" + QByteArray(20, '\0').toPercentEncoding()
            , "Missing \"peer_id\" parameter"},
        FailureCase {"LongPeerId", "info_hash=" + HASH_1 + "&peer_id=" + QByteArray(21, 'p') + "&port=1"
            , "Invalid \"peer_id\" parameter"},
        FailureCase {"NoPort", "info_hash=" + HASH_1 + "&peer_id=x", "Missing \"port\" parameter"},
        FailureCase {"PortZero", "info_hash=" + HASH_1 + "&peer_id=x&port=0", "Invalid \"port\" parameter"},
        FailureCase {"PortTooLarge", "info_hash=" + HASH_1 + "&peer_id=x&port=65536", "Invalid \"port\" parameter"},
        FailureCase {"PortLetters", "info_hash=" + HASH_1 + "&peer_id=x&port=http", "Invalid \"port\" parameter"},
        FailureCase {"PortWithSign", "info_hash=" + HASH_1 + "&peer_id=x&port=%2B80", "Invalid \"port\" parameter"},
        FailureCase {"PortWithLeadingBlank", "info_hash=" + HASH_1 + "&peer_id=x&port=%2080", "Invalid \"port\" parameter"},
        FailureCase {"PortWithTrailingBlank", "info_hash=" + HASH_1 + "&peer_id=x&port=80%20", "Invalid \"port\" parameter"},
        FailureCase {"PortEmpty", "info_hash=" + HASH_1 + "&peer_id=x&port=", "Invalid \"port\" parameter"},
        FailureCase {"NegativeNumwant", "info_hash=" + HASH_1 + "&peer_id=x&port=1&numwant=-1"
            , "Invalid \"numwant\" parameter"},
        FailureCase {"EventInCapitals", "info_hash=" + HASH_1 + "&peer_id=x&port=1&event=STARTED"
            , "Invalid \"event\" parameter"},
        FailureCase {"UnknownEvent", "info_hash=" + HASH_1 + "&peer_id=x&port=1&event=update"
            , "Invalid \"event\" parameter"}
    ), [](const auto &info) { return std::string(info.param.name); });

    // Each of the 256 byte values in an info hash, spelled as %XX with upper-
    // and with lower-case digits, or as itself where it needs no escape, names
    // one torrent.
    TEST_F(TrackerTest, InfoHashOfEveryByteValueIsReadFromAnySpelling)
    {
        // Thirteen rounds of 20 bytes cover all 256 values. The last round starts at 240 and wraps
        // around, so it ends with the bytes 0 to 3.
        for (int first = 0; first < 256; first += 20)
        {
            QByteArray hash;
            for (int i = 0; i < 20; ++i)
                hash += static_cast<char>((first + i) % 256);
            QByteArray upper;
            QByteArray lower;
            for (const char c : std::as_const(hash))
            {
                // toHex() writes lower-case digits, so only this spelling needs converting.
                upper += '%' + QByteArray(1, c).toHex().toUpper();
                lower += '%' + QByteArray(1, c).toHex();
            }
            const QByteArray head = "d8:completei0e11:external ip" + bstr(LOCAL4) + "10:incompletei";
            const QByteArray rest = "&peer_id=x&numwant=0&port=";
            // Three ports announce the same hash in three spellings. The count climbs 1, 2, 3 only
            // if all of them reach one torrent; a spelling read differently would start a new
            // torrent with a count of 1.
            EXPECT_EQ(announce("info_hash=" + upper + rest + "1"), head + "1e8:intervali1800e5:peers0:e") << first;
            EXPECT_EQ(announce("info_hash=" + lower + rest + "2"), head + "2e8:intervali1800e5:peers0:e") << first;
            EXPECT_EQ(announce("info_hash=" + hash.toPercentEncoding() + rest + "3"), head + "3e8:intervali1800e5:peers0:e") << first;
        }
    }

    TEST_F(TrackerTest, AnswersOnlyGetOnAnnouncePaths)
    {
        // A refused method must not store the peer it names. The first accepted announce below
        // then finds a count of 1.
        const RawHttpResponse post = request("POST", "/announce?" + announceQuery(infoHash(1), PEER_PORT));
        EXPECT_EQ(post.code, 405);
        EXPECT_EQ(post.reason, "Method Not Allowed");
        EXPECT_TRUE(post.body.isEmpty());

        const RawHttpResponse scrape = request("GET", "/scrape?info_hash=" + HASH_1);
        EXPECT_EQ(scrape.code, 404);
        EXPECT_TRUE(scrape.body.isEmpty());

        // The path is matched without regard to case, and text may follow it. Each request uses a
        // new port, so a count that grows by one shows that the announce was really handled.
        EXPECT_EQ(decode(request("GET", "/ANNOUNCE?" + announceQuery(infoHash(1), PEER_PORT)).body).incomplete, 1);
        EXPECT_EQ(decode(request("GET", "/announce.php?" + announceQuery(infoHash(1), PEER_PORT + 1)).body).incomplete, 2);
        EXPECT_EQ(decode(request("GET", "/announce/x?" + announceQuery(infoHash(1), PEER_PORT + 2)).body).incomplete, 3);
    }

    // Raw request bytes and the status expected for them. The request is sent as it stands, with
    // nothing following.
    struct UnreadRequestCase
    {
        const char *name;
        QByteArray request;
        int code;
    };

    class TrackerUnreadRequestTest : public TrackerTest, public ::testing::WithParamInterface<UnreadRequestCase>
    {
    };

    // The port is open to anyone: a body is never waited for, a large request
    // is never buffered. The answer comes while the client still holds back
    // the bytes it announced.
    TEST_P(TrackerUnreadRequestTest, IsAnsweredAtOnceAndTheConnectionEnds)
    {
        ASSERT_TRUE(m_client->send(GetParam().request));
        // The client sends no more after the request, so a tracker that waited for the announced
        // body would never answer and this read would come back empty.
        const std::optional<RawHttpResponse> response = m_client->readResponse();
        ASSERT_TRUE(response.has_value());
        EXPECT_EQ(response->code, GetParam().code);
        EXPECT_TRUE(response->body.isEmpty());
        // The connection has to end, because bytes of an unread body arriving later could not be
        // told from a new request.
        EXPECT_TRUE(m_client->waitForClose());

        // The others are served as before.
        RawHttpClient other {m_port};
        ASSERT_TRUE(other.send("GET /announce?" + announceQuery(infoHash(1), PEER_PORT) + " HTTP/1.1\r\n\r\n"));
        EXPECT_EQ(decode(other.readResponse().value_or(RawHttpResponse {}).body).incomplete, 1);
    }

    // A wrong method is refused with 405 whatever the body's size, even 10 bytes, while a GET that
    // announces a large body gets 413. The filler header alone is as long as the limit, so the
    // request line pushes the total over it. The last case never ends its headers, so the limit
    // has to act on the bytes received so far and not on a finished request.
    INSTANTIATE_TEST_SUITE_P(Requests, TrackerUnreadRequestTest, ::testing::Values(
        UnreadRequestCase {"PostWithABody", "POST /announce HTTP/1.1\r\ncontent-type: application/x-www-form-urlencoded\r\n"
            "content-length: 67108864\r\n\r\n", 405},
        UnreadRequestCase {"PostOfAFewBytes", "POST /announce HTTP/1.1\r\ncontent-type: application/x-www-form-urlencoded\r\n"
            "content-length: 10\r\n\r\n", 405},
        UnreadRequestCase {"GetWithABody", "GET /announce HTTP/1.1\r\ncontent-length: 1000000\r\n\r\n", 413},
        UnreadRequestCase {"LongHeaderBlock", "GET /announce HTTP/1.1\r\nx-filler: "
            + QByteArray(BitTorrent::Tracker::MAX_REQUEST_SIZE, 'x') + "\r\n\r\n", 413},
        UnreadRequestCase {"NoEndOfHeaders", "GET /announce?" + QByteArray(BitTorrent::Tracker::MAX_REQUEST_SIZE + 1, 'x'), 413}
    ), [](const auto &info) { return std::string(info.param.name); });

    TEST_F(TrackerTest, SameAddressAndPortIsOnePeerWhateverItsId)
    {
        // Stored as a seeder first. The second announce, with a new peer ID and five bytes left,
        // replaces that record, so the swarm shows no seeder and one leecher instead of two peers.
        announce(announceQuery(infoHash(1), PEER_PORT, "&left=0"));
        const QByteArray body = announce("info_hash=" + HASH_1 + "&peer_id=other&port=6881&left=5&compact=0");
        EXPECT_EQ(body, HEAD_1_PEER + "5:peersld2:ip9:127.0.0.17:peer id5:other4:porti6881eeee");

        // Claimed addresses of every length up to the longest kept, each its own peer.
        const QList<QByteArray> addresses {"", "a", "203.0.113.255", "host.example.ab", "host.example.abc"
            , "2001:db8:1:2:3:4:5:6", QByteArray(255, 'h')};
        // Each address announces twice, first as a seeder and then as a leecher. The second must
        // find the record of the first, so no seeder remains, and after address i the torrent
        // holds i + 1 leechers.
        for (qsizetype i = 0; i < addresses.size(); ++i)
        {
            const QByteArray query = "info_hash=" + infoHash(2).toPercentEncoding() + "&peer_id=x&port=1&compact=0&no_peer_id=1&ip=";
            announce(query + addresses[i] + "&left=0");
            const Reply reply = decode(announce(query + addresses[i] + "&left=5"));
            EXPECT_EQ(reply.complete, 0) << addresses[i].constData();
            EXPECT_EQ(reply.incomplete, (i + 1)) << addresses[i].constData();
        }
        // The 255-byte address has to come back in full when another peer asks for the list.
        const QByteArray lastPeer = "d2:ip" + bstr(addresses.last()) + "4:porti1ee";
        EXPECT_TRUE(announce("info_hash=" + infoHash(2).toPercentEncoding() + "&peer_id=x&port=2&compact=0&no_peer_id=1")
            .contains(lastPeer));
    }

    TEST_F(TrackerTest, StoppedRemovesOnlyThatPeerAndForgetsAnEmptyTorrent)
    {
        // Port 1000 is the seeder and port 1001 the leecher, so the two counts show which of them
        // was removed.
        announce(announceQuery(infoHash(1), 1000, "&left=0"));
        announce(announceQuery(infoHash(1), 1001));

        // Unknown peer, unknown torrent: both answered, nothing changes.
        EXPECT_EQ(decode(announce(announceQuery(infoHash(1), 1002, "&event=stopped"))).complete, 1);
        EXPECT_EQ(decode(announce(announceQuery(infoHash(1), 1002, "&event=stopped"))).incomplete, 1);
        // A stop for a torrent nobody announced is answered as an empty swarm, not as a failure.
        EXPECT_EQ(announce(announceQuery(infoHash(2), 1002, "&event=stopped")), HEAD_EMPTY + "5:peers0:e");

        const Reply afterSeederStopped = decode(announce(announceQuery(infoHash(1), 1000, "&event=stopped")));
        EXPECT_EQ(afterSeederStopped.complete, 0);
        EXPECT_EQ(afterSeederStopped.incomplete, 1);
        // A peer that stops gets no peers, although port 1001 is still in the swarm.
        EXPECT_TRUE(afterSeederStopped.peers.isEmpty());

        // The last peer leaves. An announce afterwards has to be answered just like the first one
        // of a new torrent.
        EXPECT_EQ(announce(announceQuery(infoHash(1), 1001, "&event=stopped")), HEAD_EMPTY + "5:peers0:e");
        EXPECT_EQ(announce(announceQuery(infoHash(1), PEER_PORT)), HEAD_1_PEER + OWN_COMPACT);
    }

    TEST_F(TrackerTest, ListsUpToNumwantPeersOfTheTorrentOnly)
    {
        for (quint16 port = 1000; port < 1010; ++port)
            announce(announceQuery(infoHash(1), port));
        // A peer of another torrent, which must not turn up in the lists of the first.
        announce(announceQuery(infoHash(2), 2000));

        // Each IPv4 peer takes six bytes, so three peers make 18.
        EXPECT_EQ(decode(announce(announceQuery(infoHash(1), 1000, "&numwant=3"))).peers.size(), 3 * 6);
        const Reply all = decode(announce(announceQuery(infoHash(1), 1000, "&numwant=1000")));
        // Asking for more than there are gives all ten, the asking peer included.
        EXPECT_EQ(all.peers.size(), 10 * 6);
        EXPECT_FALSE(all.peers.contains(QByteArray(LOCAL4 + portBytes(2000))));
        EXPECT_EQ(decode(announce(announceQuery(infoHash(1), 1000, "&compact=0"))).peerIps.size(), 10);
    }

    TEST_F(TrackerTest, NumwantOneGivesEitherTheIPv4OrTheIPv6Peer)
    {
        announce(announceQuery(infoHash(1), 1000, "&ip=2001:db8::1"));
        // The limit counts both address families together, so one peer comes back in total. Which
        // of the two it is stays open, and either answer is accepted below.
        const Reply reply = decode(announce(announceQuery(infoHash(1), 1001, "&numwant=1")));
        EXPECT_EQ(reply.incomplete, 2);
        if (reply.peers6)
        {
            // An IPv6 peer takes 16 bytes for the address and two for the port. In that case the
            // IPv4 string has to be empty.
            EXPECT_EQ(reply.peers6->size(), 18);
            EXPECT_TRUE(reply.peers.isEmpty());
        }
        else
        {
            EXPECT_EQ(reply.peers.size(), 6);
        }
    }

    TEST_F(TrackerTest, TwoHundredAndFirstPeerPushesOneOutAndSeedersStayCounted)
    {
        // The range has 201 ports, one more than a torrent may hold. Odd ports are seeders and
        // even ones leechers, so the peer pushed out may be of either kind.
        for (quint16 port = 1000; port <= 1200; ++port)
        {
            const Reply reply = decode(announce(announceQuery(infoHash(1), port, (port % 2) ? "&left=0" : "&left=1")));
            // The limit has to hold after each announce, not just at the end.
            ASSERT_LE(reply.complete + reply.incomplete, BitTorrent::Tracker::MAX_PEERS_PER_TORRENT);
        }

        const Reply full = decode(announce(announceQuery(infoHash(1), 1200, "&numwant=1000&left=1")));
        EXPECT_EQ(full.complete + full.incomplete, 200);
        EXPECT_EQ(full.peers.size(), 200 * 6);

        // Stopping every port leaves nothing behind: the seeder count never drifted.
        Reply last;
        // One of these ports was pushed out earlier, so its stop finds no peer. If the eviction
        // had not adjusted the seeder count, the totals would not come down to zero.
        for (quint16 port = 1000; port <= 1200; ++port)
            last = decode(announce(announceQuery(infoHash(1), port, "&event=stopped")));
        EXPECT_EQ(last.complete, 0);
        EXPECT_EQ(last.incomplete, 0);
        EXPECT_EQ(announce(announceQuery(infoHash(1), PEER_PORT)), HEAD_1_PEER + OWN_COMPACT);
    }

    TEST_F(TrackerTest, NewTorrentBeyondTheLimitPushesOneTorrentOut)
    {
        // One torrent more than the tracker keeps.
        const int count = BitTorrent::Tracker::MAX_TORRENTS + 1;
        for (int i = 0; i < count; ++i)
            announceFrom(u"127.0.0.1"_s, announceQuery(infoHash(i), 1000, "&numwant=0"));

        // A "stopped" of another peer changes nothing and tells whether the torrent is known.
        int known = 0;
        // Port 2000 was never announced, so each stop only reads the count: 1 for a torrent still
        // known and 0 for the one pushed out. The sum is therefore the number of torrents kept.
        for (int i = 0; i < count; ++i)
            known += decode(announceFrom(u"127.0.0.1"_s, announceQuery(infoHash(i), 2000, "&event=stopped"))).incomplete;
        EXPECT_EQ(known, BitTorrent::Tracker::MAX_TORRENTS);
        // The torrent that caused the eviction must not be the one that went.
        EXPECT_EQ(decode(announceFrom(u"127.0.0.1"_s, announceQuery(infoHash(count - 1), 2000, "&event=stopped"))).incomplete, 1);
    }

    // Only a client on its own network may name another address: from a
    // global address the swarm could otherwise be pointed at a third party.
    TEST_F(TrackerTest, ClaimedAddressIsHonouredOnlyFromNonGlobalClients)
    {
        // The client's address, the peer address expected in the list and the expected external
        // address in binary form.
        struct Case
        {
            QString client;
            QByteArray expectedIp;
            QByteArray expectedExternal;
        };
        const QList<Case> cases {
            {u"203.0.113.9"_s, "203.0.113.9", QByteArray::fromHex("cb007109")},
            {u"2001:db8::7"_s, "2001:db8::7", QByteArray::fromHex("20010db8000000000000000000000007")},
            {u"192.168.1.5"_s, "198.51.100.1", QByteArray::fromHex("c0a80105")},
            {u"10.1.2.3"_s, "198.51.100.1", QByteArray::fromHex("0a010203")},
            {u"::ffff:172.16.0.9"_s, "198.51.100.1", QByteArray::fromHex("ac100009")},
            {u"fd00::5"_s, "198.51.100.1", QByteArray::fromHex("fd000000000000000000000000000005")},
            {u"::1"_s, "198.51.100.1", QByteArray::fromHex("00000000000000000000000000000001")}};

        int n = 0;
        for (const Case &c : cases)
        {
            // A new torrent for each client, so the list holds that client alone.
            const QByteArray query = announceQuery(infoHash(++n), PEER_PORT, "&ip=198.51.100.1&compact=0");
            const Reply reply = decode(announceFrom(c.client, query));
            EXPECT_EQ(reply.peerIps, QList<QByteArray> {c.expectedIp}) << qPrintable(c.client);
            EXPECT_EQ(reply.externalIp, c.expectedExternal) << qPrintable(c.client);
        }

        // The compact form has to follow the same rule as the list form.
        const QByteArray fromGlobal = announceFrom(u"203.0.113.9"_s, announceQuery(infoHash(++n), PEER_PORT, "&ip=198.51.100.1"));
        EXPECT_EQ(decode(fromGlobal).peers, QByteArray::fromHex("cb007109") + portBytes(PEER_PORT));
    }

    TEST_F(TrackerTest, OverlongClaimedAddressIsNotStored)
    {
        // At 256 bytes the address is one over the longest kept, so the peer is listed under its
        // source address. It is not cut to fit, and the announce does not fail. The 255-byte one
        // below is kept whole.
        const QByteArray query = announceQuery(infoHash(1), PEER_PORT, "&compact=0&ip=" + QByteArray(256, 'h'));
        EXPECT_EQ(decode(announce(query)).peerIps, QList<QByteArray> {"127.0.0.1"});
        const QByteArray longest = announceQuery(infoHash(2), PEER_PORT, "&compact=0&ip=" + QByteArray(255, 'h'));
        EXPECT_EQ(decode(announce(longest)).peerIps, QList<QByteArray> {QByteArray(255, 'h')});
    }

    TEST_F(TrackerTest, IPv6ClientOfTheDualStackSocket)
    {
        QTcpSocket socket;
        // Connects over IPv6 to the port that the other tests reach over IPv4, so one listening
        // socket has to serve both.
        socket.connectToHost(QHostAddress::LocalHostIPv6, m_port);
        ASSERT_TRUE(TestUtils::waitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
        socket.write("GET /announce?" + announceQuery(infoHash(1), PEER_PORT, "&compact=1") + " HTTP/1.1\r\n\r\n");

        const QByteArray localIPv6 = QByteArray::fromHex("00000000000000000000000000000001");
        // "peers" is present even when empty, and the IPv6 client goes into "peers6" with 16 bytes
        // for the address and two for the port.
        const QByteArray expected = "d8:completei0e11:external ip" + bstr(localIPv6) + "10:incompletei1e8:intervali1800e"
            + "5:peers0:6:peers6" + bstr(localIPv6 + portBytes(PEER_PORT)) + 'e';
        QByteArray received;
        // The reply may arrive in pieces. The wait ends once the headers, the four bytes that
        // close them and a body of the expected length are there; the comparison below then
        // decides.
        TestUtils::waitFor([&]
        {
            received += socket.readAll();
            const qsizetype headEnd = received.indexOf("\r\n\r\n");
            return (headEnd >= 0) && (received.size() >= (headEnd + 4 + expected.size()));
        });
        EXPECT_EQ(received.mid(received.indexOf("\r\n\r\n") + 4), expected);

        // An IPv4 client sees it in its own list.
        const Reply fromIPv4 = decode(announce(announceQuery(infoHash(1), 1000, "&compact=0")));
        EXPECT_EQ(fromIPv4.externalIp, LOCAL4);
        EXPECT_TRUE(fromIPv4.peerIps.contains("::1"));
        EXPECT_TRUE(fromIPv4.peerIps.contains("127.0.0.1"));
    }

    TEST_F(TrackerTest, StartListensOnTheConfiguredPortAndLogsOnlyChanges)
    {
        const QString listening = u"Embedded Tracker: Now listening on IP: 0.0.0.0, port: %1"_s;
        // The one message comes from the start in SetUp(). Starting again on an unchanged port
        // succeeds and adds no second one.
        EXPECT_EQ(TestUtils::logMessagesContaining(listening.arg(m_port)).size(), 1);
        EXPECT_TRUE(m_tracker.start());
        EXPECT_EQ(TestUtils::logMessagesContaining(listening.arg(m_port)).size(), 1);
        // This peer is stored while the old port is in use, and it is the one looked for after the
        // move.
        announce(announceQuery(infoHash(1), 1000));

        // A new port: the old socket closes, the peers stay.
        const quint16 newPort = freeDualStackPort();
        Preferences::instance()->setTrackerPort(newPort);
        EXPECT_TRUE(m_tracker.start());
        EXPECT_EQ(TestUtils::logMessagesContaining(listening.arg(newPort)).size(), 1);
        // The old port has to refuse new connections once the tracker has moved.
        EXPECT_FALSE(RawHttpClient(m_port, 2s).isConnected());
        RawHttpClient client {newPort};
        ASSERT_TRUE(client.send("GET /announce?" + announceQuery(infoHash(1), 1001) + " HTTP/1.1\r\n\r\n"));
        // The count is 2 because port 1000 was carried over the move and port 1001 has just
        // joined. A tracker that lost its peers would answer 1.
        EXPECT_EQ(decode(client.readResponse().value_or(RawHttpResponse {}).body).incomplete, 2);
    }

    TEST_F(TrackerTest, PortInUseIsReportedAndRetriedLater)
    {
        QTcpServer occupant;
        ASSERT_TRUE(occupant.listen(QHostAddress::Any, 0));
        // Points the shared setting at a port already taken. The fixture's tracker is not started
        // again, so it stays where it is and only the second one meets the conflict.
        Preferences::instance()->setTrackerPort(occupant.serverPort());

        BitTorrent::Tracker second;
        EXPECT_FALSE(second.start());
        // The text stops before the reason, which comes from the system and may differ between
        // platforms.
        const QString failure = u"Embedded Tracker: Unable to bind to IP: 0.0.0.0, port: %1. Reason: "_s.arg(occupant.serverPort());
        EXPECT_EQ(TestUtils::logMessagesContaining(failure).size(), 1);

        // Once the port is free, the same object can be started again without any change to the
        // settings.
        occupant.close();
        EXPECT_TRUE(second.start());
    }

    // Real engine sessions find each other through the tracker and complete a download.
    TEST_F(TrackerTest, EngineSessionsMeetThroughTheTracker)
    {
        const TestUtils::Sandbox sandbox;
        TorrentFixtures::Spec spec;
        spec.files = {{u"a.bin"_s, 300000}, {u"b.bin"_s, 70000}};
        // The torrent names the fixture's tracker as its only one, so the port has to be known
        // before the torrent is created.
        spec.trackerTiers = {{u"http://127.0.0.1:%1/announce"_s.arg(m_port)}};
        // Writes the content below the seed folder as well, which is where the seeding session
        // reads it from.
        const QByteArray torrent = TorrentFixtures::create(spec, sandbox.path() + u"/seed"_s);

        TestUtils::LoopbackPeer seeder;
        TestUtils::LoopbackPeer leecher;
        seeder.seed(torrent, sandbox.path() + u"/seed"_s);
        // Neither session is told the other's address here; the tracker named in the torrent is
        // what introduces them.
        const lt::torrent_handle download = leecher.download(torrent, sandbox.path() + u"/leech"_s);

        EXPECT_TRUE(TestUtils::waitFor([&] { return download.status().is_seeding; }));
        // Index 1 stands for the second file, b.bin, so this also shows that the data past the
        // first file's end arrived in the right place.
        EXPECT_EQ(TestUtils::readAll(sandbox.path() + u"/leech/content/b.bin"_s), TorrentFixtures::content(1, 70000));
    }
}
