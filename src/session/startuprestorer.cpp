#include "startuprestorer.h"

#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include <libtorrent/session.hpp>
#include <libtorrent/torrent_info.hpp>

#include <QPointer>
#include <QSet>

#include "core/fs.h"
#include "core/io.h"
#include "core/logger.h"
#include "resume/bencoderesumedatastorage.h"
#include "resume/dbresumedatastorage.h"
#include "resume/resumedatastorage.h"
#include "session/categorystore.h"
#include "session/recordflusher.h"
#include "session/sessionimpl.h"
#include "session/torrentregistry.h"
#include "settings/profile.h"
#include "torrent/infohash.h"
#include "torrent/loadtorrentparams.h"
#include "torrent/torrentextensiondata.h"

using namespace Qt::Literals::StringLiterals;
using namespace BitTorrent;

namespace
{
    // Only so many torrents wait for the engine at a time, so a large store
    // floods neither the engine's add queue nor the alert queue.
    const int MAX_PROCESSING_RESUMEDATA_COUNT = 50;

    // Present while torrents are being moved into the database: a start that
    // finds it knows the previous migration was cut short and runs it again.
    Path migrationMarkerPath(const Path &dbPath)
    {
        return dbPath + u".migrating"_s;
    }

    // Moves a resume-data store out of the way under the first free name of
    // "<path>.migrated", "<path>.migrated.1", ... A database takes its
    // companion files along: left behind, they would be taken for those of a
    // new database of the old name.
    nonstd::expected<Path, QString> renameAside(const Path &path)
    {
        Path target = path + u".migrated"_s;
        for (int i = 1; target.exists(); ++i)
            target = path + u".migrated.%1"_s.arg(i);

        std::error_code ec;
        std::filesystem::rename(path.toStdFsPath(), target.toStdFsPath(), ec);
        if (ec)
            return nonstd::make_unexpected(QString::fromLocal8Bit(ec.message()));

        for (const QString &suffix : {u"-wal"_s, u"-shm"_s, u"-journal"_s})
        {
            if ((path + suffix).exists())
                std::filesystem::rename((path + suffix).toStdFsPath(), (target + suffix).toStdFsPath(), ec);
        }
        Utils::Fs::syncFolder(path.parentPath());
        return target;
    }

}

// One loaded record on its way to the engine.
struct StartupRestorer::Record
{
    TorrentID id;
    LoadTorrentParams params;
    InfoHash infoHash;
    bool needStore = false;
    // A record of the same torrent under its older ID: removed only after
    // the record under the current ID has been handed to the store.
    std::optional<TorrentID> obsoleteID;
};

// What restoring needs between the batches of loaded records.
class StartupRestorer::Context final : public QObject
{
public:
    using QObject::QObject;

    ResumeDataStorage *sourceStorage = nullptr;
    QList<LoadedResumeData> pendingRecords;
    int inFlightCount = 0;
    qint64 totalCount = 0;
    qint64 doneCount = 0;
    bool isLoadingFinished = false;
    bool isDrainQueued = false;
    bool isFinishing = false;
    // Records of the source store that did not reach the configured one.
    int unmovedCount = 0;
    QSet<TorrentID> announcedIDs;
    QSet<TorrentID> supersededIDs;
    QSet<QString> recoveredCategories;
    // Many torrents share a save path or a category: each torrent keeps the
    // one copy of the text met first instead of a copy of its own.
    QSet<Path> sharedPaths;
    QSet<QString> sharedCategories;

    void shareRepeatedTexts(LoadTorrentParams &params);

    // The same torrent may have been saved under its v1 and its v2 ID: the
    // record goes under the v2 ID and takes what the other record adds.
    // False for a record whose ID is neither.
    bool resolveID(Record &record);
};

StartupRestorer::StartupRestorer(SessionImpl &session, TorrentRegistry &registry, CategoryStore &categories)
    : m_session {session}
    , m_registry {registry}
    , m_categories {categories}
{
}

StartupRestorer::~StartupRestorer() = default;

