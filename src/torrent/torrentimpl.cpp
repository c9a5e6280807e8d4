// The torrent object: its construction, what it answers from its cached
// engine status, its resume data, name, tags, TLS parameters and limits. The
// state and alerts are in torrentimplstate.cpp, the paths and storage moves in
// torrentimplstorage.cpp, the files in torrentimplfiles.cpp, the trackers and
// peers in torrentimplswarm.cpp.

#include "torrentimpl.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/announce_entry.hpp>
#include <libtorrent/error_code.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>

#include <QStringList>

#include "torrent/enginestatus.h"
#include "torrent/loadtorrentparams.h"
#include "torrent/torrentextensiondata.h"
#include "torrent/torrenthost.h"

namespace
{
    // In seconds, 100 days. eta() returns it when no end can be foreseen.
    const qlonglong MAX_ETA = 8640000;
    const qreal MAX_RATIO = 9999;
    // 365 days of 24 * 60 minutes.
    const int MAX_SEEDING_MINUTES = 525600;

    // -2 (the session's limit) and -1 (none) are the only negative values.
    template <typename T>
    T cleanShareLimit(const T limit, const T maxLimit)
    {
        // With a maximum of 9999, -3 becomes -1, -2 stays as it is and 12000 becomes 9999.
        return (limit < -2) ? T(-1) : std::min(limit, maxLimit);
    }

    // The engine's "no limit" values, negative or the largest int, are 0 here.
    int cleanLimitValue(const int value)
    {
        // Every spelling of "no limit" becomes the same 0, so two cleaned values can be compared
        // directly.
        return ((value < 0) || (value == std::numeric_limits<int>::max())) ? 0 : value;
    }

    QString fromLTString(const std::string &str)
    {
        return QString::fromStdString(str);
    }

    // An empty certificate or key still holds storage of its own (one that
    // failed to read, too): the many torrents without either share one pair.
    BitTorrent::SSLParameters sharingEmptyParts(BitTorrent::SSLParameters params)
    {
        if (params.certificate.isNull())
            params.certificate = BitTorrent::SSLParameters::emptyCertificate();
        if (params.privateKey.isNull())
            params.privateKey = BitTorrent::SSLParameters::emptyKey();
        return params;
    }
}

