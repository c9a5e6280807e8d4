#include "smtp.h"

#include <cstdlib>
#include <optional>

#include <QCryptographicHash>
#include <QDateTime>
#include <QHostInfo>
#include <QLocale>
#include <QMessageAuthenticationCode>
#include <QSslSocket>
#include <QStringList>
#include <QTimer>

#include "core/logger.h"
#include "core/string.h"
#include "settings/preferences.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    const quint16 DEFAULT_PORT = 25;
    const quint16 DEFAULT_PORT_SSL = 465;
    const qsizetype MAX_LINE_LENGTH = 78;

    // The reply that stands in for the server's when authentication is
    // skipped, so that the mail transaction starts from the usual place.
    const QByteArray SKIPPED_AUTH_REPLY = "250 ZDX FAKE RESPONSE\r\n";

    // Text that can go into a header as it is: what would need an encoded
    // word, or could end the header line, cannot.
    bool canBePlainHeaderValue(const QString &value)
    {
        if (value.contains(u"=?"))
            return false;
        for (const QChar c : value)
        {
            if ((c.unicode() > 0xFF) || (c == u'\r') || (c == u'\n'))
                return false;
        }
        return true;
    }

    // An address goes into "mail from:<...>" and "rcpt to:<...>" as it is:
    // a line break would start a command of its own, an angle bracket would
    // end the address early.
    bool isValidEnvelopeAddress(const QString &address)
    {
        for (const QChar c : address)
        {
            if ((c == u'\r') || (c == u'\n') || (c == QChar(0)) || (c == u'<') || (c == u'>'))
                return false;
        }
        return true;
    }
}

Net::Smtp::Smtp(QObject *parent)
    : Smtp(DEFAULT_REPLY_TIMEOUT, parent)
{
}

Net::Smtp::Smtp(const std::chrono::milliseconds replyTimeout, QObject *parent)
    : QObject(parent)
    , m_socket {new QSslSocket(this)}
    , m_replyTimer {new QTimer(this)}
{
    m_replyTimer->setSingleShot(true);
    m_replyTimer->setInterval(replyTimeout);
    connect(m_replyTimer, &QTimer::timeout, this, &Smtp::onReplyTimeout);

    // The socket takes no more from the server than a few reply lines ahead
    // of what the dialogue has consumed.
    m_socket->setReadBufferSize(4 * (MAX_REPLY_LINE_LENGTH + 2));
    connect(m_socket, &QIODevice::readyRead, this, &Smtp::readyRead);
    connect(m_socket, &QAbstractSocket::disconnected, this, &QObject::deleteLater);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &Smtp::error);
}

void Net::Smtp::sendMail(const QString &from, const QString &to, const QString &subject, const QString &body)
{
    if (!isValidEnvelopeAddress(from) || !isValidEnvelopeAddress(to))
    {
        reportError(tr("Invalid sender or recipient address"));
        end();
        return;
    }

    m_message = "Date: " + dateHeaderValue().toLatin1() + "\r\n"
        + encodeHeaderField(u"From"_s, u"Zendrix <%1>"_s.arg(from))
        + encodeHeaderField(u"Subject"_s, subject)
        + encodeHeaderField(u"To"_s, to)
        + "MIME-Version: 1.0\r\n"
        + "Content-Type: text/plain; charset=UTF-8\r\n"
        + "Content-Transfer-Encoding: base64\r\n"
        + "\r\n";
    // Base64 lines never begin with a full stop, so the body needs no dot-stuffing.
    QString crlfBody = body;
    crlfBody.replace(u"\n"_s, u"\r\n"_s);
    const QByteArray encodedBody = crlfBody.toUtf8().toBase64();
    for (qsizetype pos = 0; pos < encodedBody.size(); pos += MAX_LINE_LENGTH)
        m_message += encodedBody.mid(pos, MAX_LINE_LENGTH) + "\r\n";

    m_envelopeFrom = from;
    m_envelopeTo = to;

    const Preferences *pref = Preferences::instance();
    if (pref->mailNotificationSMTPAuth())
    {
        m_userName = pref->mailNotificationSMTPUsername();
        m_password = pref->mailNotificationSMTPPassword();
    }

    const QStringList serverParts = pref->mailNotificationSMTPServer().split(u':');
    const QString host = serverParts.first();
    std::optional<quint16> port;
    if (serverParts.size() >= 2)
    {
        // Only the low 16 bits of a larger number count.
        if (const std::optional<int> value = Utils::String::parseInt(serverParts[1]))
            port = static_cast<quint16>(*value);
    }

    m_implicitTls = pref->mailNotificationSMTPSSL();
    m_replyTimer->start();
    if (m_implicitTls)
        m_socket->connectToHostEncrypted(host, port.value_or(DEFAULT_PORT_SSL));
    else
        m_socket->connectToHost(host, port.value_or(DEFAULT_PORT));
}

