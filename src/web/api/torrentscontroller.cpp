/*
 * Turns the text parameters of a web request into calls on the torrent session and sets the
 * answer. Actions on named torrents hand a lambda to applyToTorrents, which resolves the ids and
 * runs it before returning. Deletions, additions and changes to a torrent's category or tags
 * finish in answerOnceRecorded, which must follow the changes because it waits for the session to
 * write its records. The list request has two stages: filtering and gathering records come first,
 * then sorting and JSON writing go to a background task that works on the gathered data rather
 * than on live torrents.
 */
#include "torrentscontroller.h"

#include <algorithm>
#include <utility>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QStringList>
#include <QVariant>

#include "core/backgroundtask.h"
#include "core/enum.h"
#include "core/iapplication.h"
#include "core/logger.h"
#include "core/sslkey.h"
#include "core/string.h"
#include "core/tag.h"
#include "core/tagset.h"
#include "intake/addtorrentmanager.h"
#include "session/categoryoptions.h"
#include "session/session.h"
#include "session/torrentremoveoption.h"
#include "torrent/addtorrentparams.h"
#include "torrent/torrent.h"
#include "torrent/torrentcontentlayout.h"
#include "torrent/torrentdescriptor.h"
#include "torrent/torrentfilter.h"
#include "torrent/torrentid.h"
#include "torrent/torrentoperatingmode.h"
#include "http/types.h"
#include "web/apierror.h"
#include "listanswercache.h"
#include "serializetorrent.h"
#include "torrentrecordfield.h"
#include "torrentrecordstore.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    // Serves both as the JSON key under which writeList adds the trackers and as the sort column
    // that infoAction looks for, so a change here alters the answer and the accepted parameter
    // together.
    const QString KEY_TRACKERS = u"trackers"_s;

    // A torrent that torrents/info answers with, as handed to the writer.
    struct ListedRecord
    {
        TorrentRecordPtr record;
        // Stays empty unless the request includes trackers. It is gathered before the background
        // task starts, because reading it needs the live torrent.
        QVariantList trackers;
        bool withTrackers = false;
        // The trackers, when they are what is sorted by.
        QVariant sortValue;
    };

    // Empty pieces are kept, so "all|" becomes "all" and "". applyToTorrents then no longer sees a
    // lone "all" and looks both pieces up as torrent ids.
    QStringList splitHashes(const QString &hashes)
    {
        return hashes.split(u'|');
    }

    // Text that parseBool cannot read counts as false, so a caller cannot tell it from an explicit
    // false. Where that difference matters, parseBool is called directly, as infoAction does for
    // "private".
    bool readBool(const QString &text)
    {
        return Utils::String::parseBool(text).value_or(false);
    }

    std::optional<QString> presentParam(const QHash<QString, QString> &params, const QString &name)
    {
        // An absent parameter gives nullopt, while one sent empty gives an empty string. A plain
        // value() lookup would read as empty in both cases, and infoAction has to hand the filter
        // the difference for category and tag.
        const auto iter = params.constFind(name);
        if (iter == params.cend())
            return std::nullopt;
        return iter.value();
    }

    // Every record holds the same keys with the same types, so only values
    // that are lists (trackers) or empty (private without metadata) fall out
    // of the ordinary comparisons; they are still ordered, missing first and
    // lists element by element, so that the sort has a consistent order.
    int compareVariants(const QVariant &left, const QVariant &right);

    void warnUnhandled(const QVariant &value)
    {
        // An invalid variant has no type name and returns a null pointer here, which must not
        // reach the %s below.
        const char *typeName = value.typeName();
        qWarning("Unhandled QVariant comparison, type: %d, name: %s", value.typeId(), (typeName ? typeName : ""));
    }

    int compareLists(const QVariantList &left, const QVariantList &right)
    {
        // The shared length is compared first and the shorter list goes first on a tie: [1, 2]
        // against [1, 2, 3] finds two equal pairs, then returns -1 because 2 is less than 3. An
        // empty list therefore precedes a filled one.
        const qsizetype count = std::min(left.size(), right.size());
        for (qsizetype i = 0; i < count; ++i)
        {
            if (const int result = compareVariants(left[i], right[i]); result != 0)
                return result;
        }
        return (left.size() < right.size()) ? -1 : ((left.size() > right.size()) ? 1 : 0);
    }

    int compareMaps(const QVariantMap &left, const QVariantMap &right)
    {
        // A QVariantMap iterates in key order, so both maps can be walked side by side. With {a:1,
        // b:2} and {a:1, c:0} the first pair is equal, then key b sorts before c and the result is
        // -1 without looking at the values 2 and 0.
        auto leftIter = left.cbegin();
        auto rightIter = right.cbegin();
        for (; (leftIter != left.cend()) && (rightIter != right.cend()); ++leftIter, ++rightIter)
        {
            if (leftIter.key() != rightIter.key())
                return (leftIter.key() < rightIter.key()) ? -1 : 1;
            if (const int result = compareVariants(leftIter.value(), rightIter.value()); result != 0)
                return result;
        }
        return (left.size() < right.size()) ? -1 : ((left.size() > right.size()) ? 1 : 0);
    }

    template <typename T>
    int threeWay(const T &left, const T &right)
    {
        // Built from operator< alone, so T needs no other comparison. For strings this is code
        // unit order and case matters: "B" sorts before "a".
        return (left < right) ? -1 : ((right < left) ? 1 : 0);
    }

    int compareVariants(const QVariant &left, const QVariant &right)
    {
        // Missing values are settled before the switch on type, as they have no value to convert.
        // Missing against 5 gives -1, 5 against missing gives 1, and two missing values are equal.
        const bool leftMissing = !left.isValid() || left.isNull();
        const bool rightMissing = !right.isValid() || right.isNull();
        if (leftMissing || rightMissing)
            return (leftMissing && rightMissing) ? 0 : (leftMissing ? -1 : 1);

        // The left value's type decides and the right value is converted to it. The order is
        // consistent under swapping as long as both sides hold the same type, which is what the
        // records provide.
        switch (static_cast<QMetaType::Type>(left.typeId()))
        {
        case QMetaType::Bool:
            return threeWay(left.toBool(), right.toBool());
        case QMetaType::Int:
        case QMetaType::LongLong:
            return threeWay(left.toLongLong(), right.toLongLong());
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            // Unsigned values are kept apart from the signed branch because the upper half of
            // their range does not fit a signed 64-bit integer: 18446744073709551615 would turn
            // into -1 and sort before 0.
            return threeWay(left.toULongLong(), right.toULongLong());
        case QMetaType::Float:
        case QMetaType::Double:
            return threeWay(left.toDouble(), right.toDouble());
        case QMetaType::QString:
            return threeWay(left.toString(), right.toString());
        case QMetaType::QVariantList:
            return compareLists(left.toList(), right.toList());
        case QMetaType::QVariantMap:
            return compareMaps(left.toMap(), right.toMap());
        default:
            return threeWay(left.toString(), right.toString());
        }
    }

    bool isPlainValue(const QVariant &value)
    {
        // An invalid variant is null as well, so it leaves here before its type is looked at.
        if (value.isNull())
            return false;

        switch (static_cast<QMetaType::Type>(value.typeId()))
        {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
        case QMetaType::Float:
        case QMetaType::Double:
        case QMetaType::QString:
            return true;
        default:
            return false;
        }
    }

    // Stable, so that equal values keep the session's order. By a member
    // of the record (`field`), or else by the listed trackers.
    void sortRecords(QList<ListedRecord> &records, const TorrentRecordField *field, const bool reverse)
    {
        std::stable_sort(records.begin(), records.end(), [field, reverse](const ListedRecord &a, const ListedRecord &b)
        {
            int result = 0;
            // A null field is the signal for sorting by trackers: infoAction leaves sortField null
            // in just that sorted case, after filling sortValue for each listed record.
            if (field)
            {
                result = field->compare(a.record->values(), b.record->values());
            }
            else
            {
                const QVariant &first = reverse ? b.sortValue : a.sortValue;
                if (!isPlainValue(first))
                    warnUnhandled(first);
                result = compareVariants(a.sortValue, b.sortValue);
            }
            // Descending order flips the test instead of reversing the sorted list. Equal values
            // give 0, which is false in both directions, so the stable sort keeps them in session
            // order either way. For 3 and 5 the result is -1: 3 goes first when ascending and not
            // when descending.
            return reverse ? (result > 0) : (result < 0);
        });
    }

    // (start, count) of the page of `size` records.
    std::pair<qsizetype, qsizetype> pageOf(const qsizetype size, const int offset, const int limit)
    {
        // A negative offset counts from the end. With size 10, offset -3 and limit 2, start
        // becomes 7 and the page holds records 7 and 8. Offset 12 or -11 falls outside the list
        // and starts at 0 instead.
        qsizetype start = offset;
        if (start < 0)
            start += size;
        // Past either end: the first page, as clients that page through expect.
        if ((start < 0) || (start >= size))
            start = 0;
        // A limit of zero or less means no limit. Otherwise the count is cut at the end of the
        // list, so that size 10, start 8 and limit 5 give 2 records, not 5.
        const qsizetype count = (limit > 0) ? std::min<qsizetype>(limit, size - start) : (size - start);
        return {start, count};
    }

    // The records as a compact JSON array: the shared JSON of each record,
    // or, with its trackers, the record written again with them.
    QByteArray writeList(const QList<ListedRecord> &records)
    {
        QByteArray json;
        // Starts with the two brackets; the loop adds the length of each shared JSON plus one for
        // a comma. Records of 100 and 50 bytes reserve 154, one more than is written. A record
        // with trackers adds just its comma, since its text does not exist yet, and the buffer
        // then grows while appending.
        qsizetype size = 2;
        for (const ListedRecord &item : records)
            size += (item.withTrackers ? 0 : item.record->json().size()) + 1;
        json.reserve(size);

        json.append('[');
        for (qsizetype i = 0; i < records.size(); ++i)
        {
            const ListedRecord &item = records[i];
            if (i > 0)
                json.append(',');
            // Without trackers the finished bytes of the record are appended as they are, which
            // spares building a JSON object per torrent.
            if (!item.withTrackers)
            {
                json.append(item.record->json());
                continue;
            }
            // The trackers are inserted into a local object, so the shared record does not gain
            // them and other answers made from it stay as they were.
            QJsonObject object = item.record->toJsonObject();
            object.insert(KEY_TRACKERS, QJsonArray::fromVariantList(item.trackers));
            json.append(QJsonDocument(object).toJson(QJsonDocument::Compact));
        }
        json.append(']');
        return json;
    }

    BitTorrent::CategoryOptions categoryOptionsFromParams(const QHash<QString, QString> &params)
    {
        BitTorrent::CategoryOptions options;
        options.savePath = Path(params.value(u"savePath"_s));
        // The download path option is set when downloadPathEnabled reads as a boolean, true or
        // false. Otherwise it keeps its default and a downloadPath that was sent is ignored.
        // "true" without a downloadPath gives an enabled option with an empty path.
        if (const std::optional<bool> enabled = Utils::String::parseBool(params.value(u"downloadPathEnabled"_s)))
            options.downloadPath = BitTorrent::CategoryOptions::DownloadPathOption {*enabled, Path(params.value(u"downloadPath"_s))};
        return options;
    }

    QList<Tag> splitTags(const QString &text)
    {
        QList<Tag> tags;
        // Empty pieces are dropped, so "a,,b" gives two tags and an empty text gives none. Spaces
        // are not trimmed here: "a, b" passes " b" to Tag.
        for (const QString &piece : text.split(u',', Qt::SkipEmptyParts))
            tags.append(Tag(piece));
        return tags;
    }
}

