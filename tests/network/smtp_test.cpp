/*
 * Runs Net::Smtp against a scripted server on the loopback address and, in the last suite, against
 * a separate SMTP server process. A typical case scripts the replies, stores the server's address
 * and login in the Preferences, calls send() and pumps events until the client has deleted itself.
 * It then compares the lines the server received and the warnings in the log, byte for byte where
 * the text is fixed. Trust in a certificate goes through the process-wide default TLS
 * configuration, so it has to be set up before send() and is restored after the test. Most suites
 * are tables: a case struct holds the script and the outcome, and one parameterized body plays it.
 */
#include <QCoreApplication>
#include <QFile>
#include <QHostInfo>
#include <QJsonArray>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>

#include <gtest/gtest.h>

#include "core/logger.h"
#include "network/smtp.h"
#include "settings/preferences.h"
#include "networktest.h"
#include "scriptedsmtpserver.h"
#include "smtpdprocess.h"

using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;
using Reply = ScriptedSmtpServer::Reply;

namespace
{
    const QString FROM = u"zendrix@example.org"_s;
    const QString TO = u"user@example.org"_s;

    // RFC 2195's example exchange.
    const QString CRAM_USER = u"tim"_s;
    // The PLAIN, LOGIN and CRAM-MD5 lines expected further down were worked out from this user and
    // password. Changing either one means recomputing all of them.
    const QString CRAM_PASSWORD = u"tanstaaftanstaaf"_s;
    const QByteArray CRAM_CHALLENGE = "PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+";
    const QByteArray CRAM_RESPONSE = "dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw";

    // Lines are compared whole, so greetings and replies here carry their own CRLF; the server
    // adds none.
    const Reply GREETING {"220 smtp.test ready\r\n"};

    // Asks for the host name on each call, so the expected line holds on whatever machine runs the
    // tests. An empty host name turns into "localhost".
    QByteArray ehloLine()
    {
        const QString host = QHostInfo::localHostName();
        return "ehlo " + (host.isEmpty() ? u"localhost"_s : host).toUtf8();
    }

    // Drops the four letters of "ehlo" and keeps the space and the host: "ehlo box" leaves " box",
    // which gives "helo box". Both greetings therefore name the same host.
    QByteArray heloLine()
    {
        return "helo" + ehloLine().mid(4);
    }

    // What the client says from MAIL FROM on, and the replies that take it there.
    QList<QByteArray> transactionLines()
    {
        // The message text is absent because the server keeps it apart, but the closing "." counts
        // as a line. Case matters in the comparison: the commands are lower case, except for QUIT.
        return {"mail from:<" + FROM.toLatin1() + ">", "rcpt to:<" + TO.toLatin1() + ">", "data", ".", "QUIT"};
    }

    // One reply for each entry of transactionLines(), in the same order. The 354 makes the server
    // take what follows as the message, so "250 queued" answers the "." and not "data". Some tests
    // cut this list short with first(), so the order is part of its contract.
    QList<Reply> transactionReplies()
    {
        return {{"250 sender ok\r\n"}, {"250 recipient ok\r\n"}, {"354 go ahead\r\n"}, {"250 queued\r\n"}, {"221 bye\r\n"}};
    }

    // Holds the same pair twice: as files, for a server process that takes paths, and parsed, for
    // the scripted server in this process.
    struct TlsMaterial
    {
        QString certificatePath;
        QString keyPath;
        QSslCertificate certificate;
        QSslKey key;
    };