namespace BitTorrent
{
    // Members are initialized in the order of their declaration, not of this list. m_engineHandle
    // must therefore stay declared before m_infoHash, and m_resumeData before the two rate limits,
    // because those read them. The body then fills in the metadata, the trackers and the first
    // status, and derives files' progress and state from them.
    TorrentImpl::TorrentImpl(TorrentHost *host, lt::session *nativeSession
            , const lt::torrent_handle &nativeHandle, LoadTorrentParams params, QObject *parent)
        : Torrent(parent)
        , m_host {host}
        , m_engineSession {nativeSession}
        , m_engineHandle {std::make_unique<lt::torrent_handle>(nativeHandle)}
        , m_engineStatus {std::make_unique<EngineStatus>()}
        // Taken over, not copied: a copy made here for each of thousands of
        // torrents added at once would leave its room behind in the heap.
        , m_resumeData {std::move(params.nativeParams)}
        , m_infoHash {m_engineHandle->info_hashes()}
        , m_name {std::move(params.name)}
        , m_savePath {std::move(params.savePath)}
        , m_downloadPath {std::move(params.downloadPath)}
        , m_category {std::move(params.category)}
        , m_tags {std::move(params.tags)}
        , m_ratioLimit {cleanShareLimit(params.ratioLimit, MAX_RATIO)}
        , m_seedingTimeLimit {cleanShareLimit(params.seedingTimeLimit, MAX_SEEDING_MINUTES)}
        , m_inactiveSeedingTimeLimit {cleanShareLimit(params.inactiveSeedingTimeLimit, MAX_SEEDING_MINUTES)}
        , m_shareLimitAction {params.shareLimitAction}
        , m_operatingMode {params.operatingMode}
        , m_contentLayout {params.contentLayout}
        , m_hasSeedStatus {params.hasSeedStatus}
        , m_firstLastPiecePriority {params.firstLastPiecePriority}
        , m_autoTMM {params.useAutoTMM}
        , m_stopped {params.stopped}
        , m_sslParameters {sharingEmptyParts(params.sslParameters)}
        , m_downloadLimit {cleanLimitValue(m_resumeData.params().download_limit)}
        , m_uploadLimit {cleanLimitValue(m_resumeData.params().upload_limit)}
    {
        // Read from m_resumeData because params.nativeParams has been moved from. It is a
        // reference, so the setTorrentInfo call below is visible through it.
        const lt::add_torrent_params &nativeParams = m_resumeData.params();
        // Null when the torrent was added without this kind of user data; trackers and first
        // status then stay empty.
        auto *extensionData = nativeParams.userdata.get<TorrentExtensionData>();
        if (std::shared_ptr<lt::torrent_info> nativeInfo = nativeParams.ti)
        {
            // Has to come before the status is consumed further down: the engine's metadata is
            // reached through extensionData->status, which is reset there.
            if (const std::shared_ptr<lt::torrent_info> engineInfo = shareableEngineMetadata(extensionData, nativeParams))
            {
                nativeInfo = engineInfo;
                // The resume data must point to the engine's object too, or it would keep the
                // separate copy alive and nothing would be saved.
                m_resumeData.setTorrentInfo(nativeInfo);
                m_sharesEngineMetadata = true;
            }
            takeStoredMetadata(nativeInfo, nativeParams);
        }

        // The status is still the engine's empty one, which counts as
        // checking: so a running torrent keeps a FilesChecked condition.
        setStopCondition(params.stopCondition);

        if (extensionData)
        {
            m_trackers = TorrentTrackers(extensionData->trackers, extensionData->urlSeeds);
            // Assigning new containers gives the memory back, whereas clear() would leave the
            // vector's capacity allocated.
            extensionData->trackers = std::vector<lt::announce_entry>();
            extensionData->urlSeeds = std::set<std::string>();
            if (extensionData->status)
            {
                *m_engineStatus = EngineStatus(*extensionData->status);
                // The engine's full status is dropped once its values are taken over into
                // m_engineStatus.
                extensionData->status.reset();
            }
        }

        m_addedTime = QDateTime::fromSecsSinceEpoch(m_engineStatus->added_time, Qt::UTC);
        // Zero means the event has not happened; the date is then left null instead of showing
        // 1970.
        if (m_engineStatus->completed_time > 0)
            m_completedTime = QDateTime::fromSecsSinceEpoch(m_engineStatus->completed_time, Qt::UTC);
        if (m_engineStatus->last_seen_complete > 0)
            m_lastSeenComplete = QDateTime::fromSecsSinceEpoch(m_engineStatus->last_seen_complete, Qt::UTC);

        // Needs both the file table set up by takeStoredMetadata and the status taken just above.
        if (hasMetadata())
            updateFilesProgress();

        updateState();

        if (hasMetadata())
            applyFirstLastPiecePriority(m_firstLastPiecePriority);
    }

    // Returns the engine's own metadata object when it can stand in for ours, or null when the
    // torrent has to keep its copy. The tests run from the add parameters to the engine's object,
    // and one failure is enough to refuse.
    std::shared_ptr<lt::torrent_info> TorrentImpl::shareableEngineMetadata(const TorrentExtensionData *extensionData
            , const lt::add_torrent_params &nativeParams)
    {
        // The engine copies the metadata of every torrent it is given; with
        // thousands of torrents, keeping our own copy beside it is the larger
        // part of what a torrent costs us. Its copy is shared instead as long
        // as the engine leaves it as it was given: it changes it on its own
        // thread when it applies file renames and, for version 2 hashes, when
        // it drops the piece layers it has taken over (which the stored
        // metadata must keep). A torrent's files are given by name at every
        // add; a name the metadata lists already is no rename.
        if (!extensionData || !extensionData->status)
            return {};

        const lt::file_storage &listedFiles = nativeParams.ti->files();
        for (const auto &[nativeIndex, filePath] : nativeParams.renamed_files)
        {
            // The range is tested first, since file_path() must not be asked for an index the
            // metadata does not have. An entry that repeats the listed path passes; a single
            // differing one ends the sharing.
            if ((nativeIndex < lt::file_index_t {0}) || (nativeIndex >= listedFiles.end_file())
                    || (listedFiles.file_path(nativeIndex) != filePath))
            {
                return {};
            }
        }

        // The status holds the metadata weakly, so lock() gives null if the engine has let go of
        // it. orig_files() and files() are one object until a first rename makes the engine keep
        // the original list apart; different addresses thus reveal a rename.
        const std::shared_ptr<const lt::torrent_info> engineInfo = extensionData->status->torrent_file.lock();
        if (!engineInfo || engineInfo->info_hashes().has_v2() || (&engineInfo->orig_files() != &engineInfo->files()))
            return {};

        // The cast only satisfies the pointer type the resume data takes. The object is in use on
        // the engine's thread as well, so nothing may be written through this pointer.
        return std::const_pointer_cast<lt::torrent_info>(engineInfo);
    }

