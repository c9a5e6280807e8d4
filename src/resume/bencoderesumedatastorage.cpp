#include "bencoderesumedatastorage.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include <libtorrent/bdecode.hpp>
#include <libtorrent/bencode.hpp>
#include <libtorrent/entry.hpp>
#include <libtorrent/read_resume_data.hpp>
#include <libtorrent/torrent_flags.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/write_resume_data.hpp>

#include <QByteArray>
#include <QFile>
#include <QSet>
#include <QSslCertificate>
#include <QSslKey>
#include <QThread>

#include "core/exceptions.h"
#include "core/fs.h"
#include "core/io.h"
#include "core/enum.h"
#include "core/logger.h"
#include "core/memory.h"
#include "settings/preferences.h"
#include "settings/profile.h"
#include "resumefolderwriter.h"
#include "resumerecord.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    // A batch is put in place once this many files wait, even while more
    // writes are queued, so that a long burst becomes durable in steps.
    const qsizetype MAX_BATCH_FILES = 2000;

    QByteArray bencoded(const lt::entry &data)
    {
        QByteArray result;
        lt::bencode(std::back_inserter(result), data);
        return result;
    }

    QString fromLTString(const lt::string_view str)
    {
        return QString::fromUtf8(str.data(), static_cast<qsizetype>(str.size()));
    }

    QByteArray bytesOf(const lt::string_view str)
    {
        return {str.data(), static_cast<qsizetype>(str.size())};
    }

    lt::entry::list_type toLTList(const TagSet &tags)
    {
        lt::entry::list_type list;
        list.reserve(tags.size());
        for (const Tag &tag : tags)
            list.emplace_back(tag.toString().toStdString());
        return list;
    }

    // The program's own keys of a resume record, found in one walk over its
    // dictionary. A key given twice counts as its first, as a lookup by key
    // would find it; a key that is not there is an empty node.
    class RecordKeys
    {
    public:
        enum Key
        {
            Category, ContentLayout, DownloadPath, FirstLastPiecePriority, HasRootFolder, InactiveSeedingTimeLimit
            , MoveDestination, Name, RatioLimit, Renames, SavePath, SeedStatus, SeedingTimeLimit, ShareLimitAction
            , SSLCertificate, SSLDhParams, SSLPrivateKey, StopCondition, Tags, KeyCount
        };

        explicit RecordKeys(const lt::bdecode_node &root)
        {
            const int size = root.dict_size();
            for (int i = 0; i < size; ++i)
            {
                const auto [key, value] = root.dict_at(i);
                const std::string_view name {key.data(), key.size()};
                if (!name.starts_with(PREFIX))
                    continue;

                const auto found = std::lower_bound(NAMES.cbegin(), NAMES.cend(), name
                        , [](const auto &entry, const std::string_view text) { return entry.first < text; });
                if ((found == NAMES.cend()) || (found->first != name))
                    continue;

                lt::bdecode_node &slot = m_nodes[found->second];
                if (slot.type() == lt::bdecode_node::none_t)
                    slot = value;
            }
        }

        const lt::bdecode_node &operator[](const Key key) const
        {
            return m_nodes[key];
        }

        bool hasMoveInProgress() const
        {
            return m_nodes[MoveDestination].type() != lt::bdecode_node::none_t;
        }

        bool hasRenamesInProgress() const
        {
            return m_nodes[Renames].type() != lt::bdecode_node::none_t;
        }

    private:
        static constexpr std::string_view PREFIX = "zDx-";
        // In byte order, for the binary search.
        static constexpr std::array<std::pair<std::string_view, Key>, KeyCount> NAMES
        {{
            {"zDx-category", Category}, {"zDx-contentLayout", ContentLayout}, {"zDx-downloadPath", DownloadPath}
            , {"zDx-firstLastPiecePriority", FirstLastPiecePriority}, {"zDx-hasRootFolder", HasRootFolder}
            , {"zDx-inactiveSeedingTimeLimit", InactiveSeedingTimeLimit}, {"zDx-moveDestination", MoveDestination}
            , {"zDx-name", Name}, {"zDx-ratioLimit", RatioLimit}, {"zDx-renames", Renames}, {"zDx-savePath", SavePath}
            , {"zDx-seedStatus", SeedStatus}, {"zDx-seedingTimeLimit", SeedingTimeLimit}
            , {"zDx-shareLimitAction", ShareLimitAction}, {"zDx-sslCertificate", SSLCertificate}
            , {"zDx-sslDhParams", SSLDhParams}, {"zDx-sslPrivateKey", SSLPrivateKey}
            , {"zDx-stopCondition", StopCondition}, {"zDx-tags", Tags}
        }};
        static_assert(std::is_sorted(NAMES.cbegin(), NAMES.cend()
                , [](const auto &left, const auto &right) { return left.first < right.first; }));

        std::array<lt::bdecode_node, KeyCount> m_nodes;
    };

    // 40 hexadecimal digits.
    bool isTorrentIDText(const QStringView text)
    {
        return (text.size() == 40) && std::all_of(text.cbegin(), text.cend(), [](const QChar c)
        {
            return ((c >= u'0') && (c <= u'9')) || ((c >= u'a') && (c <= u'f')) || ((c >= u'A') && (c <= u'F'));
        });
    }

    // The torrent ID part of a record's file name ("<ID>.fastresume"), else empty.
    QStringView recordBaseName(const QString &fileName)
    {
        const QStringView suffix = u".fastresume";
        if (!fileName.endsWith(suffix))
            return {};

        const QStringView baseName = QStringView(fileName).chopped(suffix.size());
        return isTorrentIDText(baseName) ? baseName : QStringView();
    }

    QString fastresumeFileName(const QString &baseName)
    {
        return baseName + u".fastresume";
    }

    QString torrentFileName(const QString &baseName)
    {
        return baseName + u".torrent";
    }
}