    // A throw-away certificate for 127.0.0.1, made with the openssl tool.
    TlsMaterial makeCertificate(const QString &folder, const QString &name)
    {
        TlsMaterial tls;
        tls.certificatePath = folder + u'/' + name + u".crt";
        tls.keyPath = folder + u'/' + name + u".key";
        QProcess openssl;
        // The client connects by IP address, so the certificate needs that address as a
        // subjectAltName for the name check to pass. "-nodes" leaves the key without a passphrase,
        // which lets QSslKey read it below, and the "ec" key type has to agree with QSsl::Ec
        // there.
        openssl.start(u"openssl"_s, {u"req"_s, u"-x509"_s, u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s, u"ec_paramgen_curve:prime256v1"_s
                , u"-nodes"_s, u"-days"_s, u"2"_s, u"-subj"_s, u"/CN=127.0.0.1"_s, u"-addext"_s, u"subjectAltName=IP:127.0.0.1"_s
                , u"-keyout"_s, tls.keyPath, u"-out"_s, tls.certificatePath});
        // Blocks until the tool has written both files; reading them earlier could find them
        // absent or half written.
        openssl.waitForFinished();

        QFile certificateFile {tls.certificatePath};
        QFile keyFile {tls.keyPath};
        // If either file cannot be opened, certificate and key both stay null while the paths
        // remain set.
        if (certificateFile.open(QIODevice::ReadOnly) && keyFile.open(QIODevice::ReadOnly))
        {
            tls.certificate = QSslCertificate(certificateFile.readAll(), QSsl::Pem);
            tls.key = QSslKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem);
        }
        return tls;
    }

    QSslConfiguration serverConfiguration(const TlsMaterial &tls)
    {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(tls.certificate);
        configuration.setPrivateKey(tls.key);
        // The server asks the client for no certificate; only the client checks its peer in these
        // tests.
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        return configuration;
    }

    // Builds the full log text around a reason. With an empty reason only the prefix is left,
    // which the TLS tests use with startsWith() where the wording comes from the TLS library.
    QByteArray warningText(const QString &reason)
    {
        return u"Email Notification Error: %1"_s.arg(reason).toUtf8();
    }

    // Fixture shared by all the suites here. It keeps the default TLS configuration intact between
    // tests and offers helpers to configure, start and await a client.
    class SmtpTest : public NetworkTest
    {
    protected:
        void SetUp() override
        {
            NetworkTest::SetUp();
            // Saved before a test can call trustedTls(), which replaces the process-wide default.
            m_defaultTls = QSslConfiguration::defaultConfiguration();
        }

        void TearDown() override
        {
            // Without this, a certificate trusted in one test would stay trusted in the tests that
            // run after it in the same process.
            QSslConfiguration::setDefaultConfiguration(m_defaultTls);
            NetworkTest::TearDown();
        }

        // A certificate that this process trusts, as a user's system would
        // trust their mail server's.
        const TlsMaterial &trustedTls()
        {
            // Made on first use and kept for the rest of the test, so repeated calls hand out the
            // same certificate and run openssl once. Tests without TLS never pay for it.
            if (m_trustedTls.certificate.isNull())
            {
                m_trustedTls = makeCertificate(m_sandbox.path(), u"trusted"_s);
                // Extends the current default instead of starting from an empty configuration, so
                // the other settings survive. Call this before send(), since the client has to
                // find the certificate trusted when it connects.
                QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
                configuration.addCaCertificate(m_trustedTls.certificate);
                QSslConfiguration::setDefaultConfiguration(configuration);
            }
            return m_trustedTls;
        }

        static void useServer(const QString &server, const bool ssl, const QString &user = {}, const QString &password = {})
        {
            Preferences *pref = Preferences::instance();
            pref->setMailNotificationSMTPServer(server);
            pref->setMailNotificationSMTPSSL(ssl);
            // One of the two is enough to switch authentication on. A user with an empty password
            // therefore still has it enabled, which is how the EmptyPasswordSkipsAuthentication
            // case reaches the client's own check.
            pref->setMailNotificationSMTPAuth(!user.isEmpty() || !password.isEmpty());
            pref->setMailNotificationSMTPUsername(user);
            pref->setMailNotificationSMTPPassword(password);
        }

        // Writes the port out, so the client's default ports play no part. The tests of those
        // defaults use the other overload with a raw setting.
        static void useServer(const quint16 port, const bool ssl, const QString &user = {}, const QString &password = {})
        {
            useServer(u"127.0.0.1:%1"_s.arg(port), ssl, user, password);
        }

        // Creates the client without a parent and starts the mail. The caller must not delete it:
        // the client does so itself, and the returned QPointer turns null at that moment, which
        // waitForEnd() watches for.
        static QPointer<Net::Smtp> send(const QString &subject = u"Subject"_s, const QString &body = u"Body\n"_s
                , const QString &from = FROM, const QString &to = TO
                , const std::chrono::milliseconds replyTimeout = Net::Smtp::DEFAULT_REPLY_TIMEOUT)
        {
            auto *smtp = new Net::Smtp(replyTimeout, nullptr);
            smtp->sendMail(from, to, subject, body);
            return smtp;
        }

        // The client deletes itself once its connection has ended.
        static bool waitForEnd(const QPointer<Net::Smtp> &smtp)
        {
            return TestUtils::waitFor([&smtp]
            {
                // Qt holds back deleteLater() requests until control returns to the event loop
                // they were posted under, and a test body runs outside such a loop. Sending them
                // by hand lets the client really be destroyed; otherwise the pointer might never
                // become null.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return smtp.isNull();
            });
        }

        // Takes messages of every type, unlike warnings(), because a password must not show up in
        // an informational message either.
        static QList<QByteArray> logged()
        {
            QList<QByteArray> result;
            for (const Log::Msg &msg : Logger::instance()->getMessages(-1))
                result.append(msg.message.toUtf8());
            return result;
        }

        // Tests mostly compare this whole list, so an extra warning fails them as surely as a
        // missing one.
        static QList<QByteArray> warnings()
        {
            QList<QByteArray> result;
            for (const Log::Msg &msg : Logger::instance()->getMessages(-1))
            {
                if (msg.type == Log::Warning)
                    result.append(msg.message.toUtf8());
            }
            return result;
        }

        TlsMaterial m_trustedTls;
        QSslConfiguration m_defaultTls;
    };

    // --- The message as the server receives it ---

    struct CompositionCase
    {
        // Becomes the suffix of the test's name, so it has to be unique within its suite and made
        // of letters and digits only.
        const char *name;
        QString subject;
        QString body;
        // The whole field with its final CRLF, including the inner CRLF of a folded subject.
        QByteArray subjectField;
        // The base64 lines without line ends; an empty list stands for an empty body.
        QList<QByteArray> bodyLines;
    };

    // Ten words of ten characters. "Subject: " and six words with their spaces take 9 + 60 + 5 =
    // 74 bytes, and the seventh brings the line to 85, past 78. The fold is thus expected right
    // after word000007.
    QString longPlainSubject()
    {
        QStringList words;
        for (int i = 1; i <= 10; ++i)
            words.append(u"word%1"_s.arg(i, 6, 10, QChar(u'0')));
        return words.join(u' ');
    }

    class SmtpCompositionTest : public SmtpTest, public ::testing::WithParamInterface<CompositionCase>
    {
    };
}

TEST_P(SmtpCompositionTest, ServerReceivesTheComposedMessage)
{
    const CompositionCase &param = GetParam();
    ScriptedSmtpServer server;
    ASSERT_TRUE(server.listenOn());
    server.setGreeting(GREETING);
    // The first reply answers EHLO and lists no extensions, so the client goes straight on to MAIL
    // FROM.
    server.setScript(QList<Reply> {{"250 smtp.test\r\n"}} + transactionReplies());
    useServer(server.serverPort(), false);

    const QPointer<Net::Smtp> smtp = send(param.subject, param.body);
    ASSERT_TRUE(waitForEnd(smtp));
    EXPECT_EQ(server.lines(), QList<QByteArray> {ehloLine()} + transactionLines());
    EXPECT_TRUE(warnings().isEmpty()) << warnings().join('\n').toStdString();

    // Everything after the Date field, compared as one block: this fixes the order of the header
    // fields as well as their text. The subject field is spliced in as bytes, since it may hold
    // raw Latin-1.
    const QByteArray expectedRest = "From: Zendrix <" + FROM.toLatin1() + ">\r\n"
        + param.subjectField
        + "To: " + TO.toLatin1() + "\r\n"
        + "MIME-Version: 1.0\r\n"
        + "Content-Type: text/plain; charset=UTF-8\r\n"
        + "Content-Transfer-Encoding: base64\r\n"
        + "\r\n"
        + param.bodyLines.join("\r\n") + (param.bodyLines.isEmpty() ? "" : "\r\n")
        // The end-of-data marker follows the message's last line break.
        + "\r\n";
    const QByteArray message = server.message();
    // The Date field changes with each run, so it is split off at the first CRLF and checked by
    // pattern only. The pattern wants English day and month names and a two-digit day, whatever
    // the locale.
    const qsizetype dateEnd = message.indexOf("\r\n");
    const QRegularExpression datePattern {u"^Date: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), \\d\\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \\d{4} \\d\\d:\\d\\d:\\d\\d [+-]\\d{4}$"_s};
    EXPECT_TRUE(datePattern.match(QString::fromLatin1(message.left(dateEnd))).hasMatch()) << message.left(dateEnd).toStdString();
    // The 2 steps over the CRLF that ends the Date field.
    EXPECT_EQ(message.mid(dateEnd + 2), expectedRest);
}