ResumeDataStorage *StartupRestorer::start(std::function<void ()> onFinished)
{
    m_onFinished = std::move(onFinished);

    const Path dataFolder = specialFolderLocation(SpecialFolder::Data);
    const Path dbPath = dataFolder / Path(u"torrents.db"_s);
    const Path bencodePath = dataFolder / Path(u"BT_backup"_s);
    const bool dbExists = dbPath.exists();

    auto *context = new Context(this);

    // After a switch of the store type the other store is read once and
    // every torrent is written into the configured one; the other store is
    // then set aside (finish), so it is never read again. A fresh profile
    // has no folder to migrate from.
    if (m_session.resumeDataStorageType() == ResumeDataStorageType::SQLite)
    {
        // The folder may be a leftover of an older build that kept it after
        // a switch, so it is a source only for a new database or for one
        // whose migration did not finish (the marker is still there).
        const Path marker = migrationMarkerPath(dbPath);
        const bool migrate = Utils::Fs::isDir(bencodePath) && (!dbExists || marker.exists());
        if (migrate)
        {
            if (const auto result = Utils::IO::saveToFile(marker, QByteArray()); !result)
            {
                LogMsg(tr("Couldn't mark the resume data migration as started. Path: \"%1\". Error: \"%2\"")
                        .arg(marker.toString(), result.error()), Log::Warning);
            }
            Utils::Fs::syncFolder(dataFolder);
            m_migrationMarker = marker;
        }
        m_resumeDataStorage = new DBResumeDataStorage(dbPath, &m_session);
        context->sourceStorage = migrate ? new BencodeResumeDataStorage(bencodePath, &m_session) : m_resumeDataStorage;
    }
    else
    {
        m_resumeDataStorage = new BencodeResumeDataStorage(bencodePath, &m_session);
        context->sourceStorage = dbExists ? new DBResumeDataStorage(dbPath, &m_session) : m_resumeDataStorage;
    }

    m_session.recordFlusher().setStorage(m_resumeDataStorage);

    connect(context->sourceStorage, &ResumeDataStorage::loadStarted, context
            , [this, context](const QList<TorrentID> &torrents)
    {
        context->totalCount = torrents.size();
        context->announcedIDs = QSet<TorrentID>(torrents.cbegin(), torrents.cend());
        drainLoadedResumeData(context);
    });
    connect(context->sourceStorage, &ResumeDataStorage::loadFinished, context, [context]
    {
        context->isLoadingFinished = true;
    });
    connect(&m_session, &SessionImpl::addTorrentAlertsReceived, context, [this, context](const qsizetype alertsCount)
    {
        context->inFlightCount -= alertsCount;
        context->doneCount += alertsCount;

        if (!context->isDrainQueued)
        {
            QMetaObject::invokeMethod(context, [this, context] { drainLoadedResumeData(context); }, Qt::QueuedConnection);
            context->isDrainQueued = true;
        }

        m_session.postTorrentUpdatesUnlessEnqueued();

        if (context->totalCount > 0)
            emit m_session.startupProgressUpdated(static_cast<int>((context->doneCount * 100.0) / context->totalCount));
    });

    context->sourceStorage->loadAll();
    return m_resumeDataStorage;
}

void StartupRestorer::drainLoadedResumeData(Context *context)
{
    context->isDrainQueued = false;
    if (context->isFinishing)
        return;

    const int inFlightAtEntry = context->inFlightCount;
    int handledCount = 0;
    while (context->inFlightCount < MAX_PROCESSING_RESUMEDATA_COUNT)
    {
        if (context->pendingRecords.isEmpty())
            context->pendingRecords = context->sourceStorage->fetchLoadedResumeData();

        if (context->pendingRecords.isEmpty())
        {
            if (context->inFlightCount == 0)
            {
                if (context->isLoadingFinished)
                {
                    finish(context);
                }
                else if (!context->isDrainQueued)
                {
                    // Polls the store once per event-loop pass until records
                    // arrive or loading ends.
                    QMetaObject::invokeMethod(context, [this, context] { drainLoadedResumeData(context); }, Qt::QueuedConnection);
                    context->isDrainQueued = true;
                }
            }
            break;
        }

        restoreLoadedTorrent(context);
        ++handledCount;
    }

    // Records handled here that never went to the engine: failures and drops.
    context->doneCount += handledCount + inFlightAtEntry - context->inFlightCount;
}