void Net::Smtp::readyRead()
{
    m_replyTimer->start();
    // Never more than one line's worth beyond what is buffered: a server that
    // streams without line breaks is caught before it costs memory.
    m_receiveBuffer += m_socket->read(MAX_REPLY_LINE_LENGTH + 2);
    while (true)
    {
        // A bare LF ends no line; a partial line waits for the rest.
        const qsizetype lineEnd = m_receiveBuffer.indexOf("\r\n");
        if ((lineEnd > MAX_REPLY_LINE_LENGTH)
            || ((lineEnd < 0) && (m_receiveBuffer.size() > (MAX_REPLY_LINE_LENGTH + 1))))
        {
            dropOverlongReply();
            return;
        }
        if (lineEnd < 0)
        {
            // What the socket still holds comes in with the next call.
            if (m_socket->bytesAvailable() > 0)
                QMetaObject::invokeMethod(this, &Smtp::readyRead, Qt::QueuedConnection);
            return;
        }

        const QByteArray line = m_receiveBuffer.left(lineEnd);
        m_receiveBuffer.remove(0, (lineEnd + 2));
        if (!handleReplyLine(line))
            return;
    }
}

bool Net::Smtp::handleReplyLine(const QByteArray &line)
{
    const QByteArray code = line.left(3);
    const bool continued = (line.size() < 4) || (line[3] != ' ');
    const auto codeStartsWith = [&line](const char digit) { return line.startsWith(digit); };
    const auto fail = [this, &line](const QString &reason)
    {
        reportError(reason.arg(QString::fromUtf8(line)));
        m_state = Closing;
    };

    switch (m_state)
    {
    case AwaitingGreeting:
        if (!codeStartsWith('2'))
            fail(tr("Connection failed, unrecognized reply: %1"));
        else if (!continued)
            sendEhlo();
        break;
    case AwaitingEhloReply:
    case AwaitingHeloReply:
    case AwaitingEhloExtensions:
        handleEhloReply(code, continued, QString::fromUtf8(line.mid(4)));
        break;
    case AwaitingStartTlsReply:
        if (code == "220")
        {
            // What came before the handshake is not the TLS server's word:
            // neither the extensions it listed nor bytes still buffered.
            m_receiveBuffer.clear();
            m_socket->readAll();
            m_extensions.clear();
            m_socket->startClientEncryption();
            // Written data waits until the handshake is complete.
            sendEhlo();
            return false;
        }
        startAuthentication();
        break;
    case AwaitingAuthChallenge:
    case AwaitingPasswordPrompt:
        // Only the answer to the final credentials is examined.
        if (m_authMechanism == Login)
            sendAuthLogin();
        else if (m_authMechanism == CramMd5)
            sendAuthCramMd5(line.mid(4));
        break;
    case AwaitingAuthResult:
    case AuthSkipped:
        if (!codeStartsWith('2'))
        {
            fail(tr("Authentication failed, msg: %1"));
            break;
        }
        sendCommand("mail from:<" + m_envelopeFrom.toLatin1() + ">\r\n");
        m_state = AwaitingMailFromReply;
        break;
    case AwaitingMailFromReply:
        if (!codeStartsWith('2'))
        {
            fail(tr("<mail from> was rejected by server, msg: %1"));
            break;
        }
        sendCommand("rcpt to:<" + m_envelopeTo.toLatin1() + ">\r\n");
        m_state = AwaitingRcptToReply;
        break;
    case AwaitingRcptToReply:
        if (!codeStartsWith('2'))
        {
            fail(tr("<Rcpt to> was rejected by server, msg: %1"));
            break;
        }
        sendCommand("data\r\n");
        m_state = AwaitingDataReply;
        break;
    case AwaitingDataReply:
        if (!codeStartsWith('3'))
        {
            fail(tr("<data> was rejected by server, msg: %1"));
            break;
        }
        sendCommand(m_message + "\r\n.\r\n");
        m_state = AwaitingMessageReply;
        break;
    case AwaitingMessageReply:
        if (!codeStartsWith('2'))
        {
            fail(tr("Message was rejected by the server, error: %1"));
            break;
        }
        sendCommand("QUIT\r\n");
        m_state = Closing;
        break;
    case Closing:
    case EhloComplete:
        m_socket->disconnectFromHost();
        return false;
    }
    return true;
}