class BitTorrent::BencodeResumeDataStorage::Worker final : public QObject
{
    Q_DISABLE_COPY_MOVE(Worker)

public:
    Worker(const Path &resumeDataDir, const QHash<TorrentID, QString> &fileNames);

    void store(const TorrentID &id, const LoadTorrentParams &resumeData);
    void remove(const TorrentID &id);
    void storeQueue(const QList<TorrentID> &queue);
    // Puts every file written so far in place.
    void commit();
    // The number of writes that failed since the last call.
    int flush();

private:
    QString baseName(const TorrentID &id) const;
    static QString failureMessage(const QString &fileName);
    // The file is put in place only if the one it depends on (when given) was.
    void write(const QString &fileName, const QByteArray &data, const QString &dependsOn = {});
    // Writes are put in place together once the writes queued behind them
    // are done too.
    void commitLater();

    const Path m_resumeDataDir;
    const QHash<TorrentID, QString> m_fileNames;
    ResumeFolderWriter m_writer;
    // The metadata of a torrent does not change: a .torrent file put in place
    // by this worker is not written again for each record (a hash of its
    // content tells). Those of the batch count once it is committed.
    QHash<TorrentID, std::size_t> m_metadataOnDisk;
    QHash<TorrentID, std::size_t> m_metadataInBatch;
    bool m_isCommitQueued = false;
    int m_failedWriteCount = 0;
};