bool StartupRestorer::Context::resolveID(Record &record)
{
    LoadTorrentParams &resumeData = record.params;
    const auto torrentIDv2 = TorrentID::fromInfoHash(record.infoHash);
    const auto torrentIDv1 = TorrentID::fromSHA1Hash(record.infoHash.v1());

    if (record.id == torrentIDv2)
    {
        if (record.infoHash.isHybrid() && announcedIDs.contains(torrentIDv1))
        {
            // The same hybrid torrent was also saved under its older ID.
            if (!resumeData.nativeParams.ti)
            {
                if (const LoadResumeDataResult v1Result = sourceStorage->load(torrentIDv1))
                    resumeData.nativeParams.ti = v1Result->nativeParams.ti;
            }

            record.obsoleteID = torrentIDv1;
            supersededIDs.insert(torrentIDv1);
        }
        return true;
    }

    if (record.id == torrentIDv1)
    {
        // Saved under the version 1 ID before the version 2 hash was known.
        record.id = torrentIDv2;
        record.needStore = true;
        record.obsoleteID = torrentIDv1;

        if (announcedIDs.contains(torrentIDv2))
        {
            supersededIDs.insert(torrentIDv2);
            if (const LoadResumeDataResult v2Result = sourceStorage->load(torrentIDv2))
            {
                const std::shared_ptr<lt::torrent_info> metadata = resumeData.nativeParams.ti;
                resumeData = *v2Result;
                if (!resumeData.nativeParams.ti)
                    resumeData.nativeParams.ti = metadata;
            }
        }
        return true;
    }

    return false;
}

void StartupRestorer::Context::shareRepeatedTexts(LoadTorrentParams &params)
{
    const auto share = [](auto &texts, auto &text)
    {
        if (text.isEmpty())
            return;
        if (const auto found = texts.constFind(text); found != texts.cend())
            text = *found;
        else
            texts.insert(text);
    };
    share(sharedPaths, params.savePath);
    share(sharedPaths, params.downloadPath);
    share(sharedCategories, params.category);
}

void StartupRestorer::restoreLoadedTorrent(Context *context)
{
    LoadedResumeData loadedResumeData = context->pendingRecords.takeFirst();
    if (context->supersededIDs.contains(loadedResumeData.torrentID))
        return;

    if (!loadedResumeData.result)
    {
        LogMsg(tr("Failed to resume torrent. Torrent: \"%1\". Reason: \"%2\"")
                .arg(loadedResumeData.torrentID.toString(), loadedResumeData.result.error()), Log::Critical);
        ++context->unmovedCount;
        return;
    }

    Record record;
    record.id = loadedResumeData.torrentID;
    record.params = std::move(*loadedResumeData.result);
    context->shareRepeatedTexts(record.params);
    const lt::add_torrent_params &nativeParams = record.params.nativeParams;
    record.infoHash = nativeParams.ti ? InfoHash(nativeParams.ti->info_hashes()) : InfoHash(nativeParams.info_hashes);
    if (!context->resolveID(record))
    {
        LogMsg(tr("Failed to resume torrent: inconsistent torrent ID is detected. Torrent: \"%1\"")
                .arg(record.id.toString()), Log::Warning);
        ++context->unmovedCount;
        return;
    }

    storeRecord(context, record);
    recoverCategory(context, record);
    recoverTags(record);

    // Owned by the engine's torrent plug-in from here on.
    record.params.nativeParams.userdata = lt::client_data_t(new TorrentExtensionData);

    m_registry.addLoading(record.id, record.infoHash, record.params, false);
    // The loading table keeps its own copy: the engine takes this one.
    m_session.nativeSession()->async_add_torrent(std::move(record.params.nativeParams));
    ++context->inFlightCount;
}

void StartupRestorer::storeRecord(const Context *context, Record &record) const
{
    if (m_resumeDataStorage != context->sourceStorage)
    {
        record.needStore = true;
    }
    else if (!record.needStore && m_categories.needsDownloadPathUpgrade() && m_session.isTempPathEnabled()
            && !record.params.useAutoTMM)
    {
        // Older versions kept no download path per torrent: the temporary path was implied.
        record.params.downloadPath = m_session.tempPath();
        record.needStore = true;
    }

    if (record.needStore)
        m_resumeDataStorage->store(record.id, record.params);
    if (record.obsoleteID)
        m_resumeDataStorage->remove(*record.obsoleteID);
}