    // Ends the sharing begun in the constructor. It must be called before a rename is handed to
    // the engine, since afterwards the shared object may change while it is being read here.
    void TorrentImpl::keepOwnMetadata()
    {
        // Before the engine's first rename changes its copy on its thread.
        if (!std::exchange(m_sharesEngineMetadata, false))
            return;

        // Both holders of the engine's object, the file table and the resume data, are switched to
        // the same replacement. If one were left out, it would go on reading metadata that the
        // engine changes.
        const std::shared_ptr<lt::torrent_info> ownInfo = m_files.info().nativeInfo();
        m_files.replaceInfo(TorrentInfo {ownInfo});
        m_resumeData.setTorrentInfo(ownInfo);
    }

    // Fills the creation details and the file table from stored metadata. The file table needs one
    // path and one priority per file in the program's numbering, while the stored parameters use
    // the engine's, so both are translated first.
    void TorrentImpl::takeStoredMetadata(const std::shared_ptr<const lt::torrent_info> &sharedInfo
            , const lt::add_torrent_params &nativeParams)
    {
        const lt::torrent_info &nativeInfo = *sharedInfo;
        if (nativeInfo.creation_date() > 0)
            m_creationDate = QDateTime::fromSecsSinceEpoch(nativeInfo.creation_date(), Qt::UTC);
        m_creator = fromLTString(nativeInfo.creator());
        m_comment = fromLTString(nativeInfo.comment());

        const TorrentInfo metadata {sharedInfo};
        // The stored list may be short: files it does not cover were added
        // as unwanted, unless nothing was stored at all.
        std::vector<lt::download_priority_t> nativePriorities = nativeParams.file_priorities;
        // Works on a copy of the stored priorities, as the parameters here are read-only.
        const QList<DownloadPriority> filePriorities = TorrentResumeData::filePriorities(nativeInfo, metadata, nativePriorities);

        const QList<lt::file_index_t> nativeIndexes = metadata.nativeIndexes();
        PathList filePaths;
        filePaths.reserve(nativeIndexes.size());
        // i is the program's file number and nativeIndexes.at(i) the engine's. If the engine's
        // file 1 is a pad file, the list is {0, 2}, and the rename of the program's file 1 is
        // looked up under 2.
        for (int i = 0; i < nativeIndexes.size(); ++i)
        {
            const auto renamedIter = nativeParams.renamed_files.find(nativeIndexes.at(i));
            // Stored renames are names on disk, which may carry the incomplete suffix or the
            // unwanted folder; userPath takes these off. A file without a rename has its path from
            // the metadata.
            filePaths.append((renamedIter != nativeParams.renamed_files.end())
                    ? TorrentFiles::userPath(Path(renamedIter->second)) : metadata.filePath(i));
        }

        // Seed mode means the data is assumed complete, so every file starts as completed instead
        // of empty.
        const bool seedMode = static_cast<bool>(nativeParams.flags & lt::torrent_flags::seed_mode);
        m_files.reset(metadata, filePaths, filePriorities, seedMode);
    }

    // Defined here because the std::unique_ptr members need the complete types of the engine
    // handle and EngineStatus to delete them.
    TorrentImpl::~TorrentImpl() = default;

    // ---------------------------------------------------------------------
    // Resume data

    bool TorrentImpl::needSaveResumeData() const
    {
        return m_engineStatus->need_save_resume;
    }

    // Asks the engine for fresh resume data. The call only posts the request; the answer comes
    // later and enters through prepareResumeRecord.
    void TorrentImpl::requestResumeData(const lt::resume_data_flags_t flags)
    {
        // Cleared before the request goes out, so that a later change queues a request of its own.
        m_resumeDataRequestQueued = false;
        try
        {
            m_engineHandle->save_resume_data(flags);
        }
        catch (const lt::system_error &)
        {
            // The engine torrent is gone (a failed reload): no answer will
            // come, so none is counted as outstanding.
            return;
        }

        // Reached only if the request was accepted, which keeps the host's count of outstanding
        // answers in step with the answers that will come.
        m_host->handleTorrentResumeDataRequested(this);
    }

