#pragma once

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>

// An SMTP server on 127.0.0.1 that plays a script: it sends its greeting,
// answers the client's n-th line with the n-th reply, and records the lines.
// A reply is a list of chunks written apart (so the client reads them in
// pieces) and may hold several reply lines or none. After a 3xx answer to
// "data" (or none, when it went ahead in a batch) the lines up to "." are the
// message; "." itself is a line again. Each connection starts the script anew.
// A "220" answer to "starttls" is followed by the server's TLS handshake.
class ScriptedSmtpServer final : public QTcpServer
{
public:
    using Reply = QList<QByteArray>;

    // With implicitTls the connection is TLS from its first byte.
    explicit ScriptedSmtpServer(const QSslConfiguration &tls = {}, bool implicitTls = false);

    bool listenOn(quint16 port = 0);
    void setGreeting(const Reply &greeting);
    void setScript(const QList<Reply> &replies);

    int connectionCount() const;
    QList<QByteArray> lines() const;
    // Those of the lines that came over TLS.
    QList<QByteArray> encryptedLines() const;
    QByteArray message() const;
    bool isClientConnected() const;
    void dropClient();

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    void onReadyRead();
    void handleLine(const QByteArray &line);
    void queue(const Reply &reply, bool startTlsAfter);
    void writeNextChunk();

    QSslConfiguration m_tls;
    bool m_implicitTls = false;
    QPointer<QSslSocket> m_socket;
    int m_connectionCount = 0;
    Reply m_greeting;
    QList<Reply> m_script;
    qsizetype m_nextReply = 0;
    QByteArray m_buffer;
    QList<QByteArray> m_lines;
    QList<QByteArray> m_encryptedLines;
    QByteArray m_message;
    bool m_inData = false;
    QList<QByteArray> m_pendingChunks;
    bool m_startTlsAfterPending = false;
    QTimer m_chunkTimer;
};
