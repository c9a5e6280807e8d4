// Plays an SMTP server on loopback whose replies are the input, to the mail
// client of the completion notices: the first byte chooses whether the client
// logs in, the rest is sent as the server's replies, after which the server
// hangs up. The client must end soon after that whatever it was sent, and the
// password must never cross the wire as it is.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "network/smtp.h"
#include "settings/preferences.h"

#include "fuzzprofile.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    const QByteArray PASSWORD = "pa55-w0rd-in-clear";

    void check(const bool condition)
    {
        if (!condition)
            std::abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, const std::size_t size)
{
    FuzzProfile::instance();
    static QTcpServer *server = []
    {
        auto *listener = new QTcpServer;
        check(listener->listen(QHostAddress::LocalHost));
        Preferences *pref = Preferences::instance();
        pref->setMailNotificationSMTPServer(u"127.0.0.1:%1"_s.arg(listener->serverPort()));
        pref->setMailNotificationSMTPSSL(false);
        pref->setMailNotificationSMTPUsername(u"user"_s);
        pref->setMailNotificationSMTPPassword(QString::fromLatin1(PASSWORD));
        return listener;
    }();

    const QByteArray input {reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)};
    Preferences::instance()->setMailNotificationSMTPAuth(!input.isEmpty() && ((input[0] & 1) != 0));
    const QByteArray replies = input.isEmpty() ? QByteArray() : input.sliced(1);

    QByteArray sent;
    QEventLoop loop;
    QPointer<QTcpSocket> peer;
    const auto connection = QObject::connect(server, &QTcpServer::newConnection, &loop, [&]
    {
        peer = server->nextPendingConnection();
        QObject::connect(peer, &QIODevice::readyRead, peer, [&] { sent += peer->readAll(); });
        peer->write(replies);
        peer->disconnectFromHost();
    });

    QPointer<Net::Smtp> client = new Net::Smtp(std::chrono::seconds(5), nullptr);
    QObject::connect(client, &QObject::destroyed, &loop, &QEventLoop::quit);
    client->sendMail(u"from@example.test"_s, u"to@example.test"_s, u"Subject"_s, u"Body"_s);

    // The client waits at most its reply timeout for a server that said
    // nothing; once the server has hung up it has nothing to wait for.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    guard.start(std::chrono::seconds(3));
    if (client)
        loop.exec();
    check(!client);

    QObject::disconnect(connection);
    if (peer)
    {
        sent += peer->readAll();
        delete peer;
    }
    check(!sent.contains(PASSWORD));
    return 0;
}