    // Called by the setters after they have changed a member. The record is built when the queued
    // call runs, so it also holds the changes made later in the same turn.
    void TorrentImpl::deferredRequestResumeData()
    {
        if (m_resumeDataRequestQueued)
            return;

        // Any number of changes in one event-loop turn make one request. What
        // the program keeps of the torrent is stored at once, not only with
        // the engine's answer, so that an acknowledged change does not wait
        // for the engine to reach the disk.
        QMetaObject::invokeMethod(this, [this]
        {
            // Our own values go out first, combined with the engine's last known answer; the
            // request that follows refreshes the engine's part.
            handOverResumeRecord();
            // While metadata is being taken in, the engine is also asked to put the info
            // dictionary into its answer.
            requestResumeData((m_pendingWork == PendingWork::MetadataIntake)
                    ? lt::torrent_handle::save_info_dict : lt::resume_data_flags_t {});
        }, Qt::QueuedConnection);

        // Setting the flag after queueing is fine: a queued call runs only once control is back in
        // the event loop, so it cannot clear the flag before this line. Since this object is the
        // call's context, the call is dropped if the torrent is destroyed first.
        m_resumeDataRequestQueued = true;
    }

    // The engine's answer is merged into the kept resume data first, because the record is copied
    // from there.
    void TorrentImpl::prepareResumeRecord(const lt::add_torrent_params &answer)
    {
        m_resumeData.takeAnswer(answer, m_missingFiles, m_files);
        handOverResumeRecord();
    }

    // Assembles a complete record from the current members and the engine's last answer and gives
    // it to the host. A new persistent member has to be added here as well as in the constructor,
    // or it is lost on the next start.
    void TorrentImpl::handOverResumeRecord()
    {
        LoadTorrentParams resumeRecord;
        resumeRecord.nativeParams = m_resumeData.params();
        resumeRecord.name = m_name;
        resumeRecord.category = m_category;
        resumeRecord.tags = m_tags;
        // With automatic management the record's paths stay empty and only the mode flag below is
        // stored.
        if (!m_autoTMM)
        {
            resumeRecord.savePath = m_savePath;
            resumeRecord.downloadPath = m_downloadPath;
        }
        resumeRecord.useAutoTMM = m_autoTMM;
        resumeRecord.contentLayout = m_contentLayout;
        resumeRecord.operatingMode = m_operatingMode;
        resumeRecord.firstLastPiecePriority = m_firstLastPiecePriority;
        resumeRecord.hasSeedStatus = m_hasSeedStatus;
        resumeRecord.stopped = m_stopped;
        resumeRecord.stopCondition = m_stopCondition;
        resumeRecord.ratioLimit = m_ratioLimit;
        resumeRecord.seedingTimeLimit = m_seedingTimeLimit;
        resumeRecord.inactiveSeedingTimeLimit = m_inactiveSeedingTimeLimit;
        resumeRecord.shareLimitAction = m_shareLimitAction;
        resumeRecord.sslParameters = m_sslParameters;
        resumeRecord.moveInProgress = m_moveInProgress;
        // Only the rename itself belongs in the record; the rest of each entry is bookkeeping for
        // the running program.
        for (const RecordedRename &recorded : std::as_const(m_renamesInProgress))
            resumeRecord.renamesInProgress.append(recorded.rename);
        // The limits set since the engine's last answer.
        lt::add_torrent_params &nativeParams = resumeRecord.nativeParams;
        // The stored value is cleaned before comparing, so -1 in the record and 0 here count as
        // equal and the record is left alone. A real difference is written in the engine's terms:
        // 50000 stays 50000, and 0 becomes -1.
        if (cleanLimitValue(nativeParams.upload_limit) != m_uploadLimit)
            nativeParams.upload_limit = (m_uploadLimit > 0) ? m_uploadLimit : -1;
        if (cleanLimitValue(nativeParams.download_limit) != m_downloadLimit)
            nativeParams.download_limit = (m_downloadLimit > 0) ? m_downloadLimit : -1;

        m_host->handleTorrentResumeDataReady(this, resumeRecord);
    }

    // ---------------------------------------------------------------------
    // Name and tags

    QString TorrentImpl::name() const
    {
        // The first non-empty source wins: the name given by the user, the metadata's, the one the
        // engine reports, and at last the id as text, so that a torrent without metadata still has
        // something to show.
        if (!m_name.isEmpty())
            return m_name;

        if (hasMetadata())
            return m_files.info().name();

        const QString name = QString::fromStdString(m_engineStatus->name);
        if (!name.isEmpty())
            return name;

        return id().toString();
    }

    void TorrentImpl::setName(const QString &name)
    {
        // Compares with the stored name, not with what name() shows. An empty name is accepted and
        // makes name() fall back to its other sources.
        if (m_name == name)
            return;

        m_name = name;
        deferredRequestResumeData();
        m_host->handleTorrentNameChanged(this);
    }

    TagSet TorrentImpl::tags() const
    {
        return m_tags;
    }