// A subject that fits Latin-1 goes out as it is, while a "=?", a line break or a wider character
// turns the whole subject into one encoded word. Line feeds in the body gain a carriage return
// before encoding: "a\nb" becomes four bytes and so eight base64 characters.
INSTANTIATE_TEST_SUITE_P(Messages, SmtpCompositionTest, ::testing::Values(
    CompositionCase {"PlainSubject", u"Test email"_s, u"a\nb"_s, "Subject: Test email\r\n", {"YQ0KYg=="}},
    CompositionCase {"EmptySubjectAndBody", u""_s, u""_s, "Subject: \r\n", {}},
    // Folded in front of the space that follows the piece which took the line past 78 bytes.
    CompositionCase {"LongSubjectFolded", longPlainSubject(), u"x\r\n"_s
        , "Subject: word000001 word000002 word000003 word000004 word000005 word000006 word000007\r\n"
          " word000008 word000009 word000010\r\n", {"eA0NCg=="}},
    CompositionCase {"Latin1SubjectAsItIs", u"Caf\u00e9 cr\u00e8me"_s, u"b"_s, "Subject: Caf\xe9 cr\xe8me\r\n", {"Yg=="}},
    CompositionCase {"EncodedWordMarkerEncoded", u"a =?b"_s, u"b"_s, "Subject: =?utf-8?b?YSA9P2I=?=\r\n", {"Yg=="}},
    CompositionCase {"WideCharacterEncoded", u"Torrent \u2713"_s, u"b"_s, "Subject: =?utf-8?b?VG9ycmVudCDinJM=?=\r\n", {"Yg=="}},
    // A line break cannot smuggle in a header of its own.
    CompositionCase {"LineBreakEncoded", u"Injected\r\nBcc: x@example.org"_s, u"b"_s
        , "Subject: =?utf-8?b?SW5qZWN0ZWQNCkJjYzogeEBleGFtcGxlLm9yZw==?=\r\n", {"Yg=="}},
    // 75 bytes make 100 base64 characters: a line of 78 and one of 22.
    CompositionCase {"BodyInLinesOf78", u"s"_s, QString(75, u'z')
        , "Subject: s\r\n", {QByteArray(75, 'z').toBase64().left(78), QByteArray(75, 'z').toBase64().mid(78)}}
), [](const ::testing::TestParamInfo<CompositionCase> &info) { return std::string(info.param.name); });

// --- The dialogue ---

TEST_F(SmtpTest, GreetingOverSeveralLinesInPiecesGetsOneEhlo)
{
    ScriptedSmtpServer server;
    ASSERT_TRUE(server.listenOn());
    // The cuts fall inside the first line and between a CR and its LF, so the client has to
    // collect bytes until a line is complete. Only "220 " with a space ends the greeting; an EHLO
    // after each "220-" would show up as additional lines.
    server.setGreeting({"220-smtp.test", " says hello\r\n220-and more\r", "\n220 ready\r\n"});
    // The same for the EHLO reply, whose second line arrives without its line end at first.
    server.setScript(QList<Reply> {{"250-smtp.test\r\n250-SIZE 1000", "\r\n250 8BITMIME\r\n"}} + transactionReplies());
    useServer(server.serverPort(), false);

    const QPointer<Net::Smtp> smtp = send();
    ASSERT_TRUE(waitForEnd(smtp));
    EXPECT_EQ(server.lines(), QList<QByteArray> {ehloLine()} + transactionLines());
    EXPECT_TRUE(warnings().isEmpty());
}

// HELO brings no list of extensions, so the client has no mechanism to pick. It must then send the
// mail without authentication and without a warning, although a login is configured.
TEST_F(SmtpTest, RefusedEhloFallsBackToHeloAndSkipsAuthentication)
{
    ScriptedSmtpServer server;
    ASSERT_TRUE(server.listenOn());
    server.setGreeting(GREETING);
    // A rejection over two lines is answered once, after its last line.
    server.setScript(QList<Reply> {{"502-not here\r\n", "502 really not\r\n"}, {"250 hello\r\n"}} + transactionReplies());
    useServer(server.serverPort(), false, u"user"_s, u"secret"_s);

    const QPointer<Net::Smtp> smtp = send();
    ASSERT_TRUE(waitForEnd(smtp));
    EXPECT_EQ(server.lines(), QList<QByteArray>({ehloLine(), heloLine()}) + transactionLines());
    EXPECT_TRUE(warnings().isEmpty());
}

TEST_F(SmtpTest, RepliesBatchedInOneReadAreTakenInOrder)
{
    ScriptedSmtpServer server;
    ASSERT_TRUE(server.listenOn());
    server.setGreeting(GREETING);
    // The answer to MAIL FROM already holds the replies to RCPT TO and DATA. The two empty replies
    // keep the script in step: lines three and four get nothing, then "250 queued" answers the "."
    // and "221 bye" answers QUIT. A client that handled one reply per read would wait forever for
    // the second.
    server.setScript({{"250 smtp.test\r\n"}, {"250 sender ok\r\n250 recipient ok\r\n354 go ahead\r\n"}, {}, {}
        , {"250 queued\r\n"}, {"221 bye\r\n"}});
    useServer(server.serverPort(), false);

    const QPointer<Net::Smtp> smtp = send(u"s"_s, u"a\nb"_s);
    ASSERT_TRUE(waitForEnd(smtp));
    EXPECT_EQ(server.lines(), QList<QByteArray> {ehloLine()} + transactionLines());
    // The blank line ends the header, then come the body's only line and the line break in front
    // of the end marker.
    EXPECT_TRUE(server.message().endsWith("\r\n\r\nYQ0KYg==\r\n\r\n"));
}

TEST_F(SmtpTest, RejectedRecipientGetsNoQuitAndTheNextLineClosesTheConnection)
{
    ScriptedSmtpServer server;
    ASSERT_TRUE(server.listenOn());
    server.setGreeting(GREETING);
    // The rejection and "250 anything" are separate chunks. The second must not be taken as a
    // success: after a failure, the next line of whatever kind makes the client close. The test
    // never drops the client, so its end has to come from there.
    server.setScript({{"250 smtp.test\r\n"}, {"250 sender ok\r\n"}, {"550 no such user\r\n", "250 anything\r\n"}});
    useServer(server.serverPort(), false);

    // A list of recipients is one address to the client.
    const QString recipients = u"a@example.org, b@example.org"_s;
    const QPointer<Net::Smtp> smtp = send(u"s"_s, u"b"_s, FROM, recipients);
    ASSERT_TRUE(waitForEnd(smtp));
    EXPECT_EQ(server.lines(), QList<QByteArray>({ehloLine(), "mail from:<" + FROM.toLatin1() + ">", "rcpt to:<a@example.org, b@example.org>"}));
    EXPECT_EQ(warnings(), QList<QByteArray> {warningText(u"<Rcpt to> was rejected by server, msg: 550 no such user"_s)});
    // The server learns of the close through its own socket events, possibly after the client
    // object is gone, hence the wait.
    EXPECT_TRUE(TestUtils::waitFor([&server] { return !server.isClientConnected(); }));
}

// --- Reply lines past the cap ---

