/*
 * Keeps the table of watched folders, saves it as JSON and mirrors each change to a worker on a
 * second thread. A change goes through applyWatchedFolder() or removeWatchedFolder(), which update
 * the table, post the same change to the worker and emit a signal; for a change made by a caller,
 * store() then writes the whole table. At start load() fills the table from the file or from the
 * older setting. Finds come back as signals and go to the session. The worker is reached through
 * queued calls that carry copies, so the two threads share no table.
 */
#include "torrentfileswatcher.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QThread>
#include <QVariantMap>

#include "core/exceptions.h"
#include "core/fs.h"
#include "core/io.h"
#include "core/logger.h"
#include "session/session.h"
#include "settings/preferences.h"
#include "settings/profile.h"
#include "settings/settingsstorage.h"
#include "torrent/torrentdescriptor.h"
#include "torrentfileswatcherworker.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    const QString CONF_FILE_NAME = u"watched_folders.json"_s;
    const qint64 MAX_CONF_FILE_SIZE = 10 * 1024 * 1024;
    // An unreadable file is renamed with this suffix before a new one is written.
    const QString UNREADABLE_FILE_SUFFIX = u".bad"_s;
    // The setting's older form, imported once and then removed.
    const QString LEGACY_SCAN_DIRS_KEY = u"Preferences/Downloads/ScanDirsV2"_s;

    const QString OPTION_ADDTORRENTPARAMS = u"add_torrent_params"_s;
    const QString OPTION_RECURSIVE = u"recursive"_s;

    Path configFilePath()
    {
        return specialFolderLocation(SpecialFolder::Config) / Path(CONF_FILE_NAME);
    }

    // Goes by the stored type, not by the text: the number 0 is an integer, the string "0" is not
    // and is taken for a path by the import.
    bool isInteger(const QVariant &value)
    {
        switch (value.typeId())
        {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
            return true;
        default:
            return false;
        }
    }

    // Lenient: a missing member or one of the wrong type reads as an empty object or as false and
    // raises no error here.
    TorrentFilesWatcher::WatchedFolderOptions parseWatchedFolderOptions(const QJsonObject &jsonObj)
    {
        TorrentFilesWatcher::WatchedFolderOptions options;
        options.addTorrentParams = BitTorrent::parseAddTorrentParams(jsonObj.value(OPTION_ADDTORRENTPARAMS).toObject());
        options.recursive = jsonObj.value(OPTION_RECURSIVE).toBool();
        return options;
    }

    QJsonObject serializeWatchedFolderOptions(const TorrentFilesWatcher::WatchedFolderOptions &options)
    {
        return {
            {OPTION_ADDTORRENTPARAMS, BitTorrent::serializeAddTorrentParams(options.addTorrentParams)},
            {OPTION_RECURSIVE, options.recursive}
        };
    }
}

TorrentFilesWatcher *TorrentFilesWatcher::m_instance = nullptr;

// The session is taken as it is at the first call; later calls change nothing while the instance
// exists.
void TorrentFilesWatcher::initInstance()
{
    if (!m_instance)
        m_instance = new TorrentFilesWatcher(BitTorrent::Session::instance());
}

void TorrentFilesWatcher::freeInstance()
{
    delete m_instance;
    m_instance = nullptr;
}

TorrentFilesWatcher *TorrentFilesWatcher::instance()
{
    return m_instance;
}

TorrentFilesWatcher::TorrentFilesWatcher(BitTorrent::Session *session)
    : m_session {session}
    , m_ioThread {new QThread}
    , m_worker {new Worker(new QFileSystemWatcher)}
{
    // Finds cross from the worker's thread as queued signals.
    qRegisterMetaType<BitTorrent::TorrentDescriptor>();
    qRegisterMetaType<BitTorrent::AddTorrentParams>();
    qRegisterMetaType<WatchedFolderOptions>();

    connect(m_worker, &Worker::torrentFound, this, &TorrentFilesWatcher::onTorrentFound);
    // Takes the worker's children along, the file system watcher and the timers, so their events
    // are handled on that thread too.
    m_worker->moveToThread(m_ioThread.get());
    connect(m_ioThread.get(), &QThread::finished, m_worker, &QObject::deleteLater);
    m_ioThread->setObjectName(u"TorrentFilesWatcher m_ioThread"_s);
    m_ioThread->start(QThread::InheritPriority);

    // The session's default can only change through the preferences.
    updateWorkerAutoTMMDefault();
    if (Preferences *const pref = Preferences::instance())
        connect(pref, &Preferences::changed, this, &TorrentFilesWatcher::updateWorkerAutoTMMDefault);

    // Comes last: queued calls reach the worker in the order they were posted, so it knows the
    // session's default before it gets its first folder.
    load();
}