QByteArray Net::Smtp::encodeHeaderField(const QString &key, const QString &value, const QByteArray &prefix) const
{
    QByteArray line = key.toLatin1() + ": " + prefix;
    if (!canBePlainHeaderValue(value))
        return line + "=?utf-8?b?" + value.toUtf8().toBase64() + "?=\r\n";

    // Folded only in front of a space, which then begins the continuation
    // line; a word is never broken.
    QByteArray field;
    bool isFirstPiece = true;
    for (const QByteArray &piece : value.toLatin1().split(' '))
    {
        if (line.size() > MAX_LINE_LENGTH)
        {
            field += line + "\r\n";
            line.clear();
        }
        if (!isFirstPiece)
            line += ' ';
        line += piece;
        isFirstPiece = false;
    }
    return field + line + "\r\n";
}

QString Net::Smtp::dateHeaderValue() const
{
    const QDateTime now = QDateTime::currentDateTime();
    const int offsetMinutes = now.offsetFromUtc() / 60;
    const int absOffset = std::abs(offsetMinutes);
    const QString zone = u"%1%2%3"_s.arg(QChar((offsetMinutes < 0) ? u'-' : u'+'))
        .arg((absOffset / 60), 2, 10, QChar(u'0')).arg((absOffset % 60), 2, 10, QChar(u'0'));
    // The names of days and months are English whatever the user's language.
    return QLocale::c().toString(now, u"ddd, dd MMM yyyy hh:mm:ss "_s) + zone;
}

QByteArray Net::Smtp::clientHostName() const
{
    const QString name = QHostInfo::localHostName();
    return (name.isEmpty() ? u"localhost"_s : name).toUtf8();
}

void Net::Smtp::sendCommand(const QByteArray &command)
{
    m_socket->write(command);
    m_socket->flush();
}

void Net::Smtp::sendEhlo()
{
    sendCommand("ehlo " + clientHostName() + "\r\n");
    m_state = AwaitingEhloReply;
}

void Net::Smtp::sendHelo()
{
    sendCommand("helo " + clientHostName() + "\r\n");
    m_state = AwaitingHeloReply;
}

void Net::Smtp::sendStartTls()
{
    sendCommand("starttls\r\n");
    m_state = AwaitingStartTlsReply;
}

void Net::Smtp::handleEhloReply(const QByteArray &code, const bool continued, const QString &text)
{
    if (code != "250")
    {
        // A rejection that spans several lines is answered after its last one.
        if (continued && ((m_state == AwaitingEhloReply) || (m_state == AwaitingHeloReply)))
            return;

        if (m_state == AwaitingEhloReply)
        {
            sendHelo();
        }
        else
        {
            reportError(tr("Both EHLO and HELO failed, msg: %1").arg(text));
            m_state = Closing;
        }
        return;
    }

    if ((m_state == AwaitingEhloReply) || (m_state == AwaitingHeloReply))
    {
        // The first line greets; the extensions follow on the next lines.
        if (continued)
        {
            m_state = AwaitingEhloExtensions;
            return;
        }
    }
    else
    {
        const qsizetype space = text.indexOf(u' ');
        const QString keyword = text.left(space).toUpper();
        m_extensions[keyword] = (space < 0) ? QString() : text.mid(space + 1);
        if (continued)
            return;
    }
    m_state = EhloComplete;

    // A clear connection is upgraded when the server can; one that already
    // runs TLS never asks again, which could only loop.
    if ((m_socket->mode() == QSslSocket::UnencryptedMode) && m_extensions.contains(u"STARTTLS"_s))
        sendStartTls();
    else
        startAuthentication();
}

