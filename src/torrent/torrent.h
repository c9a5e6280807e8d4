/*
 * Sets out what can be asked of a torrent and done to it, leaving the work to a derived class
 * through pure virtual methods. The inline helpers at the end are built only from those virtuals
 * and keep no state, so their answers are as current as the getters they call. Lists and records
 * come back by value, so a caller's copy does not follow later changes. Peers, URL seeds, piece
 * availability and downloading pieces can also be had through fetch methods, which pass the result
 * to a handler instead of returning it.
 */
#pragma once

#include <functional>

#include <QBitArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "core/expected.h"
#include "core/path.h"
#include "core/sslparameters.h"
#include "core/tag.h"
#include "core/tagset.h"
#include "torrent/infohash.h"
#include "torrent/peeraddress.h"
#include "torrent/peerinfo.h"
#include "torrent/sharelimitaction.h"
#include "torrent/torrentcontenthandler.h"
#include "torrent/torrentid.h"
#include "torrent/torrentinfo.h"
#include "torrent/torrentoperatingmode.h"
#include "torrent/torrentstate.h"
#include "torrent/trackerentry.h"
#include "torrent/trackerentrystatus.h"

namespace BitTorrent
{
    // A forward declaration is enough here because session() only returns a pointer; code that
    // uses the session through it needs the full definition.
    class Session;

    // A torrent as every component but the session sees it. It emits no
    // signals: changes are reported to the session, which emits its own.
    class Torrent : public TorrentContentHandler
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(Torrent)

    public:
        // When a running torrent stops by itself. Stored by key name.
        enum class StopCondition
        {
            None = 0,
            MetadataReceived = 1,
            FilesChecked = 2
        };
        // Makes the key names available to the meta-object system, which the storage by name
        // relies on. Renaming a key would leave values stored under the old name unmatched, while
        // changing its number would not.
        Q_ENUM(StopCondition)

        using TorrentContentHandler::TorrentContentHandler;

        virtual Session *session() const = 0;

        // id() is computed from this value, so whatever changes the hash changes the identifier
        // too. Code that files torrents under their id has to allow for that.
        virtual InfoHash infoHash() const = 0;
        virtual QString name() const = 0;
        virtual QDateTime creationDate() const = 0;
        virtual QString creator() const = 0;
        virtual QString comment() const = 0;
        virtual bool isPrivate() const = 0;
        virtual qlonglong totalSize() const = 0;
        // remainingSize() subtracts completedSize() from this, so both must count the same set of
        // bytes. With 1000 wanted and 400 completed it gives 600; if completed bytes of unwanted
        // files were counted as well, the result could fall below zero.
        virtual qlonglong wantedSize() const = 0;
        virtual qlonglong completedSize() const = 0;
        virtual int pieceLength() const = 0;
        virtual qlonglong wastedSize() const = 0;
        virtual QString currentTracker() const = 0;

        virtual bool isAutoTMMEnabled() const = 0;
        virtual void setAutoTMMEnabled(bool enabled) = 0;
        virtual Path savePath() const = 0;
        virtual void setSavePath(const Path &savePath) = 0;
        virtual Path downloadPath() const = 0;
        virtual void setDownloadPath(const Path &downloadPath) = 0;
        virtual Path rootPath() const = 0;
        virtual Path contentPath() const = 0;
        virtual QString category() const = 0;
        virtual bool belongsToCategory(const QString &category) const = 0;
        virtual bool setCategory(const QString &category) = 0;

        virtual TagSet tags() const = 0;
        virtual bool hasTag(const Tag &tag) const = 0;
        virtual bool addTag(const Tag &tag) = 0;
        virtual bool removeTag(const Tag &tag) = 0;
        virtual void removeAllTags() = 0;

        virtual int piecesCount() const = 0;
        virtual int piecesHave() const = 0;
        virtual qreal progress() const = 0;
        virtual QDateTime addedTime() const = 0;
        virtual QDateTime completionTime() const = 0;
        virtual QDateTime lastSeenComplete() const = 0;
        virtual qlonglong activeTime() const = 0;
        virtual qlonglong finishedTime() const = 0;
        virtual qlonglong timeSinceUpload() const = 0;
        virtual qlonglong timeSinceDownload() const = 0;
        virtual qlonglong timeSinceActivity() const = 0;