// The store is kept as a plain pointer and not deleted here; it has to outlive the controller,
// whose list action reads it.
TorrentsController::TorrentsController(TorrentRecordStore *recordStore, IApplication *app, QObject *parent)
    : APIController(app, parent)
    , m_recordStore(recordStore)
{
}

// The session's list is a copy, so removals do not disturb it.
void TorrentsController::applyToTorrents(const QStringList &idList, const TorrentOperation &operation)
{
    BitTorrent::Session *const session = BitTorrent::Session::instance();
    // "all" counts just when it is the single entry. In a longer list it is treated as an id like
    // its neighbours.
    if ((idList.size() == 1) && (idList[0] == u"all"))
    {
        for (BitTorrent::Torrent *torrent : session->torrents())
            operation(torrent);
        return;
    }

    for (const QString &idString : idList)
    {
        // An id the session does not know is skipped without an error, so one outdated hash does
        // not stop the rest. Nothing removes duplicates: a hash listed twice is looked up twice.
        const auto id = BitTorrent::TorrentID::fromString(idString);
        if (BitTorrent::Torrent *torrent = session->getTorrent(id))
            operation(torrent);
    }
}

void TorrentsController::answerOnceRecorded(const QString &result)
{
    // The answer is deferred before the callback is registered, because the callback needs the
    // pending result to finish it.
    const std::shared_ptr<APIPendingResult> pending = deferResult();
    // The text is captured by value: the caller's string may be gone by the time the records are
    // written and this callback runs.
    BitTorrent::Session::instance()->afterRecordsWritten(this, [this, pending, result]
    {
        finishPending(pending, [this, &result]
        {
            if (!result.isEmpty())
                setResult(result);
        });
    });
}

