// Feeds the input, as UTF-8 text, to the parser of the "setCookies" parameter.
// Accepted input must be a JSON array with one cookie per element, and the
// cookies must come back unchanged through the form that "cookies" sends
// (names, domains, paths and expiry always; values when they are ASCII, the
// only bytes a cookie value may hold).

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QString>
#include <QtGlobal>

#include "web/api/cookierecords.h"

namespace
{
    bool isAscii(const QByteArray &bytes)
    {
        for (const char c : bytes)
        {
            if (static_cast<unsigned char>(c) > 0x7F)
                return false;
        }
        return true;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, const size_t size)
{
    static const bool silenced = []
    {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
        return true;
    }();
    Q_UNUSED(silenced);

    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const auto cookies = CookieRecords::fromJson(text);
    if (!cookies)
        return 0;

    const QJsonDocument document = QJsonDocument::fromJson(text.trimmed().toUtf8());
    if (!document.isArray() || (document.array().size() != cookies->size()))
        std::abort();

    const QJsonArray sent = CookieRecords::toJson(cookies.value());
    const auto again = CookieRecords::fromJson(QString::fromUtf8(QJsonDocument(sent).toJson()));
    if (!again || (again->size() != cookies->size()))
        std::abort();
    for (qsizetype i = 0; i < cookies->size(); ++i)
    {
        const QNetworkCookie &before = cookies->at(i);
        const QNetworkCookie &after = again->at(i);
        if ((before.name() != after.name()) || (before.domain() != after.domain()) || (before.path() != after.path())
            || (before.isSessionCookie() != after.isSessionCookie())
            || (!before.isSessionCookie() && (before.expirationDate() != after.expirationDate())))
        {
            std::abort();
        }
        if (isAscii(before.value()) && (before.value() != after.value()))
            std::abort();
    }
    return 0;
}