    bool TorrentImpl::hasTag(const Tag &tag) const
    {
        return m_tags.contains(tag);
    }

    // Returns true only if the torrent gained the tag; an invalid or already present tag changes
    // nothing and is not reported.
    bool TorrentImpl::addTag(const Tag &tag)
    {
        if (!tag.isValid())
            return false;
        if (hasTag(tag))
            return false;

        // The session must know the tag before a torrent carries it. If it refuses the tag, the
        // torrent stays unchanged.
        if (!m_host->hasTag(tag))
        {
            if (!m_host->addTag(tag))
                return false;
        }

        m_tags.insert(tag);
        deferredRequestResumeData();
        m_host->handleTorrentTagAdded(this, tag);
        return true;
    }

    bool TorrentImpl::removeTag(const Tag &tag)
    {
        // remove() tells whether the tag was there, so an absent tag causes neither a save nor a
        // report.
        if (!m_tags.remove(tag))
            return false;

        deferredRequestResumeData();
        m_host->handleTorrentTagRemoved(this, tag);
        return true;
    }

    void TorrentImpl::removeAllTags()
    {
        // Iterates over a copy, because removeTag changes m_tags and would invalidate iterators
        // into it. Going through removeTag also has each removal reported to the host.
        const TagSet currentTags = tags();
        for (const Tag &tag : currentTags)
            removeTag(tag);
    }

    // ---------------------------------------------------------------------
    // TLS

    SSLParameters TorrentImpl::sslParameters() const
    {
        return m_sslParameters;
    }

    void TorrentImpl::setSSLParameters(const SSLParameters &sslParams)
    {
        if (sslParams == m_sslParameters)
            return;

        // Stored and saved whether or not the engine can use the parameters; applySSLParameters
        // decides on that separately.
        m_sslParameters = sharingEmptyParts(sslParams);
        applySSLParameters();

        deferredRequestResumeData();
    }

    // Returns false, with nothing sent to the engine, unless the parameters are valid.
    bool TorrentImpl::applySSLParameters()
    {
        if (!m_sslParameters.isValid())
            return false;

        // The engine takes the contents in PEM form, not file names, in the order certificate,
        // private key, Diffie-Hellman parameters.
        m_engineHandle->set_ssl_certificate_buffer(m_sslParameters.certificate.toPem().toStdString()
                , m_sslParameters.privateKey.toPem().toStdString(), m_sslParameters.dhParams.toStdString());
        return true;
    }

    // ---------------------------------------------------------------------
    // Status accessors and limits

    Session *TorrentImpl::session() const
    {
        return m_host->session();
    }

    lt::torrent_handle TorrentImpl::nativeHandle() const
    {
        return *m_engineHandle;
    }

    InfoHash TorrentImpl::infoHash() const
    {
        return m_infoHash;
    }

    QDateTime TorrentImpl::creationDate() const
    {
        return m_creationDate;
    }

    QString TorrentImpl::creator() const
    {
        return m_creator;
    }

    QString TorrentImpl::comment() const
    {
        return m_comment;
    }

    bool TorrentImpl::isPrivate() const
    {
        return m_files.info().isPrivate();
    }

    qlonglong TorrentImpl::totalSize() const
    {
        return m_files.info().totalSize();
    }

    qlonglong TorrentImpl::wantedSize() const
    {
        return m_engineStatus->total_wanted;
    }

    qlonglong TorrentImpl::completedSize() const
    {
        return m_engineStatus->total_wanted_done;
    }

    int TorrentImpl::pieceLength() const
    {
        return m_files.info().pieceLength();
    }

    qlonglong TorrentImpl::wastedSize() const
    {
        // Bytes that failed the hash check plus bytes received more than once.
        return (m_engineStatus->total_failed_bytes + m_engineStatus->total_redundant_bytes);
    }

    int TorrentImpl::piecesCount() const
    {
        return m_files.info().piecesCount();
    }

    int TorrentImpl::piecesHave() const
    {
        return m_engineStatus->num_pieces;
    }

    QDateTime TorrentImpl::addedTime() const
    {
        return m_addedTime;
    }

    QDateTime TorrentImpl::completionTime() const
    {
        return m_completedTime;
    }

    QDateTime TorrentImpl::lastSeenComplete() const
    {
        return m_lastSeenComplete;
    }

    qlonglong TorrentImpl::activeTime() const
    {
        return lt::total_seconds(m_engineStatus->active_duration);
    }

    qlonglong TorrentImpl::finishedTime() const
    {
        return lt::total_seconds(m_engineStatus->finished_duration);
    }