        // -2: the session's limit applies; -1: no limit.
        virtual qreal ratioLimit() const = 0;
        // Takes the same special values that ratioLimit() returns, so a limit read from one
        // torrent can be passed to another without translation.
        virtual void setRatioLimit(qreal limit) = 0;
        virtual int seedingTimeLimit() const = 0;
        virtual void setSeedingTimeLimit(int limit) = 0;
        virtual int inactiveSeedingTimeLimit() const = 0;
        virtual void setInactiveSeedingTimeLimit(int limit) = 0;
        // May be ShareLimitAction::Default, which is -1 and names no concrete action; code that
        // switches on the result needs a branch for it.
        virtual ShareLimitAction shareLimitAction() const = 0;
        virtual void setShareLimitAction(ShareLimitAction action) = 0;

        virtual PathList filePaths() const = 0;
        virtual PathList actualFilePaths() const = 0;

        virtual TorrentInfo info() const = 0;
        virtual bool isFinished() const = 0;
        // isRunning() is the plain negation of this. A queued or checking torrent therefore counts
        // as running unless the implementation also reports it as stopped.
        virtual bool isStopped() const = 0;
        virtual bool isQueued() const = 0;
        virtual bool isForced() const = 0;
        virtual bool isChecking() const = 0;
        virtual bool isDownloading() const = 0;
        virtual bool isMoving() const = 0;
        virtual bool isUploading() const = 0;
        virtual bool isCompleted() const = 0;
        virtual bool isActive() const = 0;
        virtual bool isInactive() const = 0;
        virtual bool isErrored() const = 0;
        virtual bool isSequentialDownload() const = 0;
        virtual bool hasFirstLastPiecePriority() const = 0;
        virtual TorrentState state() const = 0;
        virtual bool hasMissingFiles() const = 0;
        virtual bool hasError() const = 0;
        virtual int queuePosition() const = 0;
        virtual QList<TrackerEntryStatus> trackers() const = 0;
        virtual QList<QUrl> urlSeeds() const = 0;
        virtual QString error() const = 0;
        virtual qlonglong totalDownload() const = 0;
        virtual qlonglong totalUpload() const = 0;
        virtual qlonglong eta() const = 0;
        virtual int seedsCount() const = 0;
        virtual int peersCount() const = 0;
        virtual int leechsCount() const = 0;
        virtual int totalSeedsCount() const = 0;
        virtual int totalPeersCount() const = 0;
        virtual int totalLeechersCount() const = 0;
        virtual int downloadLimit() const = 0;
        virtual int uploadLimit() const = 0;
        virtual bool superSeeding() const = 0;
        virtual bool isDHTDisabled() const = 0;
        virtual bool isPEXDisabled() const = 0;
        virtual bool isLSDDisabled() const = 0;
        // Each element is a snapshot, so call again for fresh figures. Copies of a PeerInfo share
        // its native data through a shared pointer, which keeps passing the list around cheap.
        virtual QList<PeerInfo> peers() const = 0;
        virtual QBitArray pieces() const = 0;
        virtual QBitArray downloadingPieces() const = 0;
        virtual QList<int> pieceAvailability() const = 0;
        virtual qreal distributedCopies() const = 0;
        virtual qreal maxRatio() const = 0;
        virtual int maxSeedingTime() const = 0;
        virtual int maxInactiveSeedingTime() const = 0;
        virtual qreal realRatio() const = 0;
        virtual qreal popularity() const = 0;
        virtual int uploadPayloadRate() const = 0;
        virtual int downloadPayloadRate() const = 0;
        virtual qlonglong totalPayloadUpload() const = 0;
        virtual qlonglong totalPayloadDownload() const = 0;
        virtual int connectionsCount() const = 0;
        virtual int connectionsLimit() const = 0;
        virtual qlonglong nextAnnounce() const = 0;

