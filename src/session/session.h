#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <type_traits>

#include "core/downloadpriority.h"
#include "core/path.h"
#include "core/tag.h"
#include "core/tagset.h"
#include "torrent/addtorrentparams.h"
#include "session/cachestatus.h"
#include "session/categoryoptions.h"
#include "session/sessionstatus.h"
#include "session/sessionsettingsenums.h"
#include "session/sessionsettingslist.h"
#include "session/torrentremoveoption.h"
#include "torrent/infohash.h"
#include "torrent/sharelimitaction.h"
#include "torrent/torrent.h"
#include "torrent/torrentcontentlayout.h"
#include "torrent/torrentcontentremoveoption.h"
#include "torrent/torrentdescriptor.h"
#include "torrent/torrentid.h"
#include "torrent/torrentinfo.h"
#include "torrent/trackerentry.h"
#include "torrent/trackerentrystatus.h"

// The interface's getter and setter of each row of ZDX_SESSION_SETTINGS;
// ZDX_SESSION_SETTING_IF_IN_INTERFACE_<Access>(...) keeps its arguments for
// the rows that are part of the interface.
#define ZDX_SESSION_SETTING_INTERFACE(Type, Member, Getter, Setter, Key, Default, Adjust, Access, ...) \
    ZDX_SESSION_SETTING_IF_IN_INTERFACE_##Access( \
        virtual Type Getter() const = 0; \
        virtual void Setter(SettingParam<Type> value) = 0;)
#define ZDX_SESSION_SETTING_IF_IN_INTERFACE_Plain(...) __VA_ARGS__
#define ZDX_SESSION_SETTING_IF_IN_INTERFACE_Adjusted(...) __VA_ARGS__
#define ZDX_SESSION_SETTING_IF_IN_INTERFACE_Port(...) __VA_ARGS__
#define ZDX_SESSION_SETTING_IF_IN_INTERFACE_GetOnly(...) __VA_ARGS__
#define ZDX_SESSION_SETTING_IF_IN_INTERFACE_SetOnly(...) __VA_ARGS__
#define ZDX_SESSION_SETTING_IF_IN_INTERFACE_Custom(...) __VA_ARGS__
#define ZDX_SESSION_SETTING_IF_IN_INTERFACE_Internal(...)

namespace BitTorrent
{
    // The parameter type of a setter: scalars by value, the others by reference.
    template <typename T>
    using SettingParam = std::conditional_t<std::is_scalar_v<T>, T, const T &>;

    // The one owner of the BitTorrent engine. Every other part of the program
    // reaches torrents and engine-wide state through this interface.
    class Session : public QObject
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(Session)

    public:
        static void initInstance();
        static void freeInstance();
        static Session *instance();

        static bool isValidCategoryName(const QString &name);

        // The settings, one getter and setter pair per row.
        ZDX_SESSION_SETTINGS(ZDX_SESSION_SETTING_INTERFACE)

        virtual QStringList categories() const = 0;
        virtual CategoryOptions categoryOptions(const QString &categoryName) const = 0;
        virtual Path categorySavePath(const QString &categoryName) const = 0;
        virtual Path categorySavePath(const QString &categoryName, const CategoryOptions &options) const = 0;
        // Empty: the category's torrents use no download path.
        virtual Path categoryDownloadPath(const QString &categoryName) const = 0;
        virtual Path categoryDownloadPath(const QString &categoryName, const CategoryOptions &options) const = 0;
        virtual bool addCategory(const QString &name, const CategoryOptions &options) = 0;
        virtual bool editCategory(const QString &name, const CategoryOptions &options) = 0;
        virtual bool removeCategory(const QString &name) = 0;

        virtual Path suggestedSavePath(const QString &categoryName, std::optional<bool> useAutoTMM) const = 0;
        virtual Path suggestedDownloadPath(const QString &categoryName, std::optional<bool> useAutoTMM) const = 0;

        virtual TagSet tags() const = 0;
        virtual bool hasTag(const Tag &tag) const = 0;
        virtual bool addTag(const Tag &tag) = 0;
        virtual bool removeTag(const Tag &tag) = 0;

        // The list last downloaded from that URL; kept in memory only.
        virtual QString additionalTrackersFromURL() const = 0;

        // Speed limits in bytes per second; 0 means no limit.
        virtual int downloadSpeedLimit() const = 0;
        virtual void setDownloadSpeedLimit(int limit) = 0;
        virtual int uploadSpeedLimit() const = 0;
        virtual void setUploadSpeedLimit(int limit) = 0;

        virtual void reannounceToAllTrackers() const = 0;

        virtual void filterExcludedFiles(const PathList &filePaths, QList<DownloadPriority> &priorities) const = 0;

