/*
 * Compares the trackers JSON that SyncViewBody writes with what QJsonDocument writes for the
 * object from trackersObject(), byte for byte, over maps chosen for length, key order and
 * characters that need escaping.
 */
#include <QJsonDocument>

#include <gtest/gtest.h>

#include "web/api/syncviewbody.h"

using namespace Qt::Literals::StringLiterals;

// The trackers part of a full answer comes out exactly as the JSON document
// writes it, whatever the URLs hold.
TEST(SyncViewBody, WritesTrackersAsTheJsonDocumentDoes)
{
    // Distinct ids of 40 hexadecimal digits: for i = 1 it is 7919, or 1eef after 36 zeros.
    QStringList manyIds;
    for (int i = 0; i < 500; ++i)
        manyIds.append(QString::number(i * 7919, 16).rightJustified(40, u'0'));
    const QString id = u"0123456789abcdef0123456789abcdef01234567"_s;

    const QList<QHash<QString, QStringList>> cases {
        {},
        {{u"http://127.0.0.1:9/announce"_s, manyIds}},
        {{u"udp://b/"_s, {id}}, {u"http://a/"_s, {id}}, {u"HTTP://c/"_s, {id}}, {u"http://a/x"_s, {}}},
        {{u"http://a/?q=\"x\"&b=\\"_s, {id}}, {u"http://a/\t\x01\x1f\x7f/"_s, {id}}, {u"http://a/</script>"_s, {id}}},
        {{u"http://ä.example/é"_s, {id}}, {u"http://a/"_s, {id}}, {u"http://\U0001F600/"_s, {id}}, {u"http://\uFF01/"_s, {id}}},
        {{u"http://a/"_s, {u"not \"an\" id"_s}}},
    };
    for (const QHash<QString, QStringList> &trackers : cases)
    {
        const SyncViewBody body {{}, trackers};
        const QByteArray expected = QJsonDocument(SyncViewBody::trackersObject(trackers)).toJson(QJsonDocument::Compact);
        EXPECT_EQ(body.trackersJson(), expected) << expected.left(200).constData();
    }
}