    qlonglong TorrentImpl::timeSinceUpload() const
    {
        // A time point of zero means that nothing was ever uploaded, reported as -1 so that it
        // cannot be mistaken for "just now".
        if (m_engineStatus->last_upload.time_since_epoch().count() == 0)
            return -1;

        // Measured against the current clock, so the value keeps growing between two status
        // refreshes.
        return lt::total_seconds(lt::clock_type::now() - m_engineStatus->last_upload);
    }

    qlonglong TorrentImpl::timeSinceDownload() const
    {
        if (m_engineStatus->last_download.time_since_epoch().count() == 0)
            return -1;

        return lt::total_seconds(lt::clock_type::now() - m_engineStatus->last_download);
    }

    qlonglong TorrentImpl::timeSinceActivity() const
    {
        const qlonglong upTime = timeSinceUpload();
        const qlonglong downTime = timeSinceDownload();
        // If just one time is -1, the larger is the known one: 30 and -1 give 30. If both are
        // known, the smaller is the more recent activity: 30 and 200 give 30. If both are unknown,
        // the result is -1.
        return ((upTime < 0) != (downTime < 0)) ? std::max(upTime, downTime) : std::min(upTime, downTime);
    }

    qreal TorrentImpl::ratioLimit() const
    {
        return m_ratioLimit;
    }

    // Shared by the ratio and the two time limits. The comparison uses the cleaned value, so
    // asking for 12000 when the ratio limit is already 9999 triggers neither a save nor a report.
    template <typename T>
    void TorrentImpl::updateShareLimit(T &member, const T limit, const T maxLimit)
    {
        const T cleanLimit = cleanShareLimit(limit, maxLimit);
        if (member == cleanLimit)
            return;

        member = cleanLimit;
        deferredRequestResumeData();
        m_host->handleTorrentShareLimitChanged(this);
    }

    void TorrentImpl::setRatioLimit(const qreal limit)
    {
        updateShareLimit(m_ratioLimit, limit, MAX_RATIO);
    }

    int TorrentImpl::seedingTimeLimit() const
    {
        return m_seedingTimeLimit;
    }

    void TorrentImpl::setSeedingTimeLimit(const int limit)
    {
        updateShareLimit(m_seedingTimeLimit, limit, MAX_SEEDING_MINUTES);
    }

    int TorrentImpl::inactiveSeedingTimeLimit() const
    {
        return m_inactiveSeedingTimeLimit;
    }

    void TorrentImpl::setInactiveSeedingTimeLimit(const int limit)
    {
        updateShareLimit(m_inactiveSeedingTimeLimit, limit, MAX_SEEDING_MINUTES);
    }

    ShareLimitAction TorrentImpl::shareLimitAction() const
    {
        return m_shareLimitAction;
    }

    void TorrentImpl::setShareLimitAction(const ShareLimitAction action)
    {
        if (m_shareLimitAction == action)
            return;

        m_shareLimitAction = action;
        deferredRequestResumeData();
        m_host->handleTorrentShareLimitChanged(this);
    }

    TorrentInfo TorrentImpl::info() const
    {
        return m_files.info();
    }

    bool TorrentImpl::isSequentialDownload() const
    {
        return static_cast<bool>(m_engineStatus->flags & lt::torrent_flags::sequential_download);
    }

    int TorrentImpl::queuePosition() const
    {
        return static_cast<int>(m_engineStatus->queue_position);
    }

    qlonglong TorrentImpl::totalDownload() const
    {
        return m_engineStatus->all_time_download;
    }

    qlonglong TorrentImpl::totalUpload() const
    {
        return m_engineStatus->all_time_upload;
    }