        virtual void setName(const QString &name) = 0;
        virtual void setSequentialDownload(bool enable) = 0;
        virtual void setFirstLastPiecePriority(bool enabled) = 0;
        virtual void stop() = 0;
        // Called without an argument, this asks for AutoManaged, so restarting a forced torrent in
        // forced mode needs the mode spelled out. The default is taken from the static type of the
        // call: an override that declares another default would not affect calls made through
        // Torrent.
        virtual void start(TorrentOperatingMode mode = TorrentOperatingMode::AutoManaged) = 0;
        virtual void forceReannounce(int index = -1) = 0;
        virtual void forceDHTAnnounce() = 0;
        virtual void forceRecheck() = 0;
        virtual void setUploadLimit(int limit) = 0;
        virtual void setDownloadLimit(int limit) = 0;
        virtual void setSuperSeeding(bool enable) = 0;
        virtual void setDHTDisabled(bool disable) = 0;
        virtual void setPEXDisabled(bool disable) = 0;
        virtual void setLSDDisabled(bool disable) = 0;
        // The list is taken by value, so an implementation can reorder, filter or move from it
        // without touching the caller's list.
        virtual void addTrackers(QList<TrackerEntry> trackers) = 0;
        virtual void removeTrackers(const QStringList &trackers) = 0;
        virtual void replaceTrackers(QList<TrackerEntry> trackers) = 0;
        virtual void addUrlSeeds(const QList<QUrl> &urlSeeds) = 0;
        virtual void removeUrlSeeds(const QList<QUrl> &urlSeeds) = 0;
        virtual bool connectPeer(const PeerAddress &peerAddress) = 0;
        // connectPeer for each peer in turn; returns how many were accepted.
        // The first few connections are logged one by one, the rest in one line.
        virtual int connectPeers(const QList<PeerAddress> &peerAddresses) = 0;
        virtual void clearPeers() = 0;
        virtual void setMetadata(const TorrentInfo &torrentInfo) = 0;

        virtual StopCondition stopCondition() const = 0;
        virtual void setStopCondition(StopCondition stopCondition) = 0;
        virtual SSLParameters sslParameters() const = 0;
        virtual void setSSLParameters(const SSLParameters &sslParams) = 0;

        virtual QString createMagnetURI() const = 0;
        // Holds either the torrent's bytes or an error text. Test the result before taking the
        // value, as an error is reported this way and not by an empty buffer.
        virtual nonstd::expected<QByteArray, QString> exportToBuffer() const = 0;
        // Success carries no value, so the result is only tested; on failure error() gives the
        // text to show.
        virtual nonstd::expected<void, QString> exportToFile(const Path &path) const = 0;

        // The handler is taken by value so that it can be kept after the call returns. The
        // signature promises neither when nor on which thread it runs, so it should not capture
        // references to the caller's local variables. The same holds for the three fetch methods
        // below.
        virtual void fetchPeerInfo(std::function<void (QList<PeerInfo>)> resultHandler) const = 0;
        virtual void fetchURLSeeds(std::function<void (QList<QUrl>)> resultHandler) const = 0;
        virtual void fetchPieceAvailability(std::function<void (QList<int>)> resultHandler) const = 0;
        virtual void fetchDownloadingPieces(std::function<void (QBitArray)> resultHandler) const = 0;

        // Recomputed on every call: the hash of a torrent added by its
        // version 1 hash changes when metadata brings the version 2 one.
        TorrentID id() const { return infoHash().toTorrentID(); }
        // Says only that the torrent is not stopped, not that data is moving.
        bool isRunning() const { return !isStopped(); }
        qlonglong remainingSize() const { return wantedSize() - completedSize(); }
        // Reads the current setting and then writes its opposite, in two separate virtual calls.
        // Two quick toggles cancel out only if the getter already reflects the first change when
        // the second one reads it.
        void toggleSequentialDownload() { setSequentialDownload(!isSequentialDownload()); }
        // Depends on the getter in the same way as the toggle above.
        void toggleFirstLastPiecePriority() { setFirstLastPiecePriority(!hasFirstLastPiecePriority()); }
    };
}
