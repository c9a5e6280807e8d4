/*
 * Converts the options for adding a torrent to a flat JSON object and back. Both directions use
 * the same key constants, so the reader finds what the writer stored. Parsing starts from a
 * default AddTorrentParams and fills in the fields that have a key; the others keep their
 * defaults. Plain fields are always written, while optional ones are written only when set, so
 * that an unset optional is still unset after a round trip.
 */
#include "addtorrentparams.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QSslCertificate>
#include <QSslKey>

#include "core/enum.h"
#include "core/sslkey.h"
#include "core/tag.h"
#include "torrent/torrentoperatingmode.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    // These strings are the stored format: after renaming one, a value saved under the old key
    // reads as missing and falls back to its default.
    const QString PARAM_CATEGORY = u"category"_s;
    const QString PARAM_TAGS = u"tags"_s;
    const QString PARAM_SAVEPATH = u"save_path"_s;
    const QString PARAM_USEDOWNLOADPATH = u"use_download_path"_s;
    const QString PARAM_DOWNLOADPATH = u"download_path"_s;
    const QString PARAM_OPERATINGMODE = u"operating_mode"_s;
    const QString PARAM_QUEUETOP = u"add_to_top_of_queue"_s;
    const QString PARAM_STOPPED = u"stopped"_s;
    const QString PARAM_STOPCONDITION = u"stop_condition"_s;
    const QString PARAM_SKIPCHECKING = u"skip_checking"_s;
    const QString PARAM_CONTENTLAYOUT = u"content_layout"_s;
    const QString PARAM_AUTOTMM = u"use_auto_tmm"_s;
    const QString PARAM_UPLOADLIMIT = u"upload_limit"_s;
    const QString PARAM_DOWNLOADLIMIT = u"download_limit"_s;
    const QString PARAM_SEEDINGTIMELIMIT = u"seeding_time_limit"_s;
    const QString PARAM_INACTIVESEEDINGTIMELIMIT = u"inactive_seeding_time_limit"_s;
    const QString PARAM_RATIOLIMIT = u"ratio_limit"_s;
    const QString PARAM_SHARELIMITACTION = u"share_limit_action"_s;
    const QString PARAM_SSL_CERTIFICATE = u"ssl_certificate"_s;
    const QString PARAM_SSL_PRIVATEKEY = u"ssl_private_key"_s;
    const QString PARAM_SSL_DHPARAMS = u"ssl_dh_params"_s;

    // A missing or non-array value arrives here as an empty array and gives an empty set. An
    // element that is not a string becomes a Tag made from an empty string.
    TagSet parseTagSet(const QJsonArray &jsonArr)
    {
        TagSet tags;
        for (const QJsonValue &jsonVal : jsonArr)
            tags.insert(Tag(jsonVal.toString()));
        return tags;
    }

    QJsonArray serializeTagSet(const TagSet &tags)
    {
        QJsonArray arr;
        for (const Tag &tag : tags)
            arr.append(tag.toString());
        return arr;
    }

    // Missing and null both mean unset. A value of another type, such as the text "true", still
    // counts as set, and toBool() turns it into false.
    std::optional<bool> getOptionalBool(const QJsonObject &jsonObj, const QString &key)
    {
        const QJsonValue jsonVal = jsonObj.value(key);
        if (jsonVal.isUndefined() || jsonVal.isNull())
            return std::nullopt;
        return jsonVal.toBool();
    }

    // Any value other than null gives a set optional. Enum {}, the enum's zero value, goes along
    // as the second argument of fromKeyName.
    template <typename Enum>
    std::optional<Enum> getOptionalEnum(const QJsonObject &jsonObj, const QString &key)
    {
        const QJsonValue jsonVal = jsonObj.value(key);
        if (jsonVal.isUndefined() || jsonVal.isNull())
            return std::nullopt;
        return Utils::Enum::fromKeyName(jsonVal.toString(), Enum {});
    }

    // Writes no key at all for an unset value, which getOptionalEnum() reads back as unset.
    template <typename Enum>
    void setOptionalEnum(QJsonObject &jsonObj, const QString &key, const std::optional<Enum> &value)
    {
        if (value)
            jsonObj[key] = Utils::Enum::toKeyName(*value);
    }

    void setOptionalBool(QJsonObject &jsonObj, const QString &key, const std::optional<bool> &value)
    {
        if (value)
            jsonObj[key] = *value;
    }
}