BitTorrent::BencodeResumeDataStorage::BencodeResumeDataStorage(const Path &path, QObject *parent)
    : ResumeDataStorage(path, parent)
    , m_ioThread {new QThread}
{
    if (!path.exists() && !Utils::Fs::mkpath(path))
    {
        throw RuntimeError(tr("Cannot create torrent resume folder: \"%1\"")
                .arg(path.toString()));
    }

    // One listing serves both: the records, and what a crash left behind.
    const QStringList fileNames = ResumeFolderWriter::fileNames(path);
    m_registeredTorrents.reserve(fileNames.size() / 2);
    for (const QString &fileName : fileNames)
    {
        const QStringView baseName = recordBaseName(fileName);
        if (baseName.isEmpty())
            continue;

        const TorrentID id = TorrentID::fromString(baseName.toString());
        m_registeredTorrents.append(id);
        if (!m_fileNames.contains(id))
            m_fileNames.insert(id, baseName.toString());
    }

    loadQueue(path / Path(u"queue"_s));
    ResumeFolderWriter::removeLeftovers(path, fileNames);

    m_asyncWorker = new Worker(path, m_fileNames);
    m_asyncWorker->moveToThread(m_ioThread.get());
    connect(m_ioThread.get(), &QThread::finished, m_asyncWorker, &QObject::deleteLater);
    m_ioThread->setObjectName(u"BencodeResumeDataStorage m_ioThread"_s);
    m_ioThread->start();
}

BitTorrent::BencodeResumeDataStorage::~BencodeResumeDataStorage()
{
    waitForLoadingThread();

    // Quitting the thread would drop the writes still queued for it: wait
    // until the worker has reached the end of its queue and put every
    // written file in place.
    QMetaObject::invokeMethod(m_asyncWorker, [worker = m_asyncWorker] { worker->commit(); }
            , Qt::BlockingQueuedConnection);
}

QList<BitTorrent::TorrentID> BitTorrent::BencodeResumeDataStorage::registeredTorrents() const
{
    return m_registeredTorrents;
}

BitTorrent::LoadResumeDataResult BitTorrent::BencodeResumeDataStorage::load(const TorrentID &id) const
{
    return load(id, currentLimits(), AT_FDCWD);
}

BitTorrent::BencodeResumeDataStorage::Limits BitTorrent::BencodeResumeDataStorage::currentLimits()
{
    const Preferences *pref = Preferences::instance();
    return {pref->torrentFileSizeLimit(), pref->bdecodeDepthLimit(), pref->bdecodeTokenLimit()};
}

BitTorrent::LoadResumeDataResult BitTorrent::BencodeResumeDataStorage::load(const TorrentID &id, const Limits &limits
        , const int folderFD) const
{
    const QString baseName = m_fileNames.value(id, id.toString());
    // Relative to the open folder, else by the whole path.
    const auto readRecordFile = [this, folderFD, &limits](const QString &fileName)
    {
        return (folderFD == AT_FDCWD) ? Utils::IO::readFile((path() / Path(fileName)), limits.fileSize)
                : Utils::IO::readFileAt(folderFD, path(), fileName, limits.fileSize);
    };

    const auto resumeDataReadResult = readRecordFile(fastresumeFileName(baseName));
    if (!resumeDataReadResult)
        return nonstd::make_unexpected(resumeDataReadResult.error().message);

    // A torrent whose metadata is not known yet has no .torrent file.
    const auto metadataReadResult = readRecordFile(torrentFileName(baseName));
    if (!metadataReadResult && (metadataReadResult.error().kind != Utils::IO::ReadError::OpenFailed))
        return nonstd::make_unexpected(metadataReadResult.error().message);

    return decodeResumeFiles(resumeDataReadResult.value(), metadataReadResult.value_or(QByteArray()), limits);
}

