/*
 * Defines the fields of a torrent record as one table, each row joining a key with functions that
 * read, convert and compare a single member of TorrentValues. Data flows one way: readAll() runs
 * every row's reader on a live torrent and fills a plain struct, and the other row functions then
 * work on that struct alone, without the torrent. Small templates generate these functions from a
 * member pointer, so a row states only its member, its key and how to read it. Callers reach the
 * rows through table() or, by key, through find().
 */
#include "torrentrecordfield.h"

#include <algorithm>
#include <array>

#include <QDateTime>
#include <QStringList>

#include "torrent/infohash.h"
#include "torrent/torrent.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    using BitTorrent::Torrent;

    // The text itself is what the record stores, so the state is also compared and sorted as text:
    // "downloading" comes before "uploading" by spelling, not by the order of the enum. Clients
    // see these words, so changing one changes the interface. A state without a case of its own
    // gives "unknown".
    QString torrentStateToString(const BitTorrent::TorrentState state)
    {
        using BitTorrent::TorrentState;

        switch (state)
        {
        case TorrentState::ForcedDownloading:
            return u"forcedDL"_s;
        case TorrentState::Downloading:
            return u"downloading"_s;
        case TorrentState::ForcedDownloadingMetadata:
            return u"forcedMetaDL"_s;
        case TorrentState::DownloadingMetadata:
            return u"metaDL"_s;
        case TorrentState::StalledDownloading:
            return u"stalledDL"_s;
        case TorrentState::ForcedUploading:
            return u"forcedUP"_s;
        case TorrentState::Uploading:
            return u"uploading"_s;
        case TorrentState::StalledUploading:
            return u"stalledUP"_s;
        case TorrentState::CheckingResumeData:
            return u"checkingResumeData"_s;
        case TorrentState::QueuedDownloading:
            return u"queuedDL"_s;
        case TorrentState::QueuedUploading:
            return u"queuedUP"_s;
        case TorrentState::CheckingUploading:
            return u"checkingUP"_s;
        case TorrentState::CheckingDownloading:
            return u"checkingDL"_s;
        case TorrentState::StoppedDownloading:
            return u"stoppedDL"_s;
        case TorrentState::StoppedUploading:
            return u"stoppedUP"_s;
        case TorrentState::Moving:
            return u"moving"_s;
        case TorrentState::MissingFiles:
            return u"missingFiles"_s;
        case TorrentState::Error:
            return u"error"_s;
        default:
            return u"unknown"_s;
        }
    }

    // An invalid time, such as the completion time of a torrent that never completed, becomes -1.
    // It stays an ordinary integer and sorts before every time since 1970.
    qint64 secondsSinceEpoch(const QDateTime &dateTime)
    {
        return dateTime.isValid() ? dateTime.toSecsSinceEpoch() : -1;
    }

    // Flattens the set into a single text in the set's own order, so two torrents with equal sets
    // get equal texts and compare as unchanged. An empty set gives an empty text.
    QString joinTags(const TagSet &tags)
    {
        QStringList texts;
        texts.reserve(static_cast<qsizetype>(tags.size()));
        for (const Tag &tag : tags)
            texts.append(tag.toString());
        return texts.join(u", ");
    }

    // Turns a position counted from 0 into a number counted from 1, which frees 0 for "not in the
    // queue": -1 gives 0, 0 gives 1 and 4 gives 5.
    int queueNumber(const int queuePosition)
    {
        return (queuePosition < 0) ? 0 : (queuePosition + 1);
    }

    // Turns an elapsed time into a point in time: with the clock at 1000000 and 40 seconds since
    // the last activity, the result is 999960. While a torrent stays idle, both terms grow
    // together and the result holds nearly still, whereas the elapsed time would differ at every
    // reading. A negative elapsed time means that no activity is known, and the time the torrent
    // was added stands in.
    qlonglong lastActivity(const Torrent &torrent)
    {
        const qlonglong timeSinceActivity = torrent.timeSinceActivity();
        return (timeSinceActivity < 0)
                ? secondsSinceEpoch(torrent.addedTime())
                : (QDateTime::currentSecsSinceEpoch() - timeSinceActivity);
    }

    // How each kind of member is written; integers of any width are JSON integers.
    QJsonValue jsonValue(const QString &value) { return value; }
    QJsonValue jsonValue(const bool value) { return value; }
    QJsonValue jsonValue(const int value) { return value; }
    QJsonValue jsonValue(const qlonglong value) { return value; }
    QJsonValue jsonValue(const double value) { return value; }
    // An empty optional is written as an explicit JSON null, so the key stays in the record and
    // "not known" can be told from false.
    QJsonValue jsonValue(const std::optional<bool> &value) { return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null); }

    // Keeps the member's own type inside the variant, so an int stays an int and a text a QString.
    template <typename T>
    QVariant variantValue(const T &value) { return QVariant::fromValue(value); }
    // Being no template, this overload wins over the one above for an optional. Without it the
    // variant would hold the std::optional object itself, which readers of the variant could not
    // use as a bool; here an empty one becomes an invalid QVariant.
    QVariant variantValue(const std::optional<bool> &value) { return value ? QVariant(*value) : QVariant(); }

    // Needs only operator< of the type and returns -1, 0 or 1. Texts compare by code unit and
    // case, so "Zeta" comes before "alpha".
    template <typename T>
    int threeWay(const T &left, const T &right)
    {
        return (left < right) ? -1 : ((right < left) ? 1 : 0);
    }

    // Orders unknown before false before true. Two empty values are equal; with one empty, that
    // side is the smaller, so empty against false gives -1 and true against empty gives 1.
    int threeWay(const std::optional<bool> &left, const std::optional<bool> &right)
    {
        if (!left || !right)
            return (!left && !right) ? 0 : (!left ? -1 : 1);
        // Both hold a value here, and the plain bools pick the template above, so this does not
        // call itself.
        return threeWay(*left, *right);
    }

    // Read is the type of a lambda without captures, which can be created on the spot. That lets
    // the reader be a plain function pointer with no stored state; a lambda that captures
    // something would not compile here.
    template <auto Member, typename Read>
    void readInto(TorrentValues &values, const Torrent &torrent)
    {
        values.*Member = Read {}(torrent);
    }

    // This and the next three templates choose the matching overload by the member's type. The
    // overloads have to be declared above them: for built-in types and std::optional, a later
    // declaration would not be found when the template is instantiated.
    template <auto Member>
    QJsonValue jsonOf(const TorrentValues &values) { return jsonValue(values.*Member); }

    template <auto Member>
    QVariant variantOf(const TorrentValues &values) { return variantValue(values.*Member); }

    // Compares exactly, for doubles too, so even the smallest step in progress or ratio makes two
    // records differ in that field.
    template <auto Member>
    bool equalOf(const TorrentValues &left, const TorrentValues &right) { return (left.*Member == right.*Member); }

    template <auto Member>
    int compareOf(const TorrentValues &left, const TorrentValues &right) { return threeWay(left.*Member, right.*Member); }

    // Builds one row. Only the member is named at the call; the type of the reader is deduced from
    // the lambda, whose value is not used and so has no parameter name. The order inside the
    // braces must follow the order of the members of TorrentRecordField.
    template <auto Member, typename Read>
    TorrentRecordField field(QString key, Read)
    {
        return {std::move(key), &readInto<Member, Read>, &jsonOf<Member>, &variantOf<Member>, &equalOf<Member>, &compareOf<Member>};
    }

    // The single list of what a record holds; the array's length follows from its rows. A new
    // field needs a member in TorrentValues and a row here, with a key not used before, since
    // find() stops at the first match. Keys may differ from member names, as "private" does for
    // isPrivate. Before the metadata is there, "private" is empty and "total_size" is -1, so that
    // neither passes for a real value. The array is built during static initialization, so static
    // initializers in other source files must not rely on it.
    const std::array FIELDS {
        field<&TorrentValues::hash>(u"hash"_s, [](const Torrent &torrent) { return torrent.id().toString(); }),
        field<&TorrentValues::infohashV1>(u"infohash_v1"_s, [](const Torrent &torrent) { return torrent.infoHash().v1().toString(); }),
        field<&TorrentValues::infohashV2>(u"infohash_v2"_s, [](const Torrent &torrent) { return torrent.infoHash().v2().toString(); }),
        field<&TorrentValues::name>(u"name"_s, [](const Torrent &torrent) { return torrent.name(); }),
        field<&TorrentValues::magnetUri>(u"magnet_uri"_s, [](const Torrent &torrent) { return torrent.createMagnetURI(); }),
        field<&TorrentValues::size>(u"size"_s, [](const Torrent &torrent) { return torrent.wantedSize(); }),
        field<&TorrentValues::progress>(u"progress"_s, [](const Torrent &torrent) { return static_cast<double>(torrent.progress()); }),
        field<&TorrentValues::dlspeed>(u"dlspeed"_s, [](const Torrent &torrent) { return torrent.downloadPayloadRate(); }),
        field<&TorrentValues::upspeed>(u"upspeed"_s, [](const Torrent &torrent) { return torrent.uploadPayloadRate(); }),
        field<&TorrentValues::priority>(u"priority"_s, [](const Torrent &torrent) { return queueNumber(torrent.queuePosition()); }),
        field<&TorrentValues::numSeeds>(u"num_seeds"_s, [](const Torrent &torrent) { return torrent.seedsCount(); }),
        field<&TorrentValues::numComplete>(u"num_complete"_s, [](const Torrent &torrent) { return torrent.totalSeedsCount(); }),
        field<&TorrentValues::numLeechs>(u"num_leechs"_s, [](const Torrent &torrent) { return torrent.leechsCount(); }),
        field<&TorrentValues::numIncomplete>(u"num_incomplete"_s, [](const Torrent &torrent) { return torrent.totalLeechersCount(); }),
        field<&TorrentValues::state>(u"state"_s, [](const Torrent &torrent) { return torrentStateToString(torrent.state()); }),
        field<&TorrentValues::eta>(u"eta"_s, [](const Torrent &torrent) { return torrent.eta(); }),
        field<&TorrentValues::seqDl>(u"seq_dl"_s, [](const Torrent &torrent) { return torrent.isSequentialDownload(); }),
        field<&TorrentValues::firstLastPiecePrio>(u"f_l_piece_prio"_s, [](const Torrent &torrent) { return torrent.hasFirstLastPiecePriority(); }),
        field<&TorrentValues::category>(u"category"_s, [](const Torrent &torrent) { return torrent.category(); }),
        field<&TorrentValues::tags>(u"tags"_s, [](const Torrent &torrent) { return joinTags(torrent.tags()); }),
        field<&TorrentValues::superSeeding>(u"super_seeding"_s, [](const Torrent &torrent) { return torrent.superSeeding(); }),
        field<&TorrentValues::forceStart>(u"force_start"_s, [](const Torrent &torrent) { return torrent.isForced(); }),
        field<&TorrentValues::savePath>(u"save_path"_s, [](const Torrent &torrent) { return torrent.savePath().toString(); }),
        field<&TorrentValues::downloadPath>(u"download_path"_s, [](const Torrent &torrent) { return torrent.downloadPath().toString(); }),
        field<&TorrentValues::contentPath>(u"content_path"_s, [](const Torrent &torrent) { return torrent.contentPath().toString(); }),
        field<&TorrentValues::rootPath>(u"root_path"_s, [](const Torrent &torrent) { return torrent.rootPath().toString(); }),
        field<&TorrentValues::addedOn>(u"added_on"_s, [](const Torrent &torrent) { return secondsSinceEpoch(torrent.addedTime()); }),
        field<&TorrentValues::completionOn>(u"completion_on"_s, [](const Torrent &torrent) { return secondsSinceEpoch(torrent.completionTime()); }),
        field<&TorrentValues::tracker>(u"tracker"_s, [](const Torrent &torrent) { return torrent.currentTracker(); }),
        field<&TorrentValues::trackersCount>(u"trackers_count"_s, [](const Torrent &torrent) { return static_cast<qlonglong>(torrent.trackers().size()); }),
        field<&TorrentValues::dlLimit>(u"dl_limit"_s, [](const Torrent &torrent) { return torrent.downloadLimit(); }),
        field<&TorrentValues::upLimit>(u"up_limit"_s, [](const Torrent &torrent) { return torrent.uploadLimit(); }),
        field<&TorrentValues::downloaded>(u"downloaded"_s, [](const Torrent &torrent) { return torrent.totalDownload(); }),
        field<&TorrentValues::uploaded>(u"uploaded"_s, [](const Torrent &torrent) { return torrent.totalUpload(); }),
        field<&TorrentValues::downloadedSession>(u"downloaded_session"_s, [](const Torrent &torrent) { return torrent.totalPayloadDownload(); }),
        field<&TorrentValues::uploadedSession>(u"uploaded_session"_s, [](const Torrent &torrent) { return torrent.totalPayloadUpload(); }),
        field<&TorrentValues::amountLeft>(u"amount_left"_s, [](const Torrent &torrent) { return torrent.remainingSize(); }),
        field<&TorrentValues::completed>(u"completed"_s, [](const Torrent &torrent) { return torrent.completedSize(); }),
        field<&TorrentValues::maxRatio>(u"max_ratio"_s, [](const Torrent &torrent) { return static_cast<double>(torrent.maxRatio()); }),
        field<&TorrentValues::maxSeedingTime>(u"max_seeding_time"_s, [](const Torrent &torrent) { return torrent.maxSeedingTime(); }),
        field<&TorrentValues::maxInactiveSeedingTime>(u"max_inactive_seeding_time"_s, [](const Torrent &torrent) { return torrent.maxInactiveSeedingTime(); }),
        field<&TorrentValues::ratio>(u"ratio"_s, [](const Torrent &torrent) { return static_cast<double>(torrent.realRatio()); }),
        field<&TorrentValues::ratioLimit>(u"ratio_limit"_s, [](const Torrent &torrent) { return static_cast<double>(torrent.ratioLimit()); }),
        field<&TorrentValues::popularity>(u"popularity"_s, [](const Torrent &torrent) { return static_cast<double>(torrent.popularity()); }),
        field<&TorrentValues::seedingTimeLimit>(u"seeding_time_limit"_s, [](const Torrent &torrent) { return torrent.seedingTimeLimit(); }),
        field<&TorrentValues::inactiveSeedingTimeLimit>(u"inactive_seeding_time_limit"_s, [](const Torrent &torrent) { return torrent.inactiveSeedingTimeLimit(); }),
        field<&TorrentValues::seenComplete>(u"seen_complete"_s, [](const Torrent &torrent) { return secondsSinceEpoch(torrent.lastSeenComplete()); }),
        field<&TorrentValues::autoTmm>(u"auto_tmm"_s, [](const Torrent &torrent) { return torrent.isAutoTMMEnabled(); }),
        field<&TorrentValues::timeActive>(u"time_active"_s, [](const Torrent &torrent) { return torrent.activeTime(); }),
        field<&TorrentValues::seedingTime>(u"seeding_time"_s, [](const Torrent &torrent) { return torrent.finishedTime(); }),
        field<&TorrentValues::lastActivity>(u"last_activity"_s, [](const Torrent &torrent) { return lastActivity(torrent); }),
        field<&TorrentValues::availability>(u"availability"_s, [](const Torrent &torrent) { return static_cast<double>(torrent.distributedCopies()); }),
        field<&TorrentValues::reannounce>(u"reannounce"_s, [](const Torrent &torrent) { return torrent.nextAnnounce(); }),
        field<&TorrentValues::comment>(u"comment"_s, [](const Torrent &torrent) { return torrent.comment(); }),
        field<&TorrentValues::isPrivate>(u"private"_s, [](const Torrent &torrent) { return (torrent.hasMetadata() ? std::optional<bool>(torrent.isPrivate()) : std::nullopt); }),
        field<&TorrentValues::totalSize>(u"total_size"_s, [](const Torrent &torrent) { return (torrent.hasMetadata() ? torrent.totalSize() : qlonglong(-1)); }),
        field<&TorrentValues::hasMetadata>(u"has_metadata"_s, [](const Torrent &torrent) { return torrent.hasMetadata(); })
    };
}

// A view of the static array, not a copy: it stays valid for the rest of the program, and its rows
// come in the order written above.
std::span<const TorrentRecordField> TorrentRecordField::table()
{
    return FIELDS;
}

// Searches the rows one after another for an exact, case-sensitive match: "name" finds its row,
// "Name" gives nullptr. Callers have to check for nullptr, as a key may come from outside the
// table. A found pointer refers to the static array, so it may be kept and must not be deleted.
const TorrentRecordField *TorrentRecordField::find(const QStringView key)
{
    const auto it = std::find_if(FIELDS.cbegin(), FIELDS.cend(), [key](const TorrentRecordField &row) { return (row.key == key); });
    return (it == FIELDS.cend()) ? nullptr : &*it;
}

// Takes a full reading of one torrent, the only step here that needs the torrent itself. Two such
// results can later be compared field by field through the rows' functions.
TorrentValues TorrentRecordField::readAll(const Torrent &torrent)
{
    TorrentValues values;
    // Each row writes a different member and reads nothing but the torrent, so the order of the
    // rows has no effect on the values. A member without a row would not be filled here.
    for (const TorrentRecordField &row : FIELDS)
        row.read(values, torrent);
    return values;
}
