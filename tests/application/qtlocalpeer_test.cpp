/*
 * Checks how QtLocalPeer claims a folder, listens on a socket in it and passes on messages from
 * other processes. Asking isClient() comes first in each test, as it takes the lock and starts the
 * listening. The sending process is played by rawExchange in a second thread, while the test's own
 * thread waits for the signal.
 */
#include <cstring>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QSignalSpy>
#include <QtEndian>

#include <gtest/gtest.h>

#include "application/qtlocalpeer.h"
#include "support/testutils.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    // A client written against the wire format rather than against our
    // sender: length prefix, UTF-8 bytes, then read the reply.
    QByteArray rawExchange(const QString &socketPath, const QByteArray &payload)
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const QByteArray path = socketPath.toLocal8Bit();
        // Copies at most one byte less than the field holds, so the zeroed structure keeps its
        // terminator. A longer path would be cut and lead elsewhere, so sandbox paths have to stay
        // short.
        std::strncpy(address.sun_path, path.constData(), sizeof(address.sun_path) - 1);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0)
        {
            ::close(fd);
            return "connect failed";
        }
        // Four bytes of length, highest first: "hi" is sent as 00 00 00 02 68 69.
        QByteArray frame(4, '\0');
        qToBigEndian<quint32>(static_cast<quint32>(payload.size()), frame.data());
        frame += payload;
        // Without MSG_NOSIGNAL a connection closed by the peer would raise SIGPIPE and end the
        // whole test program.
        [[maybe_unused]] const ssize_t sent = ::send(fd, frame.constData(), frame.size(), MSG_NOSIGNAL);
        QByteArray reply;
        char buffer[8];
        ssize_t got = 0;
        // A stream may deliver "ack" in pieces. The loop also ends when the peer closes or an
        // error occurs.
        while ((reply.size() < 3) && ((got = ::recv(fd, buffer, sizeof(buffer), 0)) > 0))
            reply.append(buffer, got);
        ::close(fd);
        return reply;
    }
}

TEST(QtLocalPeerTest, FirstPeerListensAndDeliversAcknowledgedMessages)
{
    const TestUtils::Sandbox sandbox;
    QtLocalPeer peer {sandbox.path()};
    ASSERT_FALSE(peer.isClient());
    EXPECT_FALSE(peer.isClient()); // asking again neither fails nor listens twice
    EXPECT_TRUE(peer.lockErrorString().isEmpty());
    // The listening side never sends to itself.
    EXPECT_FALSE(peer.sendMessage(u"x"_s, 100));

    QSignalSpy received {&peer, &QtLocalPeer::messageReceived};
    const QString socketPath = sandbox.filePath(u"ipc-socket"_s);
    const QString text = u"@category=Kategorie ü|magnet:?xt=urn:btih:abc"_s;
    // The empty message is a frame with length zero, which must be delivered and acknowledged too.
    for (const QString &message : {text, QString()})
    {
        QByteArray reply;
        // Needs its own thread: recv blocks until the peer answers, and the peer lives in this
        // thread.
        std::thread client {[&] { reply = rawExchange(socketPath, message.toUtf8()); }};
        const bool arrived = TestUtils::waitFor([&] { return !received.isEmpty(); });
        // Must come before the assertion, since destroying an unjoined std::thread terminates the
        // program, and before reply is read.
        client.join();
        ASSERT_TRUE(arrived);
        EXPECT_EQ(reply, "ack");
        // Taking the signal out leaves the spy empty, so the next round waits for its own message.
        EXPECT_EQ(received.takeFirst().at(0).toString(), message);
    }
}

TEST(QtLocalPeerTest, StaleSocketFileDoesNotStopListening)
{
    const TestUtils::Sandbox sandbox;
    // Anything already at this path makes bind() fail unless it is removed first.
    sandbox.writeFile(u"ipc-socket"_s, "left behind");
    {
        QtLocalPeer peer {sandbox.path()};
        ASSERT_FALSE(peer.isClient());
        QSignalSpy received {&peer, &QtLocalPeer::messageReceived};
        QByteArray reply;
        std::thread client {[&] { reply = rawExchange(sandbox.filePath(u"ipc-socket"_s), "hi"); }};
        EXPECT_TRUE(TestUtils::waitFor([&] { return !received.isEmpty(); }));
        client.join();
        EXPECT_EQ(reply, "ack");
    }
    // Closing removes the socket but keeps the lock file for the next process.
    EXPECT_FALSE(QFile::exists(sandbox.filePath(u"ipc-socket"_s)));
    EXPECT_TRUE(QFile::exists(sandbox.filePath(u"lockfile"_s)));
}

TEST(QtLocalPeerTest, UnusableLockFileIsReported)
{
    const TestUtils::Sandbox sandbox;
    // A folder of that name cannot be opened as a lock file. The peer then calls itself a client,
    // and only lockErrorString() tells this from another running instance.
    QDir(sandbox.path()).mkdir(u"lockfile"_s);
    QtLocalPeer peer {sandbox.path()};
    EXPECT_TRUE(peer.isClient());
    EXPECT_FALSE(peer.lockErrorString().isEmpty());
}