struct ReplyLineCase
{
    const char *name;
    Reply greeting;
    QList<Reply> script;
    QList<QByteArray> lines;  // what the server receives
    // True expects the warning about the length; false expects a complete delivery and no warning.
    bool refused;
};

class SmtpReplyLineTest : public SmtpTest, public ::testing::WithParamInterface<ReplyLineCase>
{
};

TEST_P(SmtpReplyLineTest, OverlongLineEndsTheClient)
{
    const ReplyLineCase &param = GetParam();
    ScriptedSmtpServer server;
    ASSERT_TRUE(server.listenOn());
    server.setGreeting(param.greeting);
    server.setScript(param.script);
    useServer(server.serverPort(), false);

    // The server never drops the client here: only the client's own end ends it.
    const QPointer<Net::Smtp> smtp = send();
    ASSERT_TRUE(waitForEnd(smtp));
    EXPECT_EQ(server.lines(), param.lines);
    // The limit is spelled out as 4096 here, while the cases are built from MAX_REPLY_LINE_LENGTH.
    // Changing the constant means changing this text too.
    const QList<QByteArray> expectedWarnings = param.refused
        ? QList<QByteArray> {warningText(u"The SMTP server sent a reply line longer than 4096 bytes"_s)}
        : QList<QByteArray> {};
    EXPECT_EQ(warnings(), expectedWarnings);
    EXPECT_TRUE(TestUtils::waitFor([&server] { return !server.isClientConnected(); }));
}

// The limit counts the reply code but not the CRLF: "220 " and 4092 characters make 4096 and pass,
// while 4093 make 4097 and fail. In NoLineEnd 16 MiB follow without a line end, so the client has
// to give up on the bytes it has buffered and cannot wait for the line to finish.
INSTANTIATE_TEST_SUITE_P(Lengths, SmtpReplyLineTest, ::testing::Values(
    ReplyLineCase {"AtTheCap", {"220 " + QByteArray(Net::Smtp::MAX_REPLY_LINE_LENGTH - 4, 'x') + "\r\n"}
        , QList<Reply> {{"250-smtp.test\r\n250 " + QByteArray(Net::Smtp::MAX_REPLY_LINE_LENGTH - 4, 'y') + "\r\n"}} + transactionReplies()
        , QList<QByteArray> {ehloLine()} + transactionLines(), false},
    ReplyLineCase {"OneByteOver", {"220 " + QByteArray(Net::Smtp::MAX_REPLY_LINE_LENGTH - 3, 'x') + "\r\n"}, {}, {}, true},
    ReplyLineCase {"OverInAnExtension", GREETING
        , {{"250-smtp.test\r\n250-" + QByteArray(Net::Smtp::MAX_REPLY_LINE_LENGTH, 'y') + "\r\n250 8BITMIME\r\n"}}
        , {ehloLine()}, true},
    ReplyLineCase {"NoLineEnd", {"220 ", QByteArray(Net::Smtp::MAX_REPLY_LINE_LENGTH, 'x'), QByteArray(16 << 20, 'x')}, {}, {}, true}
), [](const ::testing::TestParamInfo<ReplyLineCase> &info) { return std::string(info.param.name); });

struct FailureCase
{
    const char *name;
    Reply greeting;
    QList<Reply> script;
    // A count of 4, for example, means ehlo, mail from, rcpt to and data. The line that was
    // refused is included.
    qsizetype linesSent;  // of ehlo, then the transaction's lines
    QString reason;
    // Kept apart from linesSent because HELO is not part of the normal sequence: HeloAfterEhlo has
    // a count of 1 and gets the HELO line appended.
    bool helo = false;    // helo follows ehlo
};

class SmtpFailureTest : public SmtpTest, public ::testing::WithParamInterface<FailureCase>
{
};

TEST_P(SmtpFailureTest, FailureIsLoggedAndNothingMoreIsSent)
{
    const FailureCase &param = GetParam();
    ScriptedSmtpServer server;
    ASSERT_TRUE(server.listenOn());
    server.setGreeting(param.greeting);
    server.setScript(param.script);
    useServer(server.serverPort(), false);

    const QPointer<Net::Smtp> smtp = send();
    // The refusal has to be handled before the connection goes away. Were the client dropped
    // first, it could log the lost connection instead of the server's reply.
    ASSERT_TRUE(TestUtils::waitFor([] { return !warnings().isEmpty(); }));
    // After a failure the client waits for the server's next line or its close.
    server.dropClient();
    ASSERT_TRUE(waitForEnd(smtp));
    // Exactly one warning: the close that follows a failure must not add a second.
    EXPECT_EQ(warnings(), QList<QByteArray> {warningText(param.reason)});
    QList<QByteArray> expectedLines = (QList<QByteArray> {ehloLine()} + transactionLines()).first(param.linesSent);
    if (param.helo)
        expectedLines.append(heloLine());
    EXPECT_EQ(server.lines(), expectedLines);
}

// The EHLO and HELO failures quote the reply without its code ("501 go away" gives "go away"),
// while the others quote the whole line. In ExtensionLine the error comes after an accepted first
// line, so no HELO is tried and one line is all that is sent.
INSTANTIATE_TEST_SUITE_P(Replies, SmtpFailureTest, ::testing::Values(
    FailureCase {"Greeting", {"554 no service here\r\n"}, {}, 0, u"Connection failed, unrecognized reply: 554 no service here"_s},
    FailureCase {"HeloAfterEhlo", GREETING, {{"500 what\r\n"}, {"501 go away\r\n"}}, 1, u"Both EHLO and HELO failed, msg: go away"_s, true},
    FailureCase {"ExtensionLine", GREETING, {{"250-smtp.test\r\n550 broken\r\n"}}, 1, u"Both EHLO and HELO failed, msg: broken"_s},
    FailureCase {"MailFrom", GREETING, {{"250 smtp.test\r\n"}, {"553 bad sender\r\n"}}, 2
        , u"<mail from> was rejected by server, msg: 553 bad sender"_s},
    FailureCase {"Data", GREETING, {{"250 smtp.test\r\n"}, {"250 ok\r\n"}, {"250 ok\r\n"}, {"554 no data\r\n"}}, 4
        , u"<data> was rejected by server, msg: 554 no data"_s},
    FailureCase {"Message", GREETING, {{"250 smtp.test\r\n"}, {"250 ok\r\n"}, {"250 ok\r\n"}, {"354 go\r\n"}, {"552 too big\r\n"}}, 5
        , u"Message was rejected by the server, error: 552 too big"_s}
), [](const ::testing::TestParamInfo<FailureCase> &info) { return std::string(info.param.name); });

// --- Authentication ---

struct AuthCase
{
    const char *name;
    bool tls;
    QByteArray authLine;       // an EHLO extension line
    QString password;
    QList<Reply> authReplies;  // the server's part of the exchange
    // What the client sends between EHLO and MAIL FROM, compared literally.
    QList<QByteArray> authLines;
    QString warning;           // empty: none
    // A warning does not rule out delivery: where the client skips authentication it still sends
    // the mail. False means that it stops, and the server has to drop it.
    bool delivered = true;
};