void TorrentsController::countAction()
{
    setResult(QString::number(BitTorrent::Session::instance()->torrentsCount()));
}

void TorrentsController::infoAction()
{
    const QString filter = params().value(u"filter"_s);
    // Category and tag keep the difference between absent and empty, which the filter receives as
    // nullopt or as an empty value.
    const std::optional<QString> category = presentParam(params(), u"category"_s);
    const std::optional<QString> tagText = presentParam(params(), u"tag"_s);
    const QString sortedColumn = params().value(u"sort"_s);
    const bool reverse = readBool(params().value(u"reverse"_s));
    const int limit = Utils::String::parseInt(params().value(u"limit"_s)).value_or(0);
    const int offset = Utils::String::parseInt(params().value(u"offset"_s)).value_or(0);
    // Empty pieces are dropped, so an empty text or "|" leaves no hashes and hence no restriction
    // by id. "all" has no special meaning here, unlike in applyToTorrents.
    const QStringList hashes = params().value(u"hashes"_s).split(u'|', Qt::SkipEmptyParts);
    // Three states: true, false, or nullopt for no restriction. readBool would turn an absent
    // parameter into false and filter on it.
    const std::optional<bool> isPrivate = Utils::String::parseBool(params().value(u"private"_s));
    const bool includeTrackers = readBool(params().value(u"includeTrackers"_s));

    std::optional<BitTorrent::TorrentIDSet> idSet;
    if (!hashes.isEmpty())
    {
        // The set is created only when hashes were given. An unset optional and a set without
        // members are different things to hand to the filter.
        idSet.emplace();
        for (const QString &hash : hashes)
            idSet->insert(BitTorrent::TorrentID::fromString(hash));
    }

    std::optional<Tag> tag;
    if (tagText)
        tag = Tag(*tagText);

    const TorrentFilter torrentFilter {filter, idSet, category, tag, isPrivate};

    // The cheap pass: the filter only asks the torrents; records are made
    // for what is answered, or for everything when it has to be sorted.
    QList<const BitTorrent::Torrent *> selected;
    for (const BitTorrent::Torrent *torrent : BitTorrent::Session::instance()->torrents())
    {
        if (torrentFilter.match(torrent))
            selected.append(torrent);
    }

    // This comes before the sort column is checked, so a request that matches no torrent gets an
    // empty array even if its sort name is unknown.
    if (selected.isEmpty())
    {
        setResult(QJsonArray());
        return;
    }

    const bool sorted = !sortedColumn.isEmpty();
    // Trackers can be sorted by only if they are also listed, since they are not gathered
    // otherwise. Without includeTrackers the name goes through the ordinary field lookup below.
    const bool sortedByTrackers = sorted && includeTrackers && (sortedColumn == KEY_TRACKERS);
    const TorrentRecordField *sortField = nullptr;
    if (sorted && !sortedByTrackers)
    {
        // The lookup happens before any record is made and before the result is deferred, so a bad
        // name can still be refused by a plain exception.
        sortField = TorrentRecordField::find(sortedColumn);
        if (!sortField)
            throw APIError(APIErrorType::BadParams, tr("'sort' parameter is invalid"));
    }
    // Without sorting the page is already known, so it is cut out here and records are made for
    // that page alone. A sorted list can be cut only after sorting, in the background task.
    if (!sorted)
    {
        const auto [start, count] = pageOf(selected.size(), offset, limit);
        selected = selected.mid(start, count);
    }

    QList<ListedRecord> listed;
    listed.reserve(selected.size());
    for (const BitTorrent::Torrent *torrent : std::as_const(selected))
    {
        // Records and trackers are taken while the torrent pointers are at hand. The task started
        // below receives none of these pointers.
        ListedRecord item {m_recordStore->record(*torrent), {}, includeTrackers, {}};
        if (includeTrackers)
            item.trackers = getTrackers(torrent);
        if (sortedByTrackers)
            item.sortValue = QVariant(item.trackers);
        listed.append(std::move(item));
    }

    // Sorting and writing happen off the main thread, which runs the session.
    const std::shared_ptr<APIPendingResult> pending = deferResult();
    // The task owns its list by move and gets the remaining values by copy, so nothing in it
    // refers to this function's locals. It is mutable because sorting and paging change the list
    // in place.
    Utils::runInBackground(m_recordStore->writers(), m_recordStore
        , [listed = std::move(listed), sortField, reverse, offset, limit, sorted, includeTrackers
            , answers = m_recordStore->listAnswers()]() mutable
    {
        if (sorted)
        {
            sortRecords(listed, sortField, reverse);
            // Paging has to follow the sort, otherwise the page would hold the first records of
            // the session sorted among themselves. For unsorted lists it was done before and must
            // not be repeated, as the offset would be applied twice.
            const auto [start, count] = pageOf(listed.size(), offset, limit);
            listed = listed.mid(start, count);
        }
        // Trackers are not part of a record: such a list is written each time.
        if (includeTrackers)
            return writeList(listed);

        // The lookup key is the sequence of record pointers after sorting and paging. It describes
        // the content and order of the answer, so the parameters that led to it need not be part
        // of the key.
        QList<TorrentRecordPtr> records;
        records.reserve(listed.size());
        for (const ListedRecord &item : std::as_const(listed))
            records.append(item.record);
        if (std::optional<QByteArray> kept = answers->find(records))
            return *std::move(kept);
        // The text is written before the record list is moved into the cache as the key; json is
        // still returned after the cache has received it.
        QByteArray json = writeList(listed);
        answers->insert(std::move(records), json);
        return json;
    }
        , [store = m_recordStore, pending](const QByteArray &json)
    {
        store->noteListWritten();
        // The answer is already serialized bytes, so its content type is given explicitly here.
        // The callback captures the store and the pending result, not the controller.
        pending->resume([&json] { return APIResult {json, Http::CONTENT_TYPE_JSON, {}, {}}; });
    });
}