void StartupRestorer::recoverCategory(Context *context, Record &record)
{
    LoadTorrentParams &resumeData = record.params;
    const QString category = resumeData.category;
    if (category.isEmpty() || (!context->recoveredCategories.contains(category) && m_categories.contains(category)))
        return;

    bool isRecovered = context->recoveredCategories.contains(category);
    if (!isRecovered)
    {
        if (m_session.addCategory(category, {}))
        {
            context->recoveredCategories.insert(category);
            isRecovered = true;
            LogMsg(tr("Detected inconsistent data: category is missing from the configuration file."
                    " Category will be recovered but its settings will be reset to default."
                    " Torrent: \"%1\". Category: \"%2\"").arg(record.id.toString(), category), Log::Warning);
        }
        else
        {
            resumeData.category.clear();
            LogMsg(tr("Detected inconsistent data: invalid category. Torrent: \"%1\". Category: \"%2\"")
                    .arg(record.id.toString(), category), Log::Warning);
        }
    }

    // The recovered category's default paths may not be where the data is.
    if (isRecovered && resumeData.useAutoTMM)
    {
        const Path storageLocation {resumeData.nativeParams.save_path};
        if ((storageLocation != m_session.categorySavePath(category))
            && (storageLocation != m_session.categoryDownloadPath(category)))
        {
            resumeData.useAutoTMM = false;
            resumeData.savePath = storageLocation;
            resumeData.downloadPath = {};
            LogMsg(tr("Detected mismatch between the save paths of the recovered category and the current save path"
                    " of the torrent. Torrent is now switched to Manual mode. Torrent: \"%1\". Category: \"%2\"")
                    .arg(record.id.toString(), category), Log::Warning);
        }
    }
}

void StartupRestorer::recoverTags(Record &record)
{
    const TagSet tags = record.params.tags;
    for (const Tag &tag : tags)
    {
        if (m_session.hasTag(tag))
            continue;

        if (m_session.addTag(tag))
        {
            LogMsg(tr("Detected inconsistent data: tag is missing from the configuration file. Tag will be recovered. Torrent: \"%1\". Tag: \"%2\"")
                    .arg(record.id.toString(), tag.toString()), Log::Warning);
        }
        else
        {
            record.params.tags.remove(tag);
            LogMsg(tr("Detected inconsistent data: invalid tag. Torrent: \"%1\". Tag: \"%2\"")
                    .arg(record.id.toString(), tag.toString()), Log::Warning);
        }
    }
}

void StartupRestorer::finish(Context *context)
{
    context->isFinishing = true;

    if (context->sourceStorage != m_resumeDataStorage)
    {
        if (m_session.isQueueingSystemEnabled())
            m_session.saveTorrentsQueue();

        // The source is set aside only once every migrated record is on
        // disk: until then it stays in place, to be migrated again after a
        // crash. The report comes from the store's writer thread.
        m_migrationSourceStorage = context->sourceStorage;
        m_migrationUnmovedCount = context->unmovedCount;
        m_session.recordFlusher().afterWritten([this, guard = QPointer<StartupRestorer>(this)](const int failedWriteCount)
        {
            if (!guard)
                return;
            m_migrationFailedWriteCount = failedWriteCount;
            retireMigrationSource();
        });
    }

    context->deleteLater();
    // Not run when the restorer goes first: it disconnects before its children go.
    connect(context, &QObject::destroyed, this, [this] { m_onFinished(); });
}

void StartupRestorer::finishMigrationAtShutdown()
{
    if (m_migrationSourceStorage && (m_migrationFailedWriteCount >= 0))
        retireMigrationSource();
}

void StartupRestorer::retireMigrationSource()
{
    ResumeDataStorage *sourceStorage = std::exchange(m_migrationSourceStorage, nullptr);
    if (!sourceStorage)
        return;

    const Path sourcePath = sourceStorage->path();
    // Closes the database or stops the folder's writer before the rename.
    delete sourceStorage;

    // Every migrated record is on disk (or counted as failed): a crash from
    // here on must not make the next start migrate again.
    if (!m_migrationMarker.isEmpty())
    {
        Utils::Fs::removeFile(std::exchange(m_migrationMarker, {}));
        Utils::Fs::syncFolder(sourcePath.parentPath());
    }

    // Nothing is deleted: what could not be moved stays readable there.
    const int unmovedCount = m_migrationUnmovedCount + m_migrationFailedWriteCount;
    const nonstd::expected<Path, QString> renamed = renameAside(sourcePath);
    if (!renamed)
    {
        LogMsg(tr("Couldn't rename the resume data storage that torrents were moved from. Path: \"%1\". Error: \"%2\"")
                .arg(sourcePath.toString(), renamed.error()), Log::Critical);
        return;
    }

    LogMsg(tr("Torrents were moved to the configured resume data storage; the previous storage was renamed to \"%1\"."
            " Records that could not be moved: %2").arg(renamed->toString(), QString::number(unmovedCount)), Log::Warning);
}