class SmtpAuthTest : public SmtpTest, public ::testing::WithParamInterface<AuthCase>
{
};

TEST_P(SmtpAuthTest, MechanismAndExchange)
{
    const AuthCase &param = GetParam();
    // trustedTls() runs only for TLS cases and does so before send(), so the client finds the
    // certificate trusted.
    ScriptedSmtpServer server {(param.tls ? serverConfiguration(trustedTls()) : QSslConfiguration()), param.tls};
    ASSERT_TRUE(server.listenOn());
    server.setGreeting(GREETING);
    // The case's line sits between two others and so has to bring its own "250-"; the SIZE line
    // with a space ends the reply. The replies of the transaction follow the authentication
    // directly, and a surplus or missing authentication reply would shift them all.
    server.setScript(QList<Reply> {{"250-smtp.test\r\n" + param.authLine + "\r\n250 SIZE 1000\r\n"}}
        + param.authReplies + (param.delivered ? transactionReplies() : QList<Reply> {}));
    useServer(server.serverPort(), param.tls, CRAM_USER, param.password);

    const QPointer<Net::Smtp> smtp = send();
    if (!param.delivered)
    {
        // The client waits for the server after a failure, so the drop is what ends it, and only
        // once the warning is there.
        ASSERT_TRUE(TestUtils::waitFor([] { return !warnings().isEmpty(); }));
        server.dropClient();
    }
    ASSERT_TRUE(waitForEnd(smtp));
    EXPECT_EQ(server.lines(), QList<QByteArray> {ehloLine()} + param.authLines
        + (param.delivered ? transactionLines() : QList<QByteArray> {}));
    EXPECT_EQ(warnings(), (param.warning.isEmpty() ? QList<QByteArray> {} : QList<QByteArray> {warningText(param.warning)}));

    // Neither the password nor what encodes it ever reaches the log.
    QList<QByteArray> secrets {CRAM_PASSWORD.toUtf8()};
    // Lines that do not start with "auth " answer a challenge and count as secret as a whole, the
    // user name of LOGIN included. An "auth" line is secret only in its third word: "auth PLAIN x"
    // yields x, while "auth LOGIN" has two words and yields nothing.
    for (const QByteArray &line : param.authLines)
    {
        if (!line.startsWith("auth "))
            secrets.append(line);
        else if (const QList<QByteArray> words = line.split(' '); words.size() > 2)
            secrets.append(words[2]);
    }
    for (const QByteArray &message : logged())
    {
        for (const QByteArray &secret : std::as_const(secrets))
            EXPECT_FALSE(message.contains(secret)) << message.toStdString();
    }
}

// The order of preference is CRAM-MD5, PLAIN, LOGIN, wherever the server lists them. CRAM-MD5 may
// be used on a clear connection since it sends a digest in place of the password; the other two
// may not. The double space in the XOAUTH2 case checks that an empty entry is left out of the
// warning.
INSTANTIATE_TEST_SUITE_P(Mechanisms, SmtpAuthTest, ::testing::Values(
    AuthCase {"PlainPreferredToLogin", true, "250-AUTH LOGIN PLAIN", CRAM_PASSWORD, {{"235 ok\r\n"}}
        , {"auth PLAIN AHRpbQB0YW5zdGFhZnRhbnN0YWFm"}, {}},
    AuthCase {"LoginInThreeSteps", true, "250-AUTH LOGIN", CRAM_PASSWORD
        , {{"334 VXNlcm5hbWU6\r\n"}, {"334 UGFzc3dvcmQ6\r\n"}, {"235 ok\r\n"}}
        , {"auth LOGIN", "dGlt", "dGFuc3RhYWZ0YW5zdGFhZg=="}, {}},
    // The list is compared in upper case; CRAM-MD5 comes first.
    AuthCase {"CramMd5FirstWhateverTheCase", true, "250-AUTH login plain cram-md5", CRAM_PASSWORD
        , {{"334 " + CRAM_CHALLENGE + "\r\n"}, {"235 ok\r\n"}}, {"auth CRAM-MD5", CRAM_RESPONSE}, {}},
    AuthCase {"CramMd5OverAClearConnection", false, "250-AUTH PLAIN CRAM-MD5", CRAM_PASSWORD
        , {{"334 " + CRAM_CHALLENGE + "\r\n"}, {"235 ok\r\n"}}, {"auth CRAM-MD5", CRAM_RESPONSE}, {}},
    AuthCase {"NoPlainOrLoginOverAClearConnection", false, "250-AUTH PLAIN LOGIN", CRAM_PASSWORD, {}, {}
        , u"Refusing to send credentials over an unencrypted connection"_s},
    // "AUTH=LOGIN" is an extension of its own name, not AUTH.
    AuthCase {"EqualsFormIsNoAuth", true, "250-AUTH=LOGIN", CRAM_PASSWORD, {}, {}, {}},
    AuthCase {"EmptyPasswordSkipsAuthentication", true, "250-AUTH PLAIN", u""_s, {}, {}, {}},
    AuthCase {"UnsupportedMechanismsAreNamed", true, "250-AUTH XOAUTH2  GSSAPI", CRAM_PASSWORD, {}, {}
        , u"The SMTP server does not seem to support any of the authentications modes we support [CRAM-MD5|PLAIN|LOGIN], skipping authentication, knowing it is likely to fail... Server Auth Modes: XOAUTH2|GSSAPI"_s},
    AuthCase {"RejectedCredentials", true, "250-AUTH PLAIN", CRAM_PASSWORD, {{"535 5.7.8 bad credentials\r\n"}}
        , {"auth PLAIN AHRpbQB0YW5zdGFhZnRhbnN0YWFm"}, u"Authentication failed, msg: 535 5.7.8 bad credentials"_s, false}
), [](const ::testing::TestParamInfo<AuthCase> &info) { return std::string(info.param.name); });

// --- TLS ---