void TorrentsController::startAction()
{
    requireParams({u"hashes"_s});

    applyToTorrents(splitHashes(params()[u"hashes"_s]), [](BitTorrent::Torrent *torrent)
    {
        torrent->start(BitTorrent::TorrentOperatingMode::AutoManaged);
    });
}

void TorrentsController::stopAction()
{
    requireParams({u"hashes"_s});

    applyToTorrents(splitHashes(params()[u"hashes"_s]), [](BitTorrent::Torrent *torrent) { torrent->stop(); });
}

void TorrentsController::recheckAction()
{
    requireParams({u"hashes"_s});

    applyToTorrents(splitHashes(params()[u"hashes"_s]), [](BitTorrent::Torrent *torrent) { torrent->forceRecheck(); });
}

void TorrentsController::reannounceAction()
{
    requireParams({u"hashes"_s});

    applyToTorrents(splitHashes(params()[u"hashes"_s]), [](BitTorrent::Torrent *torrent)
    {
        torrent->forceReannounce(-1);
    });
}

void TorrentsController::deleteAction()
{
    requireParams({u"hashes"_s, u"deleteFiles"_s});

    const QStringList hashes = splitHashes(params()[u"hashes"_s]);
    // Content is removed only if deleteFiles reads as true. Text that is no boolean falls to false
    // and keeps the files.
    const BitTorrent::TorrentRemoveOption option = readBool(params()[u"deleteFiles"_s])
            ? BitTorrent::TorrentRemoveOption::RemoveContent
            : BitTorrent::TorrentRemoveOption::KeepContent;
    applyToTorrents(hashes, [option](const BitTorrent::Torrent *torrent)
    {
        BitTorrent::Session::instance()->removeTorrent(torrent->id(), option);
    });
    answerOnceRecorded();
}