void BitTorrent::BencodeResumeDataStorage::store(const TorrentID &id, const LoadTorrentParams &resumeData) const
{
    quint64 task = 0;
    {
        const QMutexLocker locker {&m_pendingRecordsMutex};
        if (const auto iter = m_pendingStoreTasks.constFind(id); iter != m_pendingStoreTasks.cend())
        {
            // The task already handed over writes this newer record instead.
            // A record without metadata means "unchanged", so the metadata of
            // the record it replaces, not on disk yet, stays with it.
            LoadTorrentParams &pending = m_pendingRecords[iter.value()];
            std::shared_ptr<lt::torrent_info> metadata = std::move(pending.nativeParams.ti);
            pending = resumeData;
            if (!pending.nativeParams.ti)
                pending.nativeParams.ti = std::move(metadata);
            return;
        }
        task = ++m_lastStoreTask;
        m_pendingStoreTasks.insert(id, task);
        m_pendingRecords.insert(task, resumeData);
    }

    ++m_pendingStores;
    QMetaObject::invokeMethod(m_asyncWorker, [this, worker = m_asyncWorker, id, task]
    {
        std::optional<LoadTorrentParams> record;
        {
            const QMutexLocker locker {&m_pendingRecordsMutex};
            record = m_pendingRecords.take(task);
            if (m_pendingStoreTasks.value(id) == task)
                m_pendingStoreTasks.remove(id);
            // A hash keeps the room of its largest burst, a whole record per
            // entry: thousands of torrents added at once would hold it for good.
            if (m_pendingRecords.isEmpty())
                m_pendingRecords.clear();
            if (m_pendingStoreTasks.isEmpty())
                m_pendingStoreTasks.clear();
        }
        worker->store(id, *record);
        record.reset();
        // The records of a burst (thousands of torrents added at once) waited
        // in the queue between longer-lived memory: once it is written, the
        // pages they leave free go back to the system.
        if (--m_pendingStores == 0)
            Utils::Memory::releaseFreedHeap();
    });
}

void BitTorrent::BencodeResumeDataStorage::remove(const TorrentID &id) const
{
    {
        // A record stored after the removal is written after it.
        const QMutexLocker locker {&m_pendingRecordsMutex};
        m_pendingStoreTasks.remove(id);
    }
    QMetaObject::invokeMethod(m_asyncWorker, [worker = m_asyncWorker, id]
    {
        worker->remove(id);
    });
}

void BitTorrent::BencodeResumeDataStorage::storeQueue(const QList<TorrentID> &queue) const
{
    QMetaObject::invokeMethod(m_asyncWorker, [worker = m_asyncWorker, queue]
    {
        worker->storeQueue(queue);
    });
}

void BitTorrent::BencodeResumeDataStorage::flush()
{
    // The destructor waits for the worker's queue, so the store outlives the call.
    QMetaObject::invokeMethod(m_asyncWorker, [this, worker = m_asyncWorker]
    {
        emit flushed(worker->flush());
    });
}