void Net::Smtp::startAuthentication()
{
    if (!m_extensions.contains(u"AUTH"_s) || m_userName.isEmpty() || m_password.isEmpty())
    {
        skipAuthentication();
        return;
    }

    const QStringList mechanisms = m_extensions.value(u"AUTH"_s).toUpper().split(u' ', Qt::SkipEmptyParts);
    const bool offersPlainOrLogin = mechanisms.contains(u"PLAIN"_s) || mechanisms.contains(u"LOGIN"_s);
    if (mechanisms.contains(u"CRAM-MD5"_s))
    {
        // The password itself never crosses the wire, so this suits a clear connection too.
        sendAuthCramMd5();
    }
    else if (offersPlainOrLogin && !m_socket->isEncrypted())
    {
        reportError(tr("Refusing to send credentials over an unencrypted connection"));
        skipAuthentication();
    }
    else if (mechanisms.contains(u"PLAIN"_s))
    {
        sendAuthPlain();
    }
    else if (mechanisms.contains(u"LOGIN"_s))
    {
        sendAuthLogin();
    }
    else
    {
        reportError(tr("The SMTP server does not seem to support any of the authentications modes we support [CRAM-MD5|PLAIN|LOGIN], skipping authentication, knowing it is likely to fail... Server Auth Modes: %1")
                .arg(mechanisms.join(u'|')));
        skipAuthentication();
    }
}

void Net::Smtp::skipAuthentication()
{
    // The read loop runs whenever this is called and takes this line next.
    m_state = AuthSkipped;
    m_receiveBuffer.prepend(SKIPPED_AUTH_REPLY);
}

// Mechanism names go out in upper case: that is their only form in the SASL
// grammar, and servers that follow it refuse any other.
void Net::Smtp::sendAuthPlain()
{
    m_authMechanism = Plain;
    const QByteArray credentials = QByteArray(1, '\0') + m_userName.toLatin1() + QByteArray(1, '\0') + m_password.toLatin1();
    sendCommand("auth PLAIN " + credentials.toBase64() + "\r\n");
    m_state = AwaitingAuthResult;
}

void Net::Smtp::sendAuthLogin()
{
    if (m_state == AwaitingAuthChallenge)
    {
        sendCommand(m_userName.toLatin1().toBase64() + "\r\n");
        m_state = AwaitingPasswordPrompt;
    }
    else if (m_state == AwaitingPasswordPrompt)
    {
        sendCommand(m_password.toLatin1().toBase64() + "\r\n");
        m_state = AwaitingAuthResult;
    }
    else
    {
        sendCommand("auth LOGIN\r\n");
        m_authMechanism = Login;
        m_state = AwaitingAuthChallenge;
    }
}

void Net::Smtp::sendAuthCramMd5(const QByteArray &challenge)
{
    if (m_state != AwaitingAuthChallenge)
    {
        sendCommand("auth CRAM-MD5\r\n");
        m_authMechanism = CramMd5;
        m_state = AwaitingAuthChallenge;
        return;
    }

    const QByteArray digest = QMessageAuthenticationCode::hash(QByteArray::fromBase64(challenge)
            , m_password.toLatin1(), QCryptographicHash::Md5).toHex();
    const QByteArray response = m_userName.toLatin1() + ' ' + digest;
    sendCommand(response.toBase64() + "\r\n");
    m_state = AwaitingAuthResult;
}

void Net::Smtp::error(const QAbstractSocket::SocketError socketError)
{
    // A close is expected once the message was accepted or a failure was
    // reported; before that, the mail is lost.
    if ((socketError != QAbstractSocket::RemoteHostClosedError) || (m_state != Closing))
        reportError(m_socket->errorString());
    m_state = Closing;

    // A connection that never came up (refused, no such host) reports no
    // disconnect of its own; once the socket has settled, an unconnected one
    // ends the client as a disconnect does.
    QMetaObject::invokeMethod(this, [this]
    {
        if (m_socket->state() == QAbstractSocket::UnconnectedState)
            end();
    }, Qt::QueuedConnection);
}

void Net::Smtp::reportError(const QString &text) const
{
    LogMsg(tr("Email Notification Error: %1").arg(text), Log::Warning);
}

void Net::Smtp::dropOverlongReply()
{
    reportError(tr("The SMTP server sent a reply line longer than %1 bytes").arg(MAX_REPLY_LINE_LENGTH));
    m_state = Closing;
    m_receiveBuffer.clear();
    m_socket->abort();
    end();
}

void Net::Smtp::onReplyTimeout()
{
    // After QUIT or a reported failure, silence tells nothing new.
    if (m_state != Closing)
        reportError(tr("The SMTP server did not answer in time"));
    m_state = Closing;
    m_socket->abort();
    end();
}

void Net::Smtp::end()
{
    m_replyTimer->stop();
    deleteLater();
}