void TorrentsController::toggleSequentialDownloadAction()
{
    requireParams({u"hashes"_s});

    // The state is flipped, not set, so a hash that appears twice in the list is flipped twice.
    applyToTorrents(splitHashes(params()[u"hashes"_s]), [](BitTorrent::Torrent *torrent)
    {
        torrent->toggleSequentialDownload();
    });
}

void TorrentsController::toggleFirstLastPiecePrioAction()
{
    requireParams({u"hashes"_s});

    applyToTorrents(splitHashes(params()[u"hashes"_s]), [](BitTorrent::Torrent *torrent)
    {
        torrent->toggleFirstLastPiecePriority();
    });
}

void TorrentsController::setSuperSeedingAction()
{
    requireParams({u"hashes"_s, u"value"_s});

    const bool value = readBool(params()[u"value"_s]);
    applyToTorrents(splitHashes(params()[u"hashes"_s]), [value](BitTorrent::Torrent *torrent)
    {
        torrent->setSuperSeeding(value);
    });
}

void TorrentsController::setForceStartAction()
{
    requireParams({u"hashes"_s, u"value"_s});

    // A false value does not stop the torrent: it is started as well, but in the AutoManaged mode
    // that startAction uses.
    const BitTorrent::TorrentOperatingMode mode = readBool(params()[u"value"_s])
            ? BitTorrent::TorrentOperatingMode::Forced
            : BitTorrent::TorrentOperatingMode::AutoManaged;
    applyToTorrents(splitHashes(params()[u"hashes"_s]), [mode](BitTorrent::Torrent *torrent)
    {
        torrent->start(mode);
    });
}

