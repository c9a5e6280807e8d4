/*
 * Checks that cookies survive the trip into JSON records and back, and which texts are refused.
 * The first test sends a list through toJson, prints it as JSON text and hands that to fromJson.
 * The others give fromJson hand-written text and look at the cookie list or the error text its
 * result holds.
 */
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include "web/api/cookierecords.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    // Without a valid expiry no date is set, and Qt treats a cookie without one as a session
    // cookie.
    QNetworkCookie makeCookie(const QByteArray &name, const QByteArray &value, const QDateTime &expiry = {})
    {
        QNetworkCookie cookie {name, value};
        cookie.setDomain(u"tracker.example"_s);
        cookie.setPath(u"/announce"_s);
        if (expiry.isValid())
            cookie.setExpirationDate(expiry);
        return cookie;
    }

    QString refusal(const QString &text)
    {
        const auto result = CookieRecords::fromJson(text);
        EXPECT_FALSE(result.has_value()) << qPrintable(text);
        // error() may be asked only when there is no value, so an accepted text gives a marker
        // that equals none of the expected messages.
        return result ? u"<accepted>"_s : result.error();
    }
}

TEST(CookieRecordsTest, RecordsRoundTripIncludingSessionCookies)
{
    const QDateTime expiry = QDateTime::fromSecsSinceEpoch(1900000000, Qt::UTC);
    // The third name is raw Latin-1, where E9 is é; its value is UTF-8, C3 A9 for é and E2 82 AC
    // for €. Mixing up the two encodings would change the texts checked below.
    const QList<QNetworkCookie> cookies {makeCookie("uid", "42", expiry), makeCookie("session", "abc")
        , makeCookie("\xE9t\xE9", "caf\xC3\xA9\xE2\x82\xAC")};

    const QJsonArray records = CookieRecords::toJson(cookies);
    ASSERT_EQ(records.size(), 3);
    EXPECT_EQ(records[0].toObject(), (QJsonObject {{u"name"_s, u"uid"_s}, {u"domain"_s, u"tracker.example"_s}
        , {u"path"_s, u"/announce"_s}, {u"value"_s, u"42"_s}, {u"expirationDate"_s, 1900000000}}));
    // A session cookie has no date to give, so -1 stands for it in the record.
    EXPECT_EQ(records[1][u"expirationDate"_s].toInteger(), -1);
    // The name is Latin-1 both ways, the value UTF-8 both ways.
    EXPECT_EQ(records[2][u"name"_s].toString(), u"été"_s);
    EXPECT_EQ(records[2][u"value"_s].toString(), u"café€"_s);

    // What "cookies" gives is what "setCookies" takes back: the session
    // cookie stays one instead of expiring in 1969.
    const auto parsed = CookieRecords::fromJson(QString::fromUtf8(QJsonDocument(records).toJson()));
    ASSERT_TRUE(parsed.has_value());
    ASSERT_EQ(parsed->size(), 3);
    EXPECT_EQ(parsed->at(0).expirationDate().toSecsSinceEpoch(), 1900000000);
    EXPECT_TRUE(parsed->at(1).isSessionCookie());
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(parsed->at(i).name(), cookies[i].name());
        EXPECT_EQ(parsed->at(i).value(), cookies[i].value());
        EXPECT_EQ(parsed->at(i).domain(), cookies[i].domain());
        EXPECT_EQ(parsed->at(i).path(), cookies[i].path());
    }
}

TEST(CookieRecordsTest, MembersAreOptionalAndConverted)
{
    const auto parsed = CookieRecords::fromJson(uR"(  [{}, {"name": "n", "expirationDate": 1.5},
        {"expirationDate": 0}, {"value": "é", "name": "é"}]
        )"_s);
    ASSERT_TRUE(parsed.has_value());
    ASSERT_EQ(parsed->size(), 4);
    EXPECT_TRUE(parsed->at(0).isSessionCookie());
    EXPECT_TRUE(parsed->at(0).name().isEmpty());
    // A number that is not whole counts as 0: the start of the epoch.
    EXPECT_EQ(parsed->at(1).expirationDate().toSecsSinceEpoch(), 0);
    // Zero is a real date here; a missing member, as in the first record, gives a session cookie
    // instead.
    EXPECT_EQ(parsed->at(2).expirationDate().toSecsSinceEpoch(), 0);
    // The name is taken as Latin-1, the value as UTF-8.
    EXPECT_EQ(parsed->at(3).name(), "\xE9"_ba);
    EXPECT_EQ(parsed->at(3).value(), "\xC3\xA9"_ba);

    EXPECT_TRUE(CookieRecords::fromJson(u"[]"_s).value().isEmpty());
}

TEST(CookieRecordsTest, RefusesWhatIsNoArrayOfObjects)
{
    EXPECT_EQ(refusal(u"{\"name\": \"a\"}"_s), u"cookies must be array"_s);
    EXPECT_EQ(refusal(u" {} "_s), u"cookies must be array"_s);
    // One element that is no object refuses the whole list, even after a good one. The message is
    // then empty, so only the missing value tells of the refusal.
    EXPECT_EQ(refusal(u"[{\"name\": \"a\"}, 5]"_s), u""_s);
    EXPECT_EQ(refusal(u"[null]"_s), u""_s);
    // The parser's own words; only their presence is ours to promise.
    EXPECT_FALSE(refusal(u"[{"_s).isEmpty());
    EXPECT_FALSE(refusal(u""_s).isEmpty());
    EXPECT_FALSE(refusal(u"\"text\""_s).isEmpty());
}
