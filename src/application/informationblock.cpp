/*
 * Prints the console block about the web interface and builds the address shown in it. After the
 * heading, printInformationBlock() takes one of three paths: an error, a note that the interface
 * is disabled, or the address, followed by the login data if a temporary password was passed in.
 * Text is assembled as QString and encoded only in write().
 */
#include "informationblock.h"

#include <cstdio>

#include <QCoreApplication>

using namespace Qt::Literals::StringLiterals;

namespace
{
    QString tr(const char *text)
    {
        return QCoreApplication::translate("Application", text);
    }

    void write(FILE *stream, const QString &text)
    {
        const QByteArray bytes = text.toLocal8Bit();
        std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    }
}

QString webUIAddress(const bool isHttps, const QHostAddress &hostAddress, const quint16 port)
{
    QString host;
    if (hostAddress.isEqual(QHostAddress::Any, QHostAddress::ConvertUnspecifiedAddress))
        host = u"localhost"_s;
    else if (hostAddress.protocol() == QAbstractSocket::IPv6Protocol)
        host = u'[' + hostAddress.toString() + u']';
    else
        host = hostAddress.toString();

    return u"%1://%2:%3"_s.arg((isHttps ? u"https"_s : u"http"_s), host, QString::number(port));
}

void printInformationBlock(const WebUIStatus &status, const QString &username, const QString &temporaryPassword)
{
    write(stdout, u"\n******** %1 ********\n"_s.arg(tr("Information")));

    // An error wins over the enabled flag, and its text goes to stderr although the heading went
    // to stdout.
    if (status.isErrored)
    {
        write(stderr, status.errorMessage + u'\n'
                + tr("To fix the error, you may need to edit the config file manually.") + u'\n');
        return;
    }

    if (!status.isEnabled)
    {
        write(stdout, tr("The WebUI is disabled! To enable the WebUI, edit the config file manually.") + u'\n');
        return;
    }

    // One write: whoever reads the address also gets the credentials with it.
    QString text = tr("To control Zendrix, access the WebUI at: %1")
            .arg(webUIAddress(status.isHttps, status.hostAddress, status.port)) + u'\n';
    if (!temporaryPassword.isEmpty())
    {
        text += tr("The WebUI administrator username is: %1").arg(username) + u'\n'
                + tr("The WebUI administrator password was not set. A temporary password is provided for this session: %1")
                    .arg(temporaryPassword) + u'\n'
                + tr("You should set your own password in program preferences.") + u'\n';
    }
    write(stdout, text);
}