void BitTorrent::BencodeResumeDataStorage::doLoadAll()
{
    emit loadStarted(m_registeredTorrents);

    const Limits limits = currentLimits();
    // The files are opened relative to the folder, not each by its whole path.
    const int folderFD = ::open(QFile::encodeName(path().data()).constData(), (O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (const TorrentID &torrentID : m_registeredTorrents)
        onResumeDataLoaded(torrentID, load(torrentID, limits, ((folderFD >= 0) ? folderFD : AT_FDCWD)));
    if (folderFD >= 0)
        ::close(folderFD);

    emit loadFinished();
}

void BitTorrent::BencodeResumeDataStorage::loadQueue(const Path &queueFilename)
{
    QFile queueFile {queueFilename.data()};
    if (!queueFile.exists())
        return;

    if (!queueFile.open(QFile::ReadOnly))
    {
        LogMsg(tr("Couldn't load torrents queue: %1").arg(queueFile.errorString()), Log::Warning);
        return;
    }

    // The queued torrents are moved to the front in the file's order, each
    // found through its place in the list rather than by a search per line.
    QHash<TorrentID, qsizetype> positions;
    positions.reserve(m_registeredTorrents.size());
    for (qsizetype i = 0; i < m_registeredTorrents.size(); ++i)
        positions.insert(m_registeredTorrents[i], i);
    qsizetype start = 0;

    // A line is read 47 bytes at a time at most; a longer one counts as
    // several lines.
    char lineBuffer[48];
    while (true)
    {
        const qint64 lineLength = queueFile.readLine(lineBuffer, sizeof(lineBuffer));
        if (lineLength <= 0)
            break;

        const QString line = QString::fromLatin1(QByteArray(lineBuffer, lineLength).trimmed());
        if (line.isEmpty())
            break;

        if (!isTorrentIDText(line))
            continue;

        const TorrentID torrentID = TorrentID::fromString(line);
        const auto found = positions.find(torrentID);
        // Not there, or moved to the front already.
        if ((found == positions.end()) || (found.value() < start))
            continue;

        const qsizetype pos = found.value();
        positions.insert(m_registeredTorrents[start], pos);
        positions.insert(torrentID, start);
        m_registeredTorrents.swapItemsAt(start, pos);
        ++start;
    }
}

BitTorrent::LoadResumeDataResult BitTorrent::BencodeResumeDataStorage::decodeResumeFiles(
        const QByteArray &fastresumeData, const QByteArray &torrentData, const Limits &limits) const
{
    const int depthLimit = limits.depth;
    const int tokenLimit = limits.tokens;

    lt::error_code ec;
    const lt::bdecode_node resumeDataRoot = lt::bdecode(fastresumeData, ec, nullptr, depthLimit, tokenLimit);
    if (ec)
        return nonstd::make_unexpected(tr("Cannot parse resume data: %1").arg(QString::fromStdString(ec.message())));

    if (resumeDataRoot.type() != lt::bdecode_node::dict_t)
        return nonstd::make_unexpected(tr("Cannot parse resume data: invalid format"));

    // The record's own keys are found in one walk over the dictionary:
    // looked up one by one, each would walk the ~50 keys again, and the
    // program's keys sort last.
    const RecordKeys keys {resumeDataRoot};
    const auto stringValue = [](const lt::bdecode_node &node)
    {
        return (node.type() == lt::bdecode_node::string_t) ? node.string_value() : lt::string_view();
    };
    const auto intValue = [](const lt::bdecode_node &node, const std::int64_t defaultValue = 0)
    {
        return (node.type() == lt::bdecode_node::int_t) ? node.int_value() : defaultValue;
    };

    LoadTorrentParams torrentParams;
    torrentParams.category = fromLTString(stringValue(keys[RecordKeys::Category]));
    torrentParams.name = fromLTString(stringValue(keys[RecordKeys::Name]));
    torrentParams.hasSeedStatus = intValue(keys[RecordKeys::SeedStatus]);
    torrentParams.firstLastPiecePriority = intValue(keys[RecordKeys::FirstLastPiecePriority]);
    torrentParams.seedingTimeLimit = intValue(keys[RecordKeys::SeedingTimeLimit], -2);
    torrentParams.inactiveSeedingTimeLimit = intValue(keys[RecordKeys::InactiveSeedingTimeLimit], -2);
    torrentParams.shareLimitAction = Utils::Enum::fromKeyName(
            fromLTString(stringValue(keys[RecordKeys::ShareLimitAction])), ShareLimitAction::Default);

    torrentParams.savePath = Profile::instance()->fromPortablePath(
            Path(fromLTString(stringValue(keys[RecordKeys::SavePath]))));
    torrentParams.useAutoTMM = torrentParams.savePath.isEmpty();
    if (!torrentParams.useAutoTMM)
    {
        torrentParams.downloadPath = Profile::instance()->fromPortablePath(
                Path(fromLTString(stringValue(keys[RecordKeys::DownloadPath]))));
    }

    // Older files said only whether the content had a root folder.
    const lt::bdecode_node &contentLayoutNode = keys[RecordKeys::ContentLayout];
    if (contentLayoutNode.type() == lt::bdecode_node::string_t)
    {
        torrentParams.contentLayout = Utils::Enum::fromKeyName(
                fromLTString(contentLayoutNode.string_value()), TorrentContentLayout::Original);
    }
    else
    {
        const bool hasRootFolder = intValue(keys[RecordKeys::HasRootFolder]);
        torrentParams.contentLayout = hasRootFolder ? TorrentContentLayout::Original : TorrentContentLayout::NoSubfolder;
    }

    torrentParams.stopCondition = Utils::Enum::fromKeyName(
            fromLTString(stringValue(keys[RecordKeys::StopCondition])), Torrent::StopCondition::None);

    torrentParams.sslParameters = SSLParameters::fromPem(bytesOf(stringValue(keys[RecordKeys::SSLCertificate]))
            , bytesOf(stringValue(keys[RecordKeys::SSLPrivateKey]))
            , bytesOf(stringValue(keys[RecordKeys::SSLDhParams])));

    // Older files held the ratio as text.
    const lt::string_view ratioLimitString = stringValue(keys[RecordKeys::RatioLimit]);
    if (ratioLimitString.empty())
        torrentParams.ratioLimit = intValue(keys[RecordKeys::RatioLimit], -2000) / 1000.0;
    else
        torrentParams.ratioLimit = fromLTString(ratioLimitString).toDouble();

    const lt::bdecode_node &tagsNode = keys[RecordKeys::Tags];
    if (tagsNode.type() == lt::bdecode_node::list_t)
    {
        for (int i = 0; i < tagsNode.list_size(); ++i)
            torrentParams.tags.insert(Tag(fromLTString(tagsNode.list_string_value_at(i))));
    }

    // Rare: only records cut short in the middle of a move or a rename.
    if (keys.hasMoveInProgress())
        ResumeRecord::readMoveInProgress(resumeDataRoot, torrentParams);
    if (keys.hasRenamesInProgress())
        ResumeRecord::readRenamesInProgress(resumeDataRoot, torrentParams);

    lt::add_torrent_params &p = torrentParams.nativeParams;
    p = lt::read_resume_data(resumeDataRoot, ec, 2097152);
    if (ec)
        return nonstd::make_unexpected(tr("Cannot parse resume data: %1").arg(QString::fromStdString(ec.message())));

    if (!torrentData.isEmpty())
    {
        const lt::bdecode_node torrentInfoRoot = lt::bdecode(torrentData, ec, nullptr, depthLimit, tokenLimit);
        if (ec)
            return nonstd::make_unexpected(tr("Cannot parse torrent info: %1").arg(QString::fromStdString(ec.message())));

        if (torrentInfoRoot.type() != lt::bdecode_node::dict_t)
            return nonstd::make_unexpected(tr("Cannot parse torrent info: invalid format"));

        const auto torrentInfo = std::make_shared<lt::torrent_info>(torrentInfoRoot, ec);
        if (ec)
            return nonstd::make_unexpected(tr("Cannot parse torrent info: %1").arg(QString::fromStdString(ec.message())));

        const lt::info_hash_t &resumeHashes = p.info_hashes;
        const lt::info_hash_t &metadataHashes = torrentInfo->info_hashes();
        if ((!resumeHashes.v1.is_all_zeros() && (resumeHashes.v1 != metadataHashes.v1))
                || (!resumeHashes.v2.is_all_zeros() && (resumeHashes.v2 != metadataHashes.v2)))
        {
            return nonstd::make_unexpected(tr("Mismatching info-hash detected in resume data"));
        }

        p.ti = torrentInfo;
    }

    p.save_path = ResumeRecord::nativeSavePathFromPortable(p.save_path);
    if (p.save_path.empty())
        return nonstd::make_unexpected(tr("Corrupted resume data: %1").arg(tr("save_path is invalid")));

    torrentParams.stopped = (p.flags & lt::torrent_flags::paused) && !(p.flags & lt::torrent_flags::auto_managed);
    torrentParams.operatingMode = (p.flags & (lt::torrent_flags::paused | lt::torrent_flags::auto_managed))
            ? TorrentOperatingMode::AutoManaged : TorrentOperatingMode::Forced;

    if (p.flags & lt::torrent_flags::stop_when_ready)
    {
        torrentParams.stopCondition = Torrent::StopCondition::FilesChecked;
        p.flags &= ~lt::torrent_flags::stop_when_ready;
    }

    if ((!p.ti || !p.ti->is_valid()) && !resumeDataRoot.dict_find("info-hash"))
        return nonstd::make_unexpected(tr("Resume data is invalid: neither metadata nor info-hash was found"));

    return torrentParams;
}

BitTorrent::BencodeResumeDataStorage::Worker::Worker(const Path &resumeDataDir
        , const QHash<TorrentID, QString> &fileNames)
    : m_resumeDataDir {resumeDataDir}
    , m_fileNames {fileNames}
    , m_writer {resumeDataDir}
{
}

QString BitTorrent::BencodeResumeDataStorage::Worker::baseName(const TorrentID &id) const
{
    return m_fileNames.value(id, id.toString());
}

QString BitTorrent::BencodeResumeDataStorage::Worker::failureMessage(const QString &fileName)
{
    if (fileName.endsWith(u".torrent"))
        return tr("Couldn't save torrent metadata to '%1'. Error: %2.");
    if (fileName.endsWith(u".fastresume"))
        return tr("Couldn't save torrent resume data to '%1'. Error: %2.");
    return tr("Couldn't save data to '%1'. Error: %2");
}

void BitTorrent::BencodeResumeDataStorage::Worker::write(const QString &fileName, const QByteArray &data
        , const QString &dependsOn)
{
    if (const nonstd::expected<void, QString> result = m_writer.write(fileName, data, dependsOn); !result)
    {
        LogMsg(failureMessage(fileName).arg((m_resumeDataDir / Path(fileName)).toString(), result.error()), Log::Critical);
        ++m_failedWriteCount;
    }
    commitLater();
}

void BitTorrent::BencodeResumeDataStorage::Worker::commitLater()
{
    if (m_writer.pendingCount() >= MAX_BATCH_FILES)
    {
        commit();
        return;
    }

    if (m_isCommitQueued)
        return;

    // Queued behind the writes posted so far.
    m_isCommitQueued = true;
    QMetaObject::invokeMethod(this, [this] { commit(); }, Qt::QueuedConnection);
}

void BitTorrent::BencodeResumeDataStorage::Worker::commit()
{
    m_isCommitQueued = false;
    const QList<ResumeFolderWriter::Failure> failures = m_writer.commit();
    QSet<QString> failedNames;
    for (const ResumeFolderWriter::Failure &failure : failures)
        failedNames.insert(failure.path.filename());
    for (auto iter = m_metadataInBatch.cbegin(); iter != m_metadataInBatch.cend(); ++iter)
    {
        if (failedNames.contains(torrentFileName(baseName(iter.key()))))
            m_metadataOnDisk.remove(iter.key());
        else
            m_metadataOnDisk.insert(iter.key(), iter.value());
    }
    m_metadataInBatch.clear();

    for (const ResumeFolderWriter::Failure &failure : failures)
    {
        // A file that cannot be deleted would bring the torrent back at the
        // next start, so that is worth a line in the log too.
        if (failure.isRemoval)
        {
            LogMsg(tr("Couldn't remove torrent resume data file '%1'. Error: %2.")
                    .arg(failure.path.toString(), failure.error), Log::Critical);
        }
        else if (!failure.isSkipped)
        {
            LogMsg(failureMessage(failure.path.filename()).arg(failure.path.toString(), failure.error), Log::Critical);
        }
        ++m_failedWriteCount;
    }
}

void BitTorrent::BencodeResumeDataStorage::Worker::store(const TorrentID &id, const LoadTorrentParams &resumeData)
{
    const lt::add_torrent_params p = ResumeRecord::nativeParamsToStore(resumeData);
    lt::entry data = lt::write_resume_data(p);

    // The metadata goes to a file of its own, put in place first: a
    // .fastresume file never refers to metadata that is not on disk.
    bool dependsOnMetadata = false;
    if (p.ti)
    {
        const QByteArray metadata = bencoded(ResumeRecord::takeMetadata(data));
        const std::size_t metadataHash = qHash(metadata);
        const auto onDisk = m_metadataOnDisk.constFind(id);
        if ((onDisk == m_metadataOnDisk.cend()) || (onDisk.value() != metadataHash))
        {
            // Counted before the write: a full batch is committed within it.
            m_metadataInBatch.insert(id, metadataHash);
            const qsizetype failedBefore = m_failedWriteCount;
            write(torrentFileName(baseName(id)), metadata);
            if (m_failedWriteCount != failedBefore)
            {
                m_metadataInBatch.remove(id);
                return;
            }
            dependsOnMetadata = true;
        }
    }

    data["zDx-name"] = resumeData.name.toStdString();
    data["zDx-category"] = resumeData.category.toStdString();
    data["zDx-tags"] = toLTList(resumeData.tags);
    data["zDx-contentLayout"] = Utils::Enum::toKeyName(resumeData.contentLayout).toStdString();
    data["zDx-seedStatus"] = resumeData.hasSeedStatus ? 1 : 0;
    data["zDx-firstLastPiecePriority"] = resumeData.firstLastPiecePriority ? 1 : 0;
    data["zDx-stopCondition"] = Utils::Enum::toKeyName(resumeData.stopCondition).toStdString();
    data["zDx-ratioLimit"] = ResumeRecord::encodeRatioLimit(resumeData.ratioLimit);
    data["zDx-seedingTimeLimit"] = resumeData.seedingTimeLimit;
    data["zDx-inactiveSeedingTimeLimit"] = resumeData.inactiveSeedingTimeLimit;
    data["zDx-shareLimitAction"] = Utils::Enum::toKeyName(resumeData.shareLimitAction).toStdString();

    if (!resumeData.useAutoTMM)
    {
        data["zDx-savePath"] = Profile::instance()->toPortablePath(resumeData.savePath).data().toStdString();
        data["zDx-downloadPath"] = Profile::instance()->toPortablePath(resumeData.downloadPath).data().toStdString();
    }

    const SSLParameters &ssl = resumeData.sslParameters;
    if (!ssl.certificate.isNull())
        data["zDx-sslCertificate"] = ssl.certificate.toPem().toStdString();
    if (!ssl.privateKey.isNull())
        data["zDx-sslPrivateKey"] = ssl.privateKey.toPem().toStdString();
    if (!ssl.dhParams.isEmpty())
        data["zDx-sslDhParams"] = ssl.dhParams.toStdString();

    ResumeRecord::writeMoveInProgress(data, resumeData);
    ResumeRecord::writeRenamesInProgress(data, resumeData);

    write(fastresumeFileName(baseName(id)), bencoded(data), (dependsOnMetadata ? torrentFileName(baseName(id)) : QString()));
}

void BitTorrent::BencodeResumeDataStorage::Worker::remove(const TorrentID &id)
{
    const QString name = baseName(id);
    m_metadataOnDisk.remove(id);
    m_metadataInBatch.remove(id);
    m_writer.remove(fastresumeFileName(name));
    m_writer.remove(torrentFileName(name));
    commitLater();
}

void BitTorrent::BencodeResumeDataStorage::Worker::storeQueue(const QList<TorrentID> &queue)
{
    QByteArray data;
    // 40 hexadecimal digits and a line feed each.
    data.reserve(41 * queue.size());
    for (const BitTorrent::TorrentID &torrentID : queue)
        data += (torrentID.toString().toLatin1() + '\n');

    write(u"queue"_s, data);
}

int BitTorrent::BencodeResumeDataStorage::Worker::flush()
{
    commit();
    return std::exchange(m_failedWriteCount, 0);
}