TEST_F(SmtpTest, StartTlsUpgradesAClearConnectionAndForgetsTheEarlierExtensions)
{
    // Without the second argument the server starts in the clear and turns to TLS only after its
    // 220 to "starttls".
    ScriptedSmtpServer server {serverConfiguration(trustedTls())};
    ASSERT_TRUE(server.listenOn());
    server.setGreeting(GREETING);
    // Over TLS the server lists STARTTLS again and no AUTH: the client asks
    // neither for TLS twice nor for the AUTH that the clear reply offered.
    server.setScript(QList<Reply> {{"250-smtp.test\r\n250-AUTH PLAIN\r\n250 STARTTLS\r\n"}, {"220 go ahead\r\n"}
        , {"250-smtp.test\r\n250 STARTTLS\r\n"}} + transactionReplies());
    useServer(server.serverPort(), false, CRAM_USER, CRAM_PASSWORD);

    const QPointer<Net::Smtp> smtp = send();
    ASSERT_TRUE(waitForEnd(smtp));
    EXPECT_EQ(server.lines(), QList<QByteArray>({ehloLine(), "starttls", ehloLine()}) + transactionLines());
    // The first EHLO and "starttls" are missing here because they went out before the handshake.
    // That a second EHLO follows proves that the client asks again instead of relying on the clear
    // reply.
    EXPECT_EQ(server.encryptedLines(), QList<QByteArray> {ehloLine()} + transactionLines());
    EXPECT_TRUE(warnings().isEmpty()) << warnings().join('\n').toStdString();
}

TEST_F(SmtpTest, RefusedStartTlsGoesOnInTheClear)
{
    // The 454 leaves the connection usable, so the client goes on from the extensions it already
    // has and sends no second EHLO. AUTH LOGIN is then refused for want of encryption, yet the
    // mail is still delivered without a login.
    ScriptedSmtpServer server;
    ASSERT_TRUE(server.listenOn());
    server.setGreeting(GREETING);
    server.setScript(QList<Reply> {{"250-smtp.test\r\n250-AUTH LOGIN\r\n250 STARTTLS\r\n"}, {"454 TLS not available\r\n"}}
        + transactionReplies());
    useServer(server.serverPort(), false, CRAM_USER, CRAM_PASSWORD);

    const QPointer<Net::Smtp> smtp = send();
    ASSERT_TRUE(waitForEnd(smtp));
    EXPECT_EQ(server.lines(), QList<QByteArray>({ehloLine(), "starttls"}) + transactionLines());
    EXPECT_EQ(warnings(), QList<QByteArray> {warningText(u"Refusing to send credentials over an unencrypted connection"_s)});
}

TEST_F(SmtpTest, ImplicitTlsNeverSendsStartTls)
{
    ScriptedSmtpServer server {serverConfiguration(trustedTls()), true};
    ASSERT_TRUE(server.listenOn());
    server.setGreeting(GREETING);
    // STARTTLS is offered although the connection is already encrypted. A client that took it up
    // would add a line to those compared below and put the script out of step.
    server.setScript(QList<Reply> {{"250-smtp.test\r\n250 STARTTLS\r\n"}} + transactionReplies());
    useServer(server.serverPort(), true);

    const QPointer<Net::Smtp> smtp = send();
    ASSERT_TRUE(waitForEnd(smtp));
    EXPECT_EQ(server.encryptedLines(), QList<QByteArray> {ehloLine()} + transactionLines());
}

class SmtpUntrustedTest : public SmtpTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(SmtpUntrustedTest, UntrustedCertificateIsLoggedAndNothingIsSent)
{
    const bool implicitTls = GetParam();
    // Another certificate is trusted; the server's is not.
    static_cast<void>(trustedTls());
    // Made separately and never added to the default configuration, so the client has a list with
    // a valid certificate for the same address and must still refuse this one.
    const TlsMaterial untrusted = makeCertificate(m_sandbox.path(), u"untrusted"_s);
    ScriptedSmtpServer server {serverConfiguration(untrusted), implicitTls};
    ASSERT_TRUE(server.listenOn());
    server.setGreeting(GREETING);
    // With implicit TLS the handshake fails before the client speaks, so this script is used only
    // by the STARTTLS case.
    server.setScript({{"250-smtp.test\r\n250 STARTTLS\r\n"}, {"220 go ahead\r\n"}});
    useServer(server.serverPort(), implicitTls);

    const QPointer<Net::Smtp> smtp = send();
    ASSERT_TRUE(waitForEnd(smtp));
    ASSERT_FALSE(warnings().isEmpty());
    // The reason is the TLS library's wording, so only the prefix is compared, and the size check
    // below makes sure that some reason follows it.
    EXPECT_TRUE(warnings()[0].startsWith(warningText({}))) << warnings()[0].toStdString();
    EXPECT_GT(warnings()[0].size(), warningText({}).size());
    // Nothing may follow the failed handshake: no EHLO with implicit TLS, and nothing past
    // "starttls" otherwise.
    EXPECT_EQ(server.lines(), (implicitTls ? QList<QByteArray> {} : QList<QByteArray> {ehloLine(), "starttls"}));
}

INSTANTIATE_TEST_SUITE_P(Connections, SmtpUntrustedTest, ::testing::Values(true, false)
    , [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "ImplicitTls" : "StartTls"; });

// --- Where the client connects ---

struct PortCase
{
    const char *name;
    quint16 port;
    bool ssl;
    // Different spellings of the server setting which all have to lead to the same port.
    QStringList serverSettings;
};

class SmtpPortTest : public SmtpTest, public ::testing::WithParamInterface<PortCase>
{
};

// Each case listens on its own fixed port, so that cases running side by side never meet.
TEST_P(SmtpPortTest, ServerSettingChoosesThePort)
{
    const PortCase &param = GetParam();
    ScriptedSmtpServer server {(param.ssl ? serverConfiguration(trustedTls()) : QSslConfiguration()), param.ssl};
    // Ports below 1024 may need special rights on the system, so the error text is printed if
    // listening fails.
    ASSERT_TRUE(server.listenOn(param.port)) << server.errorString().toStdString();
    server.setGreeting(GREETING);
    server.setScript(QList<Reply> {{"250 smtp.test\r\n"}} + transactionReplies());

    int expectedConnections = 0;
    for (const QString &setting : param.serverSettings)
    {
        useServer(setting, param.ssl);
        const QPointer<Net::Smtp> smtp = send();
        ASSERT_TRUE(waitForEnd(smtp)) << setting.toStdString();
        // One server takes all the settings in turn. A setting that led to another port would
        // leave the count behind.
        EXPECT_EQ(server.connectionCount(), ++expectedConnections) << setting.toStdString();
        EXPECT_TRUE(server.lines().contains("QUIT")) << setting.toStdString();
    }
    EXPECT_TRUE(warnings().isEmpty()) << warnings().join('\n').toStdString();
}

// A port that is missing, empty or not a number gives the default: 25 in the clear, 465 with TLS.
// Text after a second colon is ignored, so "x:587" falls back to 465 and "4464:25" uses 4464.
// Larger numbers keep their low 16 bits: 70000 - 65536 = 4464.
INSTANTIATE_TEST_SUITE_P(Settings, SmtpPortTest, ::testing::Values(
    PortCase {"ClearDefault", 25, false, {u"127.0.0.1"_s, u"127.0.0.1:"_s, u"127.0.0.1:smtp"_s}},
    PortCase {"TlsDefault", 465, true, {u"127.0.0.1"_s, u"127.0.0.1:x:587"_s}},
    PortCase {"Low16Bits", 4464, false, {u"127.0.0.1:70000"_s, u"127.0.0.1:4464:25"_s}}
), [](const ::testing::TestParamInfo<PortCase> &info) { return std::string(info.param.name); });

