/*
 * Plays the server side of an SMTP session from a prepared list of replies and records what the
 * client sends. Incoming bytes are cut into lines; each line outside the message body takes the
 * next reply from the script, whatever the command was. Replies go out chunk by chunk on a timer,
 * except the one that starts TLS. The greeting and script must be set before the client connects.
 */
#include "scriptedsmtpserver.h"

#include <QHostAddress>

using namespace std::chrono_literals;

ScriptedSmtpServer::ScriptedSmtpServer(const QSslConfiguration &tls, const bool implicitTls)
    : m_tls {tls}
    , m_implicitTls {implicitTls}
{
    // Chunks are spaced out so that they arrive in separate reads.
    m_chunkTimer.setSingleShot(true);
    m_chunkTimer.setInterval(30ms);
    connect(&m_chunkTimer, &QTimer::timeout, this, &ScriptedSmtpServer::writeNextChunk);
}

bool ScriptedSmtpServer::listenOn(const quint16 port)
{
    return listen(QHostAddress::LocalHost, port);
}

void ScriptedSmtpServer::setGreeting(const Reply &greeting)
{
    m_greeting = greeting;
}

void ScriptedSmtpServer::setScript(const QList<Reply> &replies)
{
    m_script = replies;
}

int ScriptedSmtpServer::connectionCount() const
{
    return m_connectionCount;
}

QList<QByteArray> ScriptedSmtpServer::lines() const
{
    return m_lines;
}

QByteArray ScriptedSmtpServer::message() const
{
    return m_message;
}

bool ScriptedSmtpServer::isClientConnected() const
{
    return m_socket && (m_socket->state() == QAbstractSocket::ConnectedState);
}

QList<QByteArray> ScriptedSmtpServer::encryptedLines() const
{
    return m_encryptedLines;
}

void ScriptedSmtpServer::dropClient()
{
    if (m_socket)
        m_socket->disconnectFromHost();
}

void ScriptedSmtpServer::incomingConnection(const qintptr socketDescriptor)
{
    // Every connection plays the script from its start.
    ++m_connectionCount;
    // The recorded lines and the message are not reset, so they add up over several connections.
    m_nextReply = 0;
    m_buffer.clear();
    m_inData = false;
    m_pendingChunks.clear();
    auto *socket = new QSslSocket(this);
    socket->setSocketDescriptor(socketDescriptor);
    socket->setSslConfiguration(m_tls);
    m_socket = socket;
    connect(socket, &QIODevice::readyRead, this, &ScriptedSmtpServer::onReadyRead);
    if (m_implicitTls)
        socket->startServerEncryption();
    // With implicit TLS the handshake has only begun here; QSslSocket holds written data back
    // until it is done.
    queue(m_greeting, false);
}

void ScriptedSmtpServer::onReadyRead()
{
    // Keeps an incomplete line for the next read: after "A\r\nB" line A is handled and B waits for
    // its line end.
    m_buffer += m_socket->readAll();
    qsizetype end = 0;
    while ((end = m_buffer.indexOf("\r\n")) >= 0)
    {
        const QByteArray line = m_buffer.left(end);
        m_buffer.remove(0, (end + 2));
        handleLine(line);
    }
}

void ScriptedSmtpServer::handleLine(const QByteArray &line)
{
    // The closing "." falls through, so it is recorded as a line and takes a reply of its own.
    if (m_inData && (line != "."))
    {
        m_message += line + "\r\n";
        return;
    }
    m_inData = false;
    m_lines.append(line);
    if (m_socket->isEncrypted())
        m_encryptedLines.append(line);

    // Once the script is used up, the client gets no more answers.
    if (m_nextReply >= m_script.size())
        return;
    const Reply reply = m_script[m_nextReply++];
    const QByteArray first = reply.value(0);
    // A "354" reply to DATA starts the body; a "5xx" leaves the server reading commands.
    const QByteArray command = line.toLower();
    // An empty reply stands for an answer sent ahead in a batch.
    if ((command == "data") && (first.isEmpty() || first.startsWith('3')))
        m_inData = true;
    queue(reply, ((command == "starttls") && first.startsWith("220")));
}

void ScriptedSmtpServer::queue(const Reply &reply, const bool startTlsAfter)
{
    if (startTlsAfter)
    {
        // Nothing may be read as a line once the client starts its handshake.
        for (const QByteArray &chunk : reply)
            m_socket->write(chunk);
        // The 220 has to leave in plain text, before encryption starts.
        m_socket->flush();
        m_socket->startServerEncryption();
        return;
    }
    // A reply of three chunks on an idle timer goes out at about 0, 30 and 60 ms; if chunks are
    // still waiting, it joins the end.
    m_pendingChunks += reply;
    if (!m_chunkTimer.isActive())
        writeNextChunk();
}

void ScriptedSmtpServer::writeNextChunk()
{
    if (m_pendingChunks.isEmpty() || !m_socket)
        return;
    m_socket->write(m_pendingChunks.takeFirst());
    m_socket->flush();
    if (!m_pendingChunks.isEmpty())
        m_chunkTimer.start();
}