TorrentFilesWatcher::~TorrentFilesWatcher()
{
    // The worker finishes the scan it is in and goes with its thread.
    m_ioThread.reset();
}

QHash<Path, TorrentFilesWatcher::WatchedFolderOptions> TorrentFilesWatcher::folders() const
{
    return m_watchedFolders;
}

void TorrentFilesWatcher::setWatchedFolder(const Path &path, const WatchedFolderOptions &options)
{
    // Throws before anything is stored, so a refused path leaves the file as it was.
    applyWatchedFolder(path, options);
    store();
}

void TorrentFilesWatcher::removeWatchedFolder(const Path &path)
{
    if (!m_watchedFolders.remove(path))
        return;

    if (m_worker)
    {
        QMetaObject::invokeMethod(m_worker, [worker = m_worker, path]
        {
            worker->removeWatchedFolder(path);
        }, Qt::QueuedConnection);
    }
    emit watchedFolderRemoved(path);
    store();
}

void TorrentFilesWatcher::onTorrentFound(const BitTorrent::TorrentDescriptor &torrentDescr
        , const BitTorrent::AddTorrentParams &addTorrentParams)
{
    // Refused while the session is still restoring its torrents: the file is
    // already gone by then, as it would be after a successful add.
    if (m_session)
        m_session->addTorrent(torrentDescr, addTorrentParams);
}

// A missing file leads to the import of the older setting. A file that can't be read or parsed, or
// holds no object, leaves the table empty and sets m_hasUnreadableFile, so that the next store()
// moves it aside first.
void TorrentFilesWatcher::load()
{
    const Path path = configFilePath();
    if (!path.exists())
    {
        importLegacyScanDirs();
        return;
    }

    const auto readResult = Utils::IO::readFile(path, MAX_CONF_FILE_SIZE);
    if (!readResult)
    {
        LogMsg(tr("Failed to load Watched Folders configuration. %1").arg(readResult.error().message), Log::Warning);
        m_hasUnreadableFile = true;
        return;
    }

    QJsonParseError jsonError;
    const QJsonDocument jsonDoc = QJsonDocument::fromJson(readResult.value(), &jsonError);
    if (jsonError.error != QJsonParseError::NoError)
    {
        LogMsg(tr("Failed to parse Watched Folders configuration from %1. Error: \"%2\"")
                .arg(path.toString(), jsonError.errorString()), Log::Warning);
        m_hasUnreadableFile = true;
        return;
    }

    if (!jsonDoc.isObject())
    {
        LogMsg(tr("Failed to load Watched Folders configuration from %1. Error: \"Invalid data format.\"")
                .arg(path.toString()), Log::Warning);
        m_hasUnreadableFile = true;
        return;
    }

    // Members come in name order, so of two names for one folder the later wins.
    const QJsonObject jsonObj = jsonDoc.object();
    for (auto it = jsonObj.constBegin(); it != jsonObj.constEnd(); ++it)
    {
        // Caught per entry, so one bad path does not cost the folders after it. Goes through
        // applyWatchedFolder() and not setWatchedFolder(), which would write the file again for
        // each entry.
        try
        {
            applyWatchedFolder(Path(it.key()), parseWatchedFolderOptions(it.value().toObject()));
        }
        catch (const InvalidArgument &err)
        {
            LogMsg(err.message(), Log::Warning);
        }
    }
}