BitTorrent::AddTorrentParams BitTorrent::parseAddTorrentParams(const QJsonObject &jsonObj)
{
    // The mode is stored by name but kept as a flag: only a name that resolves to Forced sets it.
    const bool forced = Utils::Enum::fromKeyName(jsonObj.value(PARAM_OPERATINGMODE).toString(), TorrentOperatingMode::AutoManaged)
        == TorrentOperatingMode::Forced;

    AddTorrentParams params;
    params.category = jsonObj.value(PARAM_CATEGORY).toString();
    params.tags = parseTagSet(jsonObj.value(PARAM_TAGS).toArray());
    params.savePath = Path(jsonObj.value(PARAM_SAVEPATH).toString());
    params.useDownloadPath = getOptionalBool(jsonObj, PARAM_USEDOWNLOADPATH);
    params.downloadPath = Path(jsonObj.value(PARAM_DOWNLOADPATH).toString());
    params.addForced = forced;
    params.addToQueueTop = getOptionalBool(jsonObj, PARAM_QUEUETOP);
    params.addStopped = getOptionalBool(jsonObj, PARAM_STOPPED);
    params.stopCondition = getOptionalEnum<Torrent::StopCondition>(jsonObj, PARAM_STOPCONDITION);
    params.skipChecking = jsonObj.value(PARAM_SKIPCHECKING).toBool();
    params.contentLayout = getOptionalEnum<TorrentContentLayout>(jsonObj, PARAM_CONTENTLAYOUT);
    params.useAutoTMM = getOptionalBool(jsonObj, PARAM_AUTOTMM);
    // toInt() returns its argument for a missing key and also for a value that is no whole number:
    // the text "100" gives -1, not 100. Without the argument both cases would give 0.
    params.uploadLimit = jsonObj.value(PARAM_UPLOADLIMIT).toInt(-1);
    params.downloadLimit = jsonObj.value(PARAM_DOWNLOADLIMIT).toInt(-1);
    // The fallbacks here repeat the member defaults of AddTorrentParams and must change with them.
    // A plain 0 would be a limit of zero minutes instead of the session's limit.
    params.seedingTimeLimit = jsonObj.value(PARAM_SEEDINGTIMELIMIT).toInt(-2);
    params.inactiveSeedingTimeLimit = jsonObj.value(PARAM_INACTIVESEEDINGTIMELIMIT).toInt(-2);
    params.ratioLimit = jsonObj.value(PARAM_RATIOLIMIT).toDouble(-2);
    params.shareLimitAction = Utils::Enum::fromKeyName(jsonObj.value(PARAM_SHARELIMITACTION).toString(), ShareLimitAction::Default);
    // The certificate and key are PEM text, which is plain ASCII, so Latin-1 carries it unchanged.
    // Designated initializers must follow the member order of SSLParameters.
    params.sslParameters =
    {
        .certificate = QSslCertificate(jsonObj.value(PARAM_SSL_CERTIFICATE).toString().toLatin1()),
        .privateKey = Utils::SSLKey::load(jsonObj.value(PARAM_SSL_PRIVATEKEY).toString().toLatin1()),
        .dhParams = jsonObj.value(PARAM_SSL_DHPARAMS).toString().toLatin1()
    };
    return params;
}

QJsonObject BitTorrent::serializeAddTorrentParams(const AddTorrentParams &params)
{
    // The reverse of the mapping in parseAddTorrentParams(): the flag has two states, so just
    // these two names are ever written.
    const TorrentOperatingMode operatingMode = params.addForced ? TorrentOperatingMode::Forced : TorrentOperatingMode::AutoManaged;

    // The markers -1 and -2 are written like ordinary numbers, so a stored object spells out even
    // the limits nobody changed.
    QJsonObject jsonObj
    {
        {PARAM_CATEGORY, params.category},
        {PARAM_TAGS, serializeTagSet(params.tags)},
        {PARAM_SAVEPATH, params.savePath.data()},
        {PARAM_DOWNLOADPATH, params.downloadPath.data()},
        {PARAM_OPERATINGMODE, Utils::Enum::toKeyName(operatingMode)},
        {PARAM_SKIPCHECKING, params.skipChecking},
        {PARAM_UPLOADLIMIT, params.uploadLimit},
        {PARAM_DOWNLOADLIMIT, params.downloadLimit},
        {PARAM_SEEDINGTIMELIMIT, params.seedingTimeLimit},
        {PARAM_INACTIVESEEDINGTIMELIMIT, params.inactiveSeedingTimeLimit},
        {PARAM_RATIOLIMIT, params.ratioLimit},
        {PARAM_SHARELIMITACTION, Utils::Enum::toKeyName(params.shareLimitAction)},
        {PARAM_SSL_CERTIFICATE, QString::fromLatin1(params.sslParameters.certificate.toPem())},
        {PARAM_SSL_PRIVATEKEY, QString::fromLatin1(params.sslParameters.privateKey.toPem())},
        {PARAM_SSL_DHPARAMS, QString::fromLatin1(params.sslParameters.dhParams)}
    };

    // These keys are added after the initializer list because each may have to be left out;
    // writing false for an unset optional would take the choice from the session.
    setOptionalBool(jsonObj, PARAM_QUEUETOP, params.addToQueueTop);
    setOptionalBool(jsonObj, PARAM_STOPPED, params.addStopped);
    setOptionalEnum(jsonObj, PARAM_STOPCONDITION, params.stopCondition);
    setOptionalEnum(jsonObj, PARAM_CONTENTLAYOUT, params.contentLayout);
    setOptionalBool(jsonObj, PARAM_AUTOTMM, params.useAutoTMM);
    setOptionalBool(jsonObj, PARAM_USEDOWNLOADPATH, params.useDownloadPath);

    return jsonObj;
}