void TorrentsController::setAutoManagementAction()
{
    requireParams({u"hashes"_s, u"enable"_s});

    const QStringList hashes = splitHashes(params()[u"hashes"_s]);
    const bool enabled = readBool(params()[u"enable"_s]);
    applyToTorrents(hashes, [enabled](BitTorrent::Torrent *torrent)
    {
        torrent->setAutoTMMEnabled(enabled);
    });
}

void TorrentsController::categoriesAction()
{
    BitTorrent::Session *const session = BitTorrent::Session::instance();

    QJsonObject categories;
    for (const QString &categoryName : session->categories())
    {
        // The stored options serve as the base object. take() removes save_path while returning
        // its value, so the answer carries the path under savePath alone and not under both names.
        QJsonObject category = session->categoryOptions(categoryName).toJSON();
        // The web API's name differs from the stored one.
        category.insert(u"savePath"_s, category.take(u"save_path"_s));
        category.insert(u"name"_s, categoryName);
        categories.insert(categoryName, category);
    }
    setResult(categories);
}

void TorrentsController::createCategoryAction()
{
    requireParams({u"category"_s});

    const QString category = params()[u"category"_s];
    // An empty name is reported as BadParams before the validity check, which answers Conflict, so
    // a client can tell the two apart.
    if (category.isEmpty())
        throw APIError(APIErrorType::BadParams, tr("Category cannot be empty"));

    if (!BitTorrent::Session::isValidCategoryName(category))
        throw APIError(APIErrorType::Conflict, tr("Incorrect category name"));

    if (!BitTorrent::Session::instance()->addCategory(category, categoryOptionsFromParams(params())))
        throw APIError(APIErrorType::Conflict, tr("Unable to create category"));
}

void TorrentsController::editCategoryAction()
{
    // savePath is required here but not when creating: a missing one would reach the session as an
    // empty path. The options are built from the request alone, so what the category had before is
    // not merged in.
    requireParams({u"category"_s, u"savePath"_s});

    const QString category = params()[u"category"_s];
    if (category.isEmpty())
        throw APIError(APIErrorType::BadParams, tr("Category cannot be empty"));

    if (!BitTorrent::Session::instance()->editCategory(category, categoryOptionsFromParams(params())))
        throw APIError(APIErrorType::Conflict, tr("Unable to edit category"));
}

void TorrentsController::removeCategoriesAction()
{
    requireParams({u"categories"_s});

    // Names are separated by line breaks, not by the "|" or "," of the other lists, so both
    // characters can occur within a name.
    const QStringList categories = params()[u"categories"_s].split(u'\n');
    for (const QString &category : categories)
        BitTorrent::Session::instance()->removeCategory(category);
}

void TorrentsController::tagsAction()
{
    QJsonArray result;
    for (const Tag &tag : BitTorrent::Session::instance()->tags())
        result.append(tag.toString());
    setResult(result);
}

void TorrentsController::createTagsAction()
{
    requireParams({u"tags"_s});

    for (const Tag &tag : splitTags(params()[u"tags"_s]))
        BitTorrent::Session::instance()->addTag(tag);
}

void TorrentsController::deleteTagsAction()
{
    requireParams({u"tags"_s});

    for (const Tag &tag : splitTags(params()[u"tags"_s]))
        BitTorrent::Session::instance()->removeTag(tag);
}

