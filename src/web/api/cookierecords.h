#pragma once

#include <QJsonArray>
#include <QList>
#include <QNetworkCookie>
#include <QString>

#include "core/expected.h"

// The JSON form of the download cookies: an array of objects with "name",
// "domain", "path", "value" and "expirationDate" (seconds since the epoch,
// -1 for a cookie without expiry).
namespace CookieRecords
{
    QJsonArray toJson(const QList<QNetworkCookie> &cookies);

    // The cookies of a JSON array text (blanks around it allowed), or the
    // reason it is refused, which may be empty.
    nonstd::expected<QList<QNetworkCookie>, QString> fromJson(const QString &text);
}