        // Blocks one more address at once, without reading the filter file again.
        virtual void banIP(const QString &ip) = 0;

        virtual bool isStartPaused() const = 0;
        virtual void setStartPaused(bool value) = 0;

        virtual bool isRestored() const = 0;

        virtual bool isPaused() const = 0;
        virtual void pause() = 0;
        virtual void resume() = 0;

        virtual Torrent *getTorrent(const TorrentID &id) const = 0;
        virtual Torrent *findTorrent(const InfoHash &infoHash) const = 0;
        virtual QList<Torrent *> torrents() const = 0;
        virtual qsizetype torrentsCount() const = 0;

        virtual const SessionStatus &status() const = 0;
        virtual const CacheStatus &cacheStatus() const = 0;

        virtual bool isListening() const = 0;

        virtual bool isKnownTorrent(const InfoHash &infoHash) const = 0;
        // False while restoring, for a torrent already being added and for
        // a duplicate; the outcome of an accepted one follows as signals.
        virtual bool addTorrent(const TorrentDescriptor &source, const AddTorrentParams &params) = 0;
        // False when no torrent has this ID. With RemoveContent the files go
        // once the engine has let go of the torrent.
        virtual bool removeTorrent(const TorrentID &id, TorrentRemoveOption deleteOption) = 0;
        // Runs proceed on the main thread once every change made so far (an
        // add, a removal, an edit of a torrent, including those made later
        // in this event-loop turn) is on disk in the resume-data store, so
        // that a crash cannot undo it; never once context (when given) is gone.
        virtual void afterRecordsWritten(QObject *context, std::function<void ()> proceed) = 0;
        // Fetches the metadata of a magnet link without adding the torrent;
        // metadataDownloaded carries it. False for a torrent with metadata or
        // one the session knows already.
        virtual bool downloadMetadata(const TorrentDescriptor &torrentDescr) = 0;
        virtual bool cancelDownloadMetadata(const TorrentID &id) = 0;

        // Move the selected torrents one place up or down, to the top or to
        // the bottom of the download queue, keeping their relative order.
        virtual void increaseTorrentsQueuePos(const QList<TorrentID> &ids) = 0;
        virtual void decreaseTorrentsQueuePos(const QList<TorrentID> &ids) = 0;
        virtual void topTorrentsQueuePos(const QList<TorrentID> &ids) = 0;
        virtual void bottomTorrentsQueuePos(const QList<TorrentID> &ids) = 0;

        virtual QString lastExternalIPv4Address() const = 0;
        virtual QString lastExternalIPv6Address() const = 0;

    signals:
        void startupProgressUpdated(int progress);
        void addTorrentFailed(const InfoHash &infoHash, const QString &reason);
        void allTorrentsFinished();
        void categoryAdded(const QString &categoryName);
        void categoryRemoved(const QString &categoryName);
        void categoryOptionsChanged(const QString &categoryName);
        void fullDiskError(Torrent *torrent, const QString &msg);
        void IPFilterParsed(bool error, int ruleCount);
        void loadTorrentFailed(const QString &error);
        void metadataDownloaded(const TorrentInfo &info);
        void restored();
        void paused();
        void resumed();
        void speedLimitModeChanged(bool alternative);
        void statsUpdated();
        void subcategoriesSupportChanged();
        void tagAdded(const Tag &tag);
        void tagRemoved(const Tag &tag);
        void torrentAboutToBeRemoved(Torrent *torrent);
        void torrentAdded(Torrent *torrent);
        void torrentCategoryChanged(Torrent *torrent, const QString &oldCategory);
        void torrentFinished(Torrent *torrent);
        void torrentFinishedChecking(Torrent *torrent);
        void torrentMetadataReceived(Torrent *torrent);
        void torrentStopped(Torrent *torrent);
        void torrentStarted(Torrent *torrent);
        void torrentSavePathChanged(Torrent *torrent);
        void torrentSavingModeChanged(Torrent *torrent);
        void torrentsLoaded(const QList<Torrent *> &torrents);
        void torrentsUpdated(const QList<Torrent *> &torrents);
        void torrentTagAdded(Torrent *torrent, const Tag &tag);
        void torrentTagRemoved(Torrent *torrent, const Tag &tag);
        void trackersAdded(Torrent *torrent, const QList<TrackerEntry> &trackers);
        void trackersChanged(Torrent *torrent);
        void trackersRemoved(Torrent *torrent, const QStringList &trackers);
        void trackerEntryStatusesUpdated(Torrent *torrent, const QHash<QString, TrackerEntryStatus> &updatedTrackers);

    protected:
        using QObject::QObject;
        ~Session() override = default;
    };
}