void TorrentsController::setCategoryAction()
{
    requireParams({u"hashes"_s, u"category"_s});

    const QStringList hashes = splitHashes(params()[u"hashes"_s]);
    const QString category = params()[u"category"_s];
    // The exception leaves applyToTorrents at the first torrent that refuses the category.
    // Torrents after it are not visited, and answerOnceRecorded is not reached.
    applyToTorrents(hashes, [&category](BitTorrent::Torrent *torrent)
    {
        if (!torrent->setCategory(category))
            throw APIError(APIErrorType::Conflict, tr("Incorrect category name"));
    });
    answerOnceRecorded();
}

void TorrentsController::addTagsAction()
{
    requireParams({u"hashes"_s, u"tags"_s});

    const QStringList hashes = splitHashes(params()[u"hashes"_s]);
    // The id list is walked once per tag: two tags on three torrents make six calls. If no tag
    // remains after splitting, nothing is changed but the request is still answered.
    for (const Tag &tag : splitTags(params()[u"tags"_s]))
        applyToTorrents(hashes, [&tag](BitTorrent::Torrent *torrent) { torrent->addTag(tag); });
    answerOnceRecorded();
}

void TorrentsController::removeTagsAction()
{
    requireParams({u"hashes"_s});

    const QStringList hashes = splitHashes(params()[u"hashes"_s]);
    const QList<Tag> tags = splitTags(params().value(u"tags"_s));
    // A missing tags parameter means removing all tags. So does one with nothing but commas,
    // because splitTags drops the empty pieces.
    if (tags.isEmpty())
    {
        applyToTorrents(hashes, [](BitTorrent::Torrent *torrent) { torrent->removeAllTags(); });
        answerOnceRecorded();
        return;
    }

    for (const Tag &tag : tags)
        applyToTorrents(hashes, [&tag](BitTorrent::Torrent *torrent) { torrent->removeTag(tag); });
    answerOnceRecorded();
}

void TorrentsController::setTagsAction()
{
    requireParams({u"hashes"_s, u"tags"_s});

    // Unlike the other actions, empty pieces are dropped here, so "all|"
    // still names every torrent.
    const QStringList hashes = params()[u"hashes"_s].split(u'|', Qt::SkipEmptyParts);
    TagSet newTags;
    for (const Tag &tag : splitTags(params()[u"tags"_s]))
        newTags.insert(tag);

    // Brings a torrent to exactly the new set with few calls. With tags {a, b} and the new set {b,
    // c}, a is not found and is removed, b is struck from the set and left alone, and c remains to
    // be added. An empty new set clears the torrent.
    applyToTorrents(hashes, [&newTags](BitTorrent::Torrent *torrent)
    {
        // A copy for each torrent, because the loop below uses the set up by striking out the tags
        // already present.
        TagSet tagsToAdd = newTags;
        for (const Tag &presentTag : torrent->tags())
        {
            if (!tagsToAdd.remove(presentTag))
                torrent->removeTag(presentTag);
        }
        for (const Tag &tag : tagsToAdd)
            torrent->addTag(tag);
    });
    answerOnceRecorded();
}