// --- Ends without a mail ---

class SmtpAddressTest : public SmtpTest, public ::testing::WithParamInterface<std::pair<QString, QString>>
{
};

// The server listens although no connection is expected: only then does a count of zero show that
// the client never tried. The client must also delete itself when it refuses at this early point.
TEST_P(SmtpAddressTest, AddressThatCouldBreakTheDialogueIsRefusedBeforeConnecting)
{
    ScriptedSmtpServer server;
    ASSERT_TRUE(server.listenOn());
    useServer(server.serverPort(), false);

    const QPointer<Net::Smtp> smtp = send(u"s"_s, u"b"_s, GetParam().first, GetParam().second);
    ASSERT_TRUE(waitForEnd(smtp));
    EXPECT_EQ(warnings(), QList<QByteArray> {warningText(u"Invalid sender or recipient address"_s)});
    EXPECT_EQ(server.connectionCount(), 0);
}

// CR, LF, NUL and angle brackets are refused in either address. Put into "mail from:<...>", the
// first one would close the bracket and add an RCPT TO line of its own.
INSTANTIATE_TEST_SUITE_P(Addresses, SmtpAddressTest, ::testing::Values(
    std::pair {u"a@example.org>\r\nrcpt to:<b@example.org"_s, TO},
    std::pair {FROM, u"a@example.org\nb"_s},
    std::pair {FROM, u"a@example.org\rb"_s},
    std::pair {(u"a"_s + QChar(0) + u"@example.org"_s), TO},
    std::pair {FROM, u"Name <a@example.org>"_s},
    std::pair {u"a@example.org>"_s, TO}
));

