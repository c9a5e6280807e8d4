/*
 * Pins down the JSON form of AddTorrentParams: which keys are written, what unusable input is read
 * as, and which fields survive writing and reading. The tests pass records through
 * serializeAddTorrentParams() and parseAddTorrentParams() and compare the results by equality, so
 * a changed key, default or fallback shows up here. Bad values do not make a read fail; they turn
 * into fallbacks. For optional fields, unset and set to false are different states, and both
 * directions have to keep them apart.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include "core/sslkey.h"
#include "core/tlsfixtures.h"
#include "torrent/addtorrentparams.h"

using namespace Qt::Literals::StringLiterals;
using BitTorrent::AddTorrentParams;

namespace
{
    // Text that is not valid JSON gives an empty object here, not an error, so a typo in a literal
    // shows up as a record of defaults.
    QJsonObject json(const char *text)
    {
        return QJsonDocument::fromJson(text).object();
    }
}

TEST(AddTorrentParamsTest, DefaultRecordWritesTheFifteenAlwaysPresentKeys)
{
    const AddTorrentParams params;
    // The optional keys, such as "stopped" and "content_layout", are absent because a default
    // record leaves them unset.
    const QJsonObject expected = json(R"({
        "category": "", "tags": [], "save_path": "", "download_path": "",
        "operating_mode": "AutoManaged", "skip_checking": false,
        "upload_limit": -1, "download_limit": -1, "seeding_time_limit": -2,
        "inactive_seeding_time_limit": -2, "ratio_limit": -2, "share_limit_action": "Default",
        "ssl_certificate": "", "ssl_private_key": "", "ssl_dh_params": ""})");
    EXPECT_EQ(BitTorrent::serializeAddTorrentParams(params), expected);
    // An empty object and the fully written default record must read back as the same value, so
    // the parser's fallbacks have to match the member defaults.
    EXPECT_EQ(BitTorrent::parseAddTorrentParams({}), params);
    EXPECT_EQ(BitTorrent::parseAddTorrentParams(expected), params);
}

TEST(AddTorrentParamsTest, OptionalFieldsAreWrittenOnlyWhenSet)
{
    AddTorrentParams params;
    // Set to false is not the same as unset: the key must still be written, with the value false.
    params.addStopped = false;
    params.useAutoTMM = true;
    params.contentLayout = BitTorrent::TorrentContentLayout::NoSubfolder;
    params.stopCondition = BitTorrent::Torrent::StopCondition::FilesChecked;
    const QJsonObject obj = BitTorrent::serializeAddTorrentParams(params);
    EXPECT_EQ(obj.value(u"stopped"_s), QJsonValue(false));
    EXPECT_EQ(obj.value(u"use_auto_tmm"_s), QJsonValue(true));
    EXPECT_EQ(obj.value(u"content_layout"_s), QJsonValue(u"NoSubfolder"_s));
    EXPECT_EQ(obj.value(u"stop_condition"_s), QJsonValue(u"FilesChecked"_s));
    EXPECT_FALSE(obj.contains(u"add_to_top_of_queue"_s));
    EXPECT_FALSE(obj.contains(u"use_download_path"_s));
    // The 15 keys of a default record plus the four optional ones set above.
    EXPECT_EQ(obj.size(), 19);
}

TEST(AddTorrentParamsTest, ReadingUnusableValuesGivesTheFallbacks)
{
    const AddTorrentParams params = BitTorrent::parseAddTorrentParams(json(R"({
        "category": 5, "tags": [" b ", "a", "a", 1], "save_path": 3,
        "operating_mode": "forced", "skip_checking": "true",
        "upload_limit": 1.5, "download_limit": "100", "seeding_time_limit": "abc",
        "inactive_seeding_time_limit": 3000000000, "ratio_limit": "1",
        "share_limit_action": "RemoveWithContent",
        "stopped": null, "add_to_top_of_queue": "yes", "use_auto_tmm": false,
        "stop_condition": "Whenever", "content_layout": 2,
        "ssl_certificate": "not a certificate", "ssl_private_key": "not a key"})"));

    EXPECT_TRUE(params.category.isEmpty());
    // " b " is trimmed to "b", the second "a" merges with the first, and the number 1 reads as
    // empty text, which stays in the set as an empty tag.
    EXPECT_EQ(params.tags, (TagSet {Tag(u""_s), Tag(u"a"_s), Tag(u"b"_s)}));
    EXPECT_TRUE(params.savePath.isEmpty());
    EXPECT_FALSE(params.addForced);
    EXPECT_FALSE(params.skipChecking);
    // A fractional number is not rounded and numeric text such as "100" is not converted; both
    // give the default.
    EXPECT_EQ(params.uploadLimit, -1);
    EXPECT_EQ(params.downloadLimit, -1);
    EXPECT_EQ(params.seedingTimeLimit, -2);
    // 3000000000 is above 2147483647, the largest 32-bit int, so it falls back instead of wrapping
    // round.
    EXPECT_EQ(params.inactiveSeedingTimeLimit, -2);
    EXPECT_EQ(params.ratioLimit, -2);
    EXPECT_EQ(params.shareLimitAction, BitTorrent::ShareLimitAction::RemoveWithContent);
    // JSON null counts as unset. A key that is present with an unusable value, such as "yes" for a
    // bool, gives a set optional holding the fallback, as the checks below show.
    EXPECT_EQ(params.addStopped, std::nullopt);
    EXPECT_EQ(params.addToQueueTop, false);
    EXPECT_EQ(params.useAutoTMM, false);
    EXPECT_EQ(params.stopCondition, BitTorrent::Torrent::StopCondition::None);
    EXPECT_EQ(params.contentLayout, BitTorrent::TorrentContentLayout::Original);
    EXPECT_TRUE(params.sslParameters.certificate.isNull());
    EXPECT_TRUE(params.sslParameters.privateKey.isNull());

    // Enum names must match exactly: other letter case or a scope prefix gives Default.
    const std::pair<const char *, BitTorrent::ShareLimitAction> actions[] = {
        {"EnableSuperSeeding", BitTorrent::ShareLimitAction::EnableSuperSeeding},
        {"Stop", BitTorrent::ShareLimitAction::Stop},
        {"stop", BitTorrent::ShareLimitAction::Default},
        {"ShareLimitAction::Stop", BitTorrent::ShareLimitAction::Default},
    };
    for (const auto &[key, action] : actions)
    {
        const QJsonObject obj {{u"share_limit_action"_s, QString::fromLatin1(key)}};
        EXPECT_EQ(BitTorrent::parseAddTorrentParams(obj).shareLimitAction, action) << key;
    }
    // The same key with "forced" was read above as not forced, so this value is case-sensitive
    // too.
    EXPECT_TRUE(BitTorrent::parseAddTorrentParams(json(R"({"operating_mode": "Forced"})")).addForced);
}

TEST(AddTorrentParamsTest, RoundTripKeepsWhatTheJsonFormCarries)
{
    AddTorrentParams params;
    params.name = u"not carried"_s;
    params.category = u"cat/sub"_s;
    params.tags = TagSet {Tag(u"x"_s), Tag(u"Y"_s)};
    params.savePath = Path(u"/save"_s);
    params.useDownloadPath = false;
    params.downloadPath = Path(u"/incomplete"_s);
    params.sequential = true;
    params.firstLastPiecePriority = true;
    params.addForced = true;
    params.addToQueueTop = true;
    params.addStopped = true;
    params.stopCondition = BitTorrent::Torrent::StopCondition::MetadataReceived;
    params.filePaths = PathList {Path(u"a"_s)};
    params.filePriorities = {BitTorrent::DownloadPriority::High};
    params.skipChecking = true;
    params.contentLayout = BitTorrent::TorrentContentLayout::Subfolder;
    params.useAutoTMM = false;
    params.uploadLimit = 1000;
    params.downloadLimit = 2000;
    params.seedingTimeLimit = 60;
    params.inactiveSeedingTimeLimit = -1;
    params.ratioLimit = 1.5;
    params.shareLimitAction = BitTorrent::ShareLimitAction::EnableSuperSeeding;
    // The DH parameters are kept as plain text, so a body that is not real key material still has
    // to come back unchanged.
    params.sslParameters = {
        .certificate = QSslCertificate(QByteArray(TlsFixtures::certificate)),
        .privateKey = Utils::SSLKey::load(TlsFixtures::ecPrivateKey),
        .dhParams = "-----BEGIN DH PARAMETERS-----\nxyz\n-----END DH PARAMETERS-----\n"};
    // If a fixture failed to load, both sides of the final comparison would hold null objects and
    // the test would prove nothing about them.
    ASSERT_FALSE(params.sslParameters.certificate.isNull());
    ASSERT_FALSE(params.sslParameters.privateKey.isNull());

    // Through text too, as the files that hold it are read back.
    const QByteArray text = QJsonDocument(BitTorrent::serializeAddTorrentParams(params)).toJson();
    const AddTorrentParams back = BitTorrent::parseAddTorrentParams(QJsonDocument::fromJson(text).object());

    // These five fields have no key in the JSON form, so they come back with their defaults while
    // the rest must match exactly.
    AddTorrentParams expected = params;
    expected.name.clear();
    expected.sequential = false;
    expected.firstLastPiecePriority = false;
    expected.filePaths.clear();
    expected.filePriorities.clear();
    EXPECT_EQ(back, expected);
}