    // Seconds until the download ends or, for a finished torrent, until the first share limit is
    // reached. Speeds are averaged over samples, which keeps the estimate from jumping with each
    // momentary rate.
    qlonglong TorrentImpl::eta() const
    {
        if (isStopped())
            return MAX_ETA;

        const SpeedSampleAvg speedAverage = m_payloadRateSamples.average();

        if (!isFinished())
        {
            // Without speed there is no estimate, and the division below would be by zero.
            if (speedAverage.download == 0)
                return MAX_ETA;
            // Remaining wanted bytes over the average speed: 600 MB left at 2 MB/s gives 300
            // seconds.
            return static_cast<qlonglong>((wantedSize() - completedSize()) / speedAverage.download);
        }

        const qreal maxRatioValue = maxRatio();
        const int maxSeedingTimeValue = maxSeedingTime();
        const int maxInactiveSeedingTimeValue = maxInactiveSeedingTime();

        qlonglong ratioEta = MAX_ETA;
        // A negative ratio limit means none, and without upload speed the limit is not getting
        // nearer; in both cases the estimate stays at MAX_ETA.
        if ((maxRatioValue >= 0) && (speedAverage.upload > 0))
        {
            // A torrent that downloaded nothing, for instance one added with its data, is measured
            // by its wanted size. With 1000 MB wanted, a limit of 2, 500 MB uploaded and 5 MB/s,
            // that is (2000 - 500) / 5 = 300 seconds.
            qlonglong realDL = totalDownload();
            if (realDL <= 0)
                realDL = wantedSize();
            ratioEta = static_cast<qlonglong>(((realDL * maxRatioValue) - totalUpload()) / speedAverage.upload);
        }

        qlonglong seedingTimeEta = MAX_ETA;
        // The limit is in minutes and the elapsed time in seconds; 60LL makes the product 64 bits
        // wide. A limit already passed gives 0: 60 minutes after 3700 seconds is 3600 - 3700,
        // raised to 0.
        if (maxSeedingTimeValue >= 0)
            seedingTimeEta = std::max<qlonglong>(((maxSeedingTimeValue * 60LL) - finishedTime()), 0);

        qlonglong inactiveSeedingTimeEta = MAX_ETA;
        if (maxInactiveSeedingTimeValue >= 0)
            inactiveSeedingTimeEta = std::max<qlonglong>(((maxInactiveSeedingTimeValue * 60LL) - timeSinceActivity()), 0);

        // Whichever limit comes first counts. Limits that are not set hold MAX_ETA, so they drop
        // out, and with none set that is the answer.
        return std::min({ratioEta, seedingTimeEta, inactiveSeedingTimeEta});
    }

    int TorrentImpl::seedsCount() const
    {
        return m_engineStatus->num_seeds;
    }

    int TorrentImpl::peersCount() const
    {
        return m_engineStatus->num_peers;
    }

    int TorrentImpl::leechsCount() const
    {
        return (m_engineStatus->num_peers - m_engineStatus->num_seeds);
    }

    int TorrentImpl::totalSeedsCount() const
    {
        // -1 means that no tracker has reported a count; the seeds in the engine's own peer list
        // are used instead.
        return (m_engineStatus->num_complete > -1) ? m_engineStatus->num_complete : m_engineStatus->list_seeds;
    }

    int TorrentImpl::totalPeersCount() const
    {
        const int peers = m_engineStatus->num_complete + m_engineStatus->num_incomplete;
        // With both tracker counts unknown the sum is -2, which selects the size of the peer list.
        return (peers > -1) ? peers : m_engineStatus->list_peers;
    }

    int TorrentImpl::totalLeechersCount() const
    {
        // Without a tracker count, the leechers are the known peers that are not seeds.
        return (m_engineStatus->num_incomplete > -1)
                ? m_engineStatus->num_incomplete : (m_engineStatus->list_peers - m_engineStatus->list_seeds);
    }

    int TorrentImpl::downloadLimit() const
    {
        return m_downloadLimit;
    }

    int TorrentImpl::uploadLimit() const
    {
        return m_uploadLimit;
    }

    void TorrentImpl::setDownloadLimit(const int limit)
    {
        // Cleaned before the comparison, so changing from 0 to -1 is no change.
        const int cleanValue = cleanLimitValue(limit);
        if (cleanValue == m_downloadLimit)
            return;

        // Kept in a member besides being sent to the engine, so that downloadLimit() answers with
        // the new value at once and the resume record can include it before the engine's next
        // answer.
        m_downloadLimit = cleanValue;
        m_engineHandle->set_download_limit(m_downloadLimit);
        deferredRequestResumeData();
        m_host->handleTorrentChanged(this);
    }

    void TorrentImpl::setUploadLimit(const int limit)
    {
        const int cleanValue = cleanLimitValue(limit);
        if (cleanValue == m_uploadLimit)
            return;

        m_uploadLimit = cleanValue;
        m_engineHandle->set_upload_limit(m_uploadLimit);
        deferredRequestResumeData();
        m_host->handleTorrentChanged(this);
    }

    bool TorrentImpl::superSeeding() const
    {
        return static_cast<bool>(m_engineStatus->flags & lt::torrent_flags::super_seeding);
    }

    bool TorrentImpl::isDHTDisabled() const
    {
        return static_cast<bool>(m_engineStatus->flags & lt::torrent_flags::disable_dht);
    }

    bool TorrentImpl::isPEXDisabled() const
    {
        return static_cast<bool>(m_engineStatus->flags & lt::torrent_flags::disable_pex);
    }