TEST_F(SmtpTest, RefusedConnectionEndsTheClient)
{
    quint16 port = 0;
    {
        // The system picks a free port for the probe, and the end of the block closes it again.
        // What remains is a port number with no listener behind it, at least for the moment.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    useServer(port, false);

    const QPointer<Net::Smtp> smtp = send();
    ASSERT_TRUE(waitForEnd(smtp));
    EXPECT_EQ(warnings(), QList<QByteArray> {warningText(u"Connection refused"_s)});
}

TEST_F(SmtpTest, SilentServerIsDroppedAfterTheReplyTimeout)
{
    ScriptedSmtpServer server;
    ASSERT_TRUE(server.listenOn());
    // No greeting and no script are set: the connection is accepted and then stays silent, so the
    // client's timeout is what ends it.
    useServer(server.serverPort(), false);

    const QPointer<Net::Smtp> smtp = send(u"s"_s, u"b"_s, FROM, TO, 300ms);
    ASSERT_TRUE(waitForEnd(smtp));
    EXPECT_EQ(server.connectionCount(), 1);
    EXPECT_EQ(warnings(), QList<QByteArray> {warningText(u"The SMTP server did not answer in time"_s)});
    EXPECT_TRUE(TestUtils::waitFor([&server] { return !server.isClientConnected(); }));
}

struct HangUpCase
{
    const char *name;
    bool greeting;
    // With 3, the server answers ehlo, mail from and rcpt to, and closes while the client waits
    // for the answer to "data".
    qsizetype replies;  // of the EHLO reply and the transaction's, before the close
    bool tls = false;
    // False only after QUIT: by then the server has accepted the message, and a close is no longer
    // a failure.
    bool warned = true;
};

class SmtpHangUpTest : public SmtpTest, public ::testing::WithParamInterface<HangUpCase>
{
};

// The server closes the connection while the client waits for its next reply.
TEST_P(SmtpHangUpTest, CloseBeforeTheMessageIsAcceptedIsLogged)
{
    const HangUpCase &param = GetParam();
    ScriptedSmtpServer server {(param.tls ? serverConfiguration(trustedTls()) : QSslConfiguration()), param.tls};
    ASSERT_TRUE(server.listenOn());
    if (param.greeting)
        server.setGreeting(GREETING);
    server.setScript((QList<Reply> {{"250 smtp.test\r\n"}} + transactionReplies()).first(param.replies));
    useServer(server.serverPort(), param.tls);

    const QPointer<Net::Smtp> smtp = send();
    // The greeting releases EHLO and each reply releases one more line: with 4 replies the lines
    // are ehlo, mail from, rcpt to, data and ".". Without a greeting the client sends nothing.
    const qsizetype linesSent = param.greeting ? (param.replies + 1) : 0;
    // Waiting for the exact number of lines puts the close at the intended moment. The connection
    // count is needed as well, because zero lines is already true before the client has connected.
    ASSERT_TRUE(TestUtils::waitFor([&] { return (server.connectionCount() == 1) && (server.lines().size() == linesSent); }));
    server.dropClient();
    ASSERT_TRUE(waitForEnd(smtp));

    if (!param.warned)
    {
        EXPECT_TRUE(warnings().isEmpty()) << warnings().join('\n').toStdString();
        return;
    }
    ASSERT_EQ(warnings().size(), 1) << warnings().join('\n').toStdString();
    // Over TLS the wording of the reason is not fixed here, so the prefix is enough.
    if (param.tls)
        EXPECT_TRUE(warnings()[0].startsWith(warningText({}))) << warnings()[0].toStdString();
    else
        EXPECT_EQ(warnings()[0], warningText(u"The remote host closed the connection"_s));
}

INSTANTIATE_TEST_SUITE_P(Moments, SmtpHangUpTest, ::testing::Values(
    HangUpCase {"BeforeTheGreeting", false, 0},
    HangUpCase {"AfterEhlo", true, 0},
    HangUpCase {"AfterMailFrom", true, 1},
    HangUpCase {"AfterRcptTo", true, 2},
    HangUpCase {"AfterData", true, 3},
    HangUpCase {"AfterTheMessage", true, 4},
    HangUpCase {"AfterTheMessageOverTls", true, 4, true},
    HangUpCase {"AfterQuit", true, 5, false, false}
), [](const ::testing::TestParamInfo<HangUpCase> &info) { return std::string(info.param.name); });

TEST_F(SmtpTest, SilenceAfterQuitEndsTheClientQuietly)
{
    ScriptedSmtpServer server;
    ASSERT_TRUE(server.listenOn());
    server.setGreeting(GREETING);
    // Five replies for six lines: QUIT gets none. The same timeout that is reported as an error
    // before the message is accepted must pass without a warning here.
    server.setScript({{"250 smtp.test\r\n"}, {"250 ok\r\n"}, {"250 ok\r\n"}, {"354 go\r\n"}, {"250 queued\r\n"}});
    useServer(server.serverPort(), false);

    // Long enough that no reply of the script misses it on a loaded machine;
    // the silence after QUIT then takes this long.
    const QPointer<Net::Smtp> smtp = send(u"s"_s, u"b"_s, FROM, TO, 5s);
    ASSERT_TRUE(waitForEnd(smtp));
    EXPECT_EQ(server.lines(), QList<QByteArray> {ehloLine()} + transactionLines());
    EXPECT_TRUE(warnings().isEmpty()) << warnings().join('\n').toStdString();
}

// --- A real SMTP server ---

struct RealServerCase
{
    const char *name;
    QString mode;
    QString mechanisms;
    // What the client is given. The server process is always started with CRAM_USER and
    // CRAM_PASSWORD, so a different value here makes the login fail.
    QString user;
    QString password;
    bool ssl;
    QString mechanismUsed;  // empty: no authentication
    // False also means that the login must have failed, since the success flag of the
    // authentication event is compared with it.
    bool delivered;
    QString warning;
};

class SmtpRealServerTest : public SmtpTest, public ::testing::WithParamInterface<RealServerCase>
{
};

TEST_P(SmtpRealServerTest, Delivery)
{
    const RealServerCase &param = GetParam();
    // Fetched in the clear modes too, because the process is started with both file paths whatever
    // its mode.
    const TlsMaterial &tls = trustedTls();
    SmtpdProcess smtpd {{u"--mode"_s, param.mode, u"--cert"_s, tls.certificatePath, u"--key"_s, tls.keyPath
        , u"--mechanisms"_s, param.mechanisms, u"--user"_s, CRAM_USER, u"--password"_s, CRAM_PASSWORD}};
    ASSERT_TRUE(smtpd.isReady()) << smtpd.errorOutput().toStdString();
    useServer(smtpd.port(), param.ssl, param.user, param.password);

    const QString subject = u"Torrent \"caf\u00e9 \u2713\" has finished downloading"_s;
    const QString body = u"Line one\nLine two \u2713\n"_s;
    // After a failure the client waits for the server, which stays silent;
    // the replies before it must still come in time on a loaded machine.
    const QPointer<Net::Smtp> smtp = send(subject, body, FROM, TO, (param.delivered ? Net::Smtp::DEFAULT_REPLY_TIMEOUT : 10s));
    ASSERT_TRUE(waitForEnd(smtp)) << smtpd.errorOutput().toStdString();

    EXPECT_EQ(warnings(), (param.warning.isEmpty() ? QList<QByteArray> {} : QList<QByteArray> {warningText(param.warning)}));
    const QList<QJsonObject> auths = smtpd.events(u"auth"_s);
    // One attempt at most: a rejected login must not be followed by another mechanism.
    ASSERT_EQ(auths.size(), (param.mechanismUsed.isEmpty() ? 0 : 1));
    if (!auths.isEmpty())
    {
        EXPECT_EQ(auths[0].value(u"mechanism"_s).toString(), param.mechanismUsed);
        EXPECT_EQ(auths[0].value(u"success"_s).toBool(), param.delivered);
        if (param.mechanismUsed == u"CRAM-MD5")
        {
            // The digest depends on the challenge as well as the password, so this fixed value
            // holds only while the server process issues the challenge of the RFC example.
            EXPECT_EQ(auths[0].value(u"response"_s).toString(), u"tim b913a602c7eda7a495b4e6e7334d3890"_s);
        }
    }

    const QList<QJsonObject> messages = smtpd.events(u"message"_s);
    ASSERT_EQ(messages.size(), (param.delivered ? 1 : 0));
    if (messages.isEmpty())
        return;
    const QJsonObject &message = messages[0];
    EXPECT_EQ(message.value(u"mail_from"_s).toString(), FROM);
    EXPECT_EQ(message.value(u"rcpt_tos"_s).toArray(), QJsonArray {TO});
    // Both "starttls" and "tls" have to end up encrypted, which shows that the upgrade took place
    // before the message was sent.
    EXPECT_EQ(message.value(u"tls"_s).toBool(), (param.mode != u"plain"));
    EXPECT_EQ(message.value(u"authenticated"_s).toBool(), !param.mechanismUsed.isEmpty());
    // The message travels inside the event as base64, so its exact bytes, CRLFs included, can be
    // examined.
    const QByteArray content = QByteArray::fromBase64(message.value(u"content"_s).toString().toLatin1());
    const qsizetype headerEnd = content.indexOf("\r\n\r\n");
    // The check mark lies outside Latin-1, so the whole subject has to arrive as one encoded word.
    // The CRLF on both sides makes sure that the field is neither folded nor part of another one.
    EXPECT_TRUE(content.left(headerEnd).contains(QByteArray("\r\nSubject: =?utf-8?b?" + subject.toUtf8().toBase64() + "?=\r\n")));
    // The 4 skips the blank line after the header. QByteArray::fromBase64() passes over the line
    // breaks between the base64 lines, and the line feeds of the body come back as CRLF.
    EXPECT_EQ(QByteArray::fromBase64(content.mid(headerEnd + 4)), u"Line one\r\nLine two \u2713\r\n"_s.toUtf8());
}

// In ClearRefusesPlain no login is attempted and the mail still arrives, with a warning in the
// log. WrongPassword is the opposite: one attempt is recorded, and no message.
INSTANTIATE_TEST_SUITE_P(Aiosmtpd, SmtpRealServerTest, ::testing::Values(
    RealServerCase {"Clear", u"plain"_s, u""_s, u""_s, u""_s, false, u""_s, true, {}},
    RealServerCase {"StartTlsWithPlain", u"starttls"_s, u"PLAIN,LOGIN"_s, CRAM_USER, CRAM_PASSWORD, false, u"PLAIN"_s, true, {}},
    RealServerCase {"ImplicitTlsWithLogin", u"tls"_s, u"LOGIN"_s, CRAM_USER, CRAM_PASSWORD, true, u"LOGIN"_s, true, {}},
    RealServerCase {"ClearWithCramMd5", u"plain"_s, u"CRAM-MD5,PLAIN,LOGIN"_s, CRAM_USER, CRAM_PASSWORD, false, u"CRAM-MD5"_s, true, {}},
    RealServerCase {"ClearRefusesPlain", u"plain"_s, u"PLAIN,LOGIN"_s, CRAM_USER, CRAM_PASSWORD, false, u""_s, true
        , u"Refusing to send credentials over an unencrypted connection"_s},
    RealServerCase {"WrongPassword", u"starttls"_s, u"PLAIN"_s, CRAM_USER, u"wrong"_s, false, u"PLAIN"_s, false
        , u"Authentication failed, msg: 535 5.7.8 Authentication credentials invalid"_s}
), [](const ::testing::TestParamInfo<RealServerCase> &info) { return std::string(info.param.name); });
