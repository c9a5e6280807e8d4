// Feeds announces to one embedded tracker that lives across inputs, so its
// tables fill up and its limits are reached. The first byte picks the client
// address (loopback, private, global, IPv6, IPv4 mapped into IPv6); the rest
// becomes the query of a GET request (handed over undecoded, as the
// tracker's server does), every byte that is not a letter, a digit
// or one of "&=_" percent-encoded, so any bytes reach any parameter. Every
// reply must be a 200 with one bencoded dictionary: a failure reason, or an
// announce reply whose counts and peer lists stay within the limits.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>

#include <libtorrent/bdecode.hpp>

#include <QByteArray>
#include <QCoreApplication>
#include <QHostAddress>
#include <QString>
#include <QtGlobal>

#include "http/requestparser.h"
#include "tracker/tracker.h"
#include "http/types.h"

namespace
{
    void check(const bool condition)
    {
        if (!condition)
            std::abort();
    }

    QByteArray encodeQuery(const QByteArrayView bytes)
    {
        return bytes.toByteArray().toPercentEncoding("&=_");
    }

    void checkReply(const Http::Response &response)
    {
        check(response.status.code == 200);

        lt::error_code ec;
        const lt::bdecode_node root = lt::bdecode({response.content.constData(), response.content.size()}, ec);
        check(!ec && (root.type() == lt::bdecode_node::dict_t));
        if (root.dict_find_string("failure reason"))
        {
            check(root.dict_size() == 1);
            return;
        }

        check(root.dict_find_int_value("interval") == BitTorrent::Tracker::ANNOUNCE_INTERVAL);
        const std::int64_t complete = root.dict_find_int_value("complete", -1);
        const std::int64_t incomplete = root.dict_find_int_value("incomplete", -1);
        check((complete >= 0) && (incomplete >= 0));
        check((complete + incomplete) <= BitTorrent::Tracker::MAX_PEERS_PER_TORRENT);

        const lt::bdecode_node peers = root.dict_find("peers");
        std::int64_t listed = 0;
        if (peers.type() == lt::bdecode_node::string_t)
        {
            check((peers.string_length() % 6) == 0);
            listed += peers.string_length() / 6;
            if (const lt::bdecode_node peers6 = root.dict_find_string("peers6"))
            {
                check((peers6.string_length() > 0) && ((peers6.string_length() % 18) == 0));
                listed += peers6.string_length() / 18;
            }
        }
        else
        {
            check(peers.type() == lt::bdecode_node::list_t);
            listed = peers.list_size();
        }
        check(listed <= (complete + incomplete));
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, const size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_trackerannounce";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app {argc, argv};
    static const bool silenced = []
    {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
        return true;
    }();
    Q_UNUSED(silenced);
    static BitTorrent::Tracker tracker;

    if (size == 0)
        return 0;

    static const QHostAddress clients[] {
        QHostAddress(QStringLiteral("127.0.0.1")), QHostAddress(QStringLiteral("192.168.7.9")),
        QHostAddress(QStringLiteral("203.0.113.4")), QHostAddress(QStringLiteral("2001:db8::5")),
        QHostAddress(QStringLiteral("::1")), QHostAddress(QStringLiteral("::ffff:10.0.0.2"))};
    const QHostAddress &client = clients[data[0] % std::size(clients)];

    const QByteArrayView input {data + 1, static_cast<qsizetype>(size - 1)};
    const Http::RequestParser::ParseResult parsed = Http::RequestParser::parse(
        QByteArray("GET /announce?" + encodeQuery(input) + " HTTP/1.1\r\n\r\n"), Http::RequestParser::QueryForm::Raw);
    check(parsed.status == Http::RequestParser::ParseStatus::OK);

    const Http::Environment env {QHostAddress(QHostAddress::LocalHost), 9000, client, 51000};
    bool answered = false;
    tracker.processRequest(parsed.request, env, [&answered](const Http::Response &response)
    {
        checkReply(response);
        answered = true;
    });
    check(answered);
    return 0;
}
