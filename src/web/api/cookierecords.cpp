/*
 * Converts download cookies to JSON records and back. Both directions use the same key names and
 * encodings, so a record that was read can be sent back unchanged. Reading a text is all or
 * nothing: it yields the complete list of cookies or an error, not the records before the bad one.
 */
#include "cookierecords.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include "core/datetime.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    const QString KEY_NAME = u"name"_s;
    const QString KEY_DOMAIN = u"domain"_s;
    const QString KEY_PATH = u"path"_s;
    const QString KEY_VALUE = u"value"_s;
    const QString KEY_EXPIRATION_DATE = u"expirationDate"_s;

    // A missing field leaves what a new QNetworkCookie has, so a partial record is accepted. A
    // field that is present but no text reads as an empty text.
    QNetworkCookie cookieFromJson(const QJsonObject &object)
    {
        QNetworkCookie cookie;
        if (const auto it = object.constFind(KEY_NAME); it != object.constEnd())
            cookie.setName(it->toString().toLatin1());
        if (const auto it = object.constFind(KEY_DOMAIN); it != object.constEnd())
            cookie.setDomain(it->toString());
        if (const auto it = object.constFind(KEY_PATH); it != object.constEnd())
            cookie.setPath(it->toString());
        if (const auto it = object.constFind(KEY_VALUE); it != object.constEnd())
            cookie.setValue(it->toString().toUtf8());
        // A value that is no whole number reads as 0, which makes the cookie expire at the start
        // of 1970.
        if (const auto it = object.constFind(KEY_EXPIRATION_DATE); it != object.constEnd())
        {
            // -1 is how a cookie without expiry is sent: taken back as such, it
            // stays a session cookie instead of one that expired in 1969.
            const qint64 expirationDate = it->toInteger();
            if (expirationDate != -1)
                cookie.setExpirationDate(QDateTime::fromSecsSinceEpoch(expirationDate, Qt::UTC));
        }
        return cookie;
    }
}

// The order of the cookies is kept, and an empty list gives an empty array.
QJsonArray CookieRecords::toJson(const QList<QNetworkCookie> &cookies)
{
    QJsonArray result;
    for (const QNetworkCookie &cookie : cookies)
    {
        result.append(QJsonObject {
            {KEY_NAME, QString::fromLatin1(cookie.name())},
            {KEY_DOMAIN, cookie.domain()},
            {KEY_PATH, cookie.path()},
            // The encoding "setCookies" takes the value in: a record read here
            // and sent back stores the very same bytes.
            {KEY_VALUE, QString::fromUtf8(cookie.value())},
            {KEY_EXPIRATION_DATE, Utils::DateTime::toSecsSinceEpoch(cookie.expirationDate())}
        });
    }
    return result;
}

// Checks from the outside in: valid JSON, then an array, then an object for each record. An empty
// array is valid and gives an empty list, while a single object without brackets is refused.
nonstd::expected<QList<QNetworkCookie>, QString> CookieRecords::fromJson(const QString &text)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text.trimmed().toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return nonstd::make_unexpected(parseError.errorString());
    if (!document.isArray())
        return nonstd::make_unexpected(QCoreApplication::translate("AppController", "cookies must be array"));

    const QJsonArray records = document.array();
    QList<QNetworkCookie> cookies;
    cookies.reserve(records.size());
    for (const QJsonValue &record : records)
    {
        // One wrong record drops the cookies gathered so far, so the caller does not store half of
        // a request.
        if (!record.isObject())
            return nonstd::make_unexpected(QString());
        cookies.append(cookieFromJson(record.toObject()));
    }
    return cookies;
}
