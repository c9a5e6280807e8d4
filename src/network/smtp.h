#pragma once

#include <chrono>

#include <QAbstractSocket>
#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

class QSslSocket;
class QTimer;

namespace Net
{
    // Sends one plain-text mail to the SMTP server of the mail-notification
    // settings and deletes itself when its connection ends. It reports
    // nothing to its creator: every failure goes to the log.
    class Smtp final : public QObject
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(Smtp)

    public:
        // How long the server may stay silent before the client gives up.
        static constexpr std::chrono::milliseconds DEFAULT_REPLY_TIMEOUT = std::chrono::minutes(5);
        // The longest reply line taken, without its CR LF; a server that sends
        // more without ending the line is dropped.
        static constexpr qsizetype MAX_REPLY_LINE_LENGTH = 4096;

        explicit Smtp(QObject *parent = nullptr);
        Smtp(std::chrono::milliseconds replyTimeout, QObject *parent);

        // Call once per object; returns at once.
        void sendMail(const QString &from, const QString &to, const QString &subject, const QString &body);

    private slots:
        void readyRead();
        void error(QAbstractSocket::SocketError socketError);

    private:
        enum ProtocolState
        {
            AwaitingMailFromReply,
            AwaitingEhloReply,
            AwaitingHeloReply,
            EhloComplete,
            AwaitingEhloExtensions,
            AwaitingAuthChallenge,
            AwaitingAuthResult,
            AwaitingPasswordPrompt,
            AuthSkipped,
            AwaitingStartTlsReply,
            AwaitingRcptToReply,
            AwaitingGreeting,
            AwaitingDataReply,
            AwaitingMessageReply,
            Closing
        };

        enum AuthMechanism
        {
            Plain,
            Login,
            CramMd5
        };

        // Returns false when the rest of the buffered lines must be left alone.
        bool handleReplyLine(const QByteArray &line);
        QByteArray encodeHeaderField(const QString &key, const QString &value, const QByteArray &prefix = {}) const;
        QString dateHeaderValue() const;
        QByteArray clientHostName() const;
        void sendCommand(const QByteArray &command);
        void sendEhlo();
        void sendHelo();
        void sendStartTls();
        void handleEhloReply(const QByteArray &code, bool continued, const QString &text);
        void startAuthentication();
        void skipAuthentication();
        void sendAuthPlain();
        void sendAuthLogin();
        void sendAuthCramMd5(const QByteArray &challenge = {});
        void reportError(const QString &text) const;
        void dropOverlongReply();
        void onReplyTimeout();
        void end();

        QByteArray m_message;
        QSslSocket *m_socket = nullptr;
        QString m_envelopeFrom;
        QString m_envelopeTo;
        ProtocolState m_state = AwaitingGreeting;
        QHash<QString, QString> m_extensions;
        QByteArray m_receiveBuffer;
        bool m_implicitTls = false;
        AuthMechanism m_authMechanism = Plain;
        QString m_userName;
        QString m_password;
        QTimer *m_replyTimer = nullptr;
    };
}