void TorrentFilesWatcher::importLegacyScanDirs()
{
    SettingsStorage *const storage = SettingsStorage::instance();
    const QVariant legacyValue = storage->loadValue<QVariant>(LEGACY_SCAN_DIRS_KEY);
    if (legacyValue.typeId() == QMetaType::QVariantMap)
    {
        const QVariantMap scanDirs = legacyValue.toMap();
        for (auto it = scanDirs.cbegin(); it != scanDirs.cend(); ++it)
        {
            const Path folder {it.key()};
            // For the folder /in, the string "/data" gives the save path /data, the number 0 gives
            // /in, and 1 leaves the options at their defaults.
            const QVariant &value = it.value();
            WatchedFolderOptions options;
            // 0: into the folder itself; another number: the default save path.
            if (!isInteger(value))
            {
                options.addTorrentParams.savePath = Path(value.toString());
                // An unset value would follow the session's default, which may be automatic
                // management.
                options.addTorrentParams.useAutoTMM = false;
            }
            else if (value.toInt() == 0)
            {
                options.addTorrentParams.savePath = folder;
                options.addTorrentParams.useAutoTMM = false;
            }

            try
            {
                applyWatchedFolder(folder, options);
            }
            catch (const InvalidArgument &err)
            {
                LogMsg(err.message(), Log::Warning);
            }
        }
    }

    store();
    storage->removeValue(LEGACY_SCAN_DIRS_KEY);
}

// Checks first, then changes: the table, the worker and the listeners see only absolute, non-empty
// paths. An entry for the same path is replaced. Does not write the file; that is left to the
// callers that need it.
void TorrentFilesWatcher::applyWatchedFolder(const Path &path, const WatchedFolderOptions &options)
{
    if (path.isEmpty())
        throw InvalidArgument(tr("Watched folder Path cannot be empty."));
    if (path.isRelative())
        throw InvalidArgument(tr("Watched folder Path cannot be relative."));

    m_watchedFolders[path] = options;

    QMetaObject::invokeMethod(m_worker, [worker = m_worker, path, options]
    {
        worker->setWatchedFolder(path, options);
    }, Qt::QueuedConnection);

    emit watchedFolderSet(path, options);
}

// Writes the whole table each time. If the unreadable file can't be moved, nothing is written and
// the flag stays set, so the next change tries again; until then the changes live in memory only.
void TorrentFilesWatcher::store()
{
    const Path path = configFilePath();
    if (m_hasUnreadableFile && !setAsideUnreadableFile())
        return;

    QJsonObject jsonObj;
    // One member per folder, named by its path, such as {"/data/in": {"add_torrent_params": {...},
    // "recursive": true}}.
    for (auto it = m_watchedFolders.cbegin(); it != m_watchedFolders.cend(); ++it)
        jsonObj[it.key().data()] = serializeWatchedFolderOptions(it.value());

    const nonstd::expected<void, QString> result = Utils::IO::saveToFile(path, QJsonDocument(jsonObj).toJson());
    if (!result)
    {
        LogMsg(tr("Couldn't store Watched Folders configuration to %1. Error: %2")
                .arg(path.toString(), result.error()), Log::Warning);
    }
}

// True means that store() may write to the path. The file becomes watched_folders.json.bad, and
// clearing the flag makes this happen once, not at every store.
bool TorrentFilesWatcher::setAsideUnreadableFile()
{
    const Path path = configFilePath();
    const Path backupPath = path + UNREADABLE_FILE_SUFFIX;
    // Gone meanwhile (removed by the user): nothing to keep.
    if (QFileInfo::exists(path.data()))
    {
        // Never over an earlier copy: both stay until the user has looked at them.
        if (!Utils::Fs::renameFile(path, backupPath))
        {
            LogMsg(tr("Couldn't store Watched Folders configuration to %1. Error: %2").arg(path.toString()
                    , tr("The unreadable configuration could not be moved to %1").arg(backupPath.toString())), Log::Warning);
            return false;
        }
        LogMsg(tr("The unreadable Watched Folders configuration was moved to %1").arg(backupPath.toString()), Log::Warning);
    }

    m_hasUnreadableFile = false;
    return true;
}

// Reads the session here and sends a plain bool, so the worker needs no access to the session.
// Runs once at construction and again whenever the preferences report a change.
void TorrentFilesWatcher::updateWorkerAutoTMMDefault()
{
    if (!m_session)
        return;

    QMetaObject::invokeMethod(m_worker, [worker = m_worker, disabled = m_session->isAutoTMMDisabledByDefault()]
    {
        worker->setAutoTMMDisabledByDefault(disabled);
    }, Qt::QueuedConnection);
}