    bool TorrentImpl::isLSDDisabled() const
    {
        return static_cast<bool>(m_engineStatus->flags & lt::torrent_flags::disable_lsd);
    }

    // The getters follow with the next refresh; a second call before it
    // sends the flag again.
    void TorrentImpl::switchFlag(const lt::torrent_flags_t flag, const bool enable)
    {
        // The comparison is with the last refreshed status, not with the engine's present state.
        if (enable == static_cast<bool>(m_engineStatus->flags & flag))
            return;

        if (enable)
            m_engineHandle->set_flags(flag);
        else
            m_engineHandle->unset_flags(flag);
        deferredRequestResumeData();
    }

    void TorrentImpl::setSuperSeeding(const bool enable)
    {
        switchFlag(lt::torrent_flags::super_seeding, enable);
    }

    void TorrentImpl::setDHTDisabled(const bool disable)
    {
        switchFlag(lt::torrent_flags::disable_dht, disable);
    }

    void TorrentImpl::setPEXDisabled(const bool disable)
    {
        switchFlag(lt::torrent_flags::disable_pex, disable);
    }

    void TorrentImpl::setLSDDisabled(const bool disable)
    {
        switchFlag(lt::torrent_flags::disable_lsd, disable);
    }

    qreal TorrentImpl::distributedCopies() const
    {
        return m_engineStatus->distributed_copies;
    }

    qreal TorrentImpl::maxRatio() const
    {
        // -2 defers to the session's limit, read on every call, so a changed global setting
        // applies at once. The result may still be negative, meaning no limit; callers must test
        // for that.
        if (m_ratioLimit == -2)
            return m_host->globalMaxRatio();

        return m_ratioLimit;
    }

    int TorrentImpl::maxSeedingTime() const
    {
        if (m_seedingTimeLimit == -2)
            return m_host->globalMaxSeedingMinutes();

        return m_seedingTimeLimit;
    }

    int TorrentImpl::maxInactiveSeedingTime() const
    {
        if (m_inactiveSeedingTimeLimit == -2)
            return m_host->globalMaxInactiveSeedingMinutes();

        return m_inactiveSeedingTimeLimit;
    }

    // Uploaded bytes per downloaded byte, from 0 to MAX_RATIO.
    qreal TorrentImpl::realRatio() const
    {
        // With 1000 MB held but only 5 MB downloaded, below the 1% mark of 10 MB, the base is 1000
        // MB: 2000 MB uploaded then gives 2, not 400.
        const qint64 upload = m_engineStatus->all_time_upload;
        // Data added with the torrent counts: a torrent that downloaded
        // almost nothing shares relative to what it holds.
        const qint64 download = (m_engineStatus->all_time_download < (m_engineStatus->total_done * 0.01))
                ? m_engineStatus->total_done : m_engineStatus->all_time_download;

        // Nothing downloaded and nothing held: dividing is impossible, so the ratio is 0 without
        // upload and the maximum with it.
        if (download == 0)
            return (upload == 0) ? 0 : MAX_RATIO;

        const qreal ratio = upload / static_cast<qreal>(download);
        Q_ASSERT(ratio >= 0);
        return (ratio > MAX_RATIO) ? MAX_RATIO : ratio;
    }

    qreal TorrentImpl::popularity() const
    {
        // Seconds in an average Gregorian month.
        const qreal activeMonths = activeTime() / 2629746.0;
        // Ratio gained per month of activity: 3 after 5259492 active seconds, two months, gives
        // 1.5. A torrent that has not been active yet gets 0 instead of a division by zero.
        return (activeMonths > 0) ? (realRatio() / activeMonths) : 0;
    }

    int TorrentImpl::uploadPayloadRate() const
    {
        // The cached status may still hold the last rate from before the stop, so a stopped
        // torrent is answered with 0 directly.
        return isStopped() ? 0 : m_engineStatus->upload_payload_rate;
    }

    int TorrentImpl::downloadPayloadRate() const
    {
        return isStopped() ? 0 : m_engineStatus->download_payload_rate;
    }

    qlonglong TorrentImpl::totalPayloadUpload() const
    {
        return m_engineStatus->total_payload_upload;
    }

    qlonglong TorrentImpl::totalPayloadDownload() const
    {
        return m_engineStatus->total_payload_download;
    }

    int TorrentImpl::connectionsCount() const
    {
        return m_engineStatus->num_connections;
    }

    int TorrentImpl::connectionsLimit() const
    {
        return m_engineStatus->connections_limit;
    }

    qlonglong TorrentImpl::nextAnnounce() const
    {
        return lt::total_seconds(m_engineStatus->next_announce);
    }
}