void TorrentsController::addAction()
{
    const QString urls = params()[u"urls"_s];
    // Returns an optional, so the fields that can be unset below tell "not sent" from "false",
    // while the others fall back to false at once.
    const auto boolParam = [this](const QString &name) { return Utils::String::parseBool(params()[name]); };
    const auto intParam = [this](const QString &name, const int defaultValue)
    {
        return Utils::String::parseInt(params()[name]).value_or(defaultValue);
    };

    BitTorrent::AddTorrentParams addTorrentParams;
    addTorrentParams.skipChecking = boolParam(u"skip_checking"_s).value_or(false);
    addTorrentParams.sequential = boolParam(u"sequentialDownload"_s).value_or(false);
    addTorrentParams.firstLastPiecePriority = boolParam(u"firstLastPiecePrio"_s).value_or(false);
    addTorrentParams.addForced = boolParam(u"forced"_s).value_or(false);
    // This flag, addStopped, useDownloadPath and useAutoTMM are passed on unset when the parameter
    // is absent or unreadable; a fallback to false would turn silence into a choice.
    addTorrentParams.addToQueueTop = boolParam(u"addToTopOfQueue"_s);
    addTorrentParams.addStopped = boolParam(u"stopped"_s);
    addTorrentParams.savePath = Path(params()[u"savepath"_s].trimmed());
    addTorrentParams.downloadPath = Path(params()[u"downloadPath"_s].trimmed());
    addTorrentParams.useDownloadPath = boolParam(u"useDownloadPath"_s);
    addTorrentParams.category = params()[u"category"_s];
    for (const Tag &tag : splitTags(params()[u"tags"_s]))
        addTorrentParams.tags.insert(tag);
    addTorrentParams.name = params()[u"rename"_s].trimmed();
    addTorrentParams.uploadLimit = intParam(u"upLimit"_s, -1);
    addTorrentParams.downloadLimit = intParam(u"dlLimit"_s, -1);
    addTorrentParams.ratioLimit = Utils::String::parseDouble(params()[u"ratioLimit"_s]).value_or(-2.0);
    addTorrentParams.seedingTimeLimit = intParam(u"seedingTimeLimit"_s, -2);
    addTorrentParams.inactiveSeedingTimeLimit = intParam(u"inactiveSeedingTimeLimit"_s, -2);
    addTorrentParams.shareLimitAction = Utils::Enum::fromKeyName(params()[u"shareLimitAction"_s]
            , BitTorrent::ShareLimitAction::Default);
    addTorrentParams.useAutoTMM = boolParam(u"autoTMM"_s);

    // Empty: the session's default; present but unknown: the first value.
    if (const QString stopCondition = params()[u"stopCondition"_s]; !stopCondition.isEmpty())
    {
        addTorrentParams.stopCondition = Utils::Enum::fromKeyName(stopCondition
                , BitTorrent::Torrent::StopCondition::None);
    }
    if (const QString contentLayout = params()[u"contentLayout"_s]; !contentLayout.isEmpty())
    {
        addTorrentParams.contentLayout = Utils::Enum::fromKeyName(contentLayout
                , BitTorrent::TorrentContentLayout::Original);
    }

    // PEM is plain ASCII text, so the conversion to Latin-1 loses nothing. Absent parameters are
    // read as empty text and give a null certificate.
    addTorrentParams.sslParameters.certificate = QSslCertificate(params()[u"ssl_certificate"_s].toLatin1(), QSsl::Pem);
    addTorrentParams.sslParameters.privateKey = Utils::SSLKey::load(params()[u"ssl_private_key"_s].toLatin1());
    addTorrentParams.sslParameters.dhParams = params()[u"ssl_dh_params"_s].toLatin1();

    // Every upload is read before anything is added, so that a refusal
    // leaves the session as it was.
    QList<BitTorrent::TorrentDescriptor> uploads;
    uploads.reserve(data().size());
    for (const Http::UploadedFile &upload : data())
    {
        auto result = BitTorrent::TorrentDescriptor::load(upload.data);
        if (!result)
        {
            // Logged with the file name before the exception, which ends the request at the first
            // unreadable upload. Links have not been touched at this point either.
            LogMsg(tr("Failed to add torrent. Source: \"%1\". Reason: \"%2\"").arg(upload.filename, result.error())
                    , Log::Warning);
            throw APIError(APIErrorType::BadData, tr("Error: '%1' is not a valid torrent file. Reason: %2")
                    .arg(upload.filename, result.error()));
        }
        uploads.append(std::move(result.value()));
    }

    bool partialSuccess = false;

    // Links from a client are remote sources: never a local path or file.
    for (QString url : urls.split(u'\n'))
    {
        // Trimming also takes off the carriage return that a form with CRLF line ends leaves on
        // each piece; the blank lines left over are skipped.
        url = url.trimmed();
        if (url.isEmpty())
            continue;

        // The non-short-circuiting |= makes the call for each source even after one has succeeded.
        // With || the remaining ones would not be added. One success among links and uploads is
        // enough for "Ok.".
        partialSuccess |= app()->addTorrentManager()->addTorrent(url, addTorrentParams
                , AddTorrentManager::SourceOrigin::Remote);
    }

    for (const BitTorrent::TorrentDescriptor &descriptor : std::as_const(uploads))
        partialSuccess |= BitTorrent::Session::instance()->addTorrent(descriptor, addTorrentParams);

    // "Ok." only once the added torrents are on disk.
    if (partialSuccess)
        answerOnceRecorded(u"Ok."_s);
    else
        setResult(u"Fails."_s);
}
