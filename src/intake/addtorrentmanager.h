#pragma once

#include <memory>
#include <utility>

#include <QHash>
#include <QObject>
#include <QString>

#include "core/applicationcomponent.h"
#include "torrent/addtorrentparams.h"
#include "torrent/infohash.h"

namespace BitTorrent
{
    class Session;
    class Torrent;
    class TorrentDescriptor;
}

namespace Net
{
    struct DownloadResult;
}

class TorrentFileGuard;

// The one way in for a torrent named by a source text: a magnet link, a bare
// info-hash, a downloadable URL, a "file://" URL or a local .torrent path. It
// reads or downloads the source, reports duplicates, hands the torrent to the
// session and follows it until the session reports the outcome.
class AddTorrentManager final : public ApplicationComponent<QObject>
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AddTorrentManager)

public:
    // Who named the source. Text that arrives over the network (the web API, RSS
    // articles) must not make the program read local files or local sockets, so
    // such callers get magnet links, bare info-hashes and http(s) URLs only.
    enum class SourceOrigin
    {
        Local,
        Remote
    };

    AddTorrentManager(IApplication *app, BitTorrent::Session *session, QObject *parent = nullptr);
    ~AddTorrentManager() override;

    // True when a download was started or the session took the torrent; the
    // outcome follows through the signals. False when nothing more will follow.
    bool addTorrent(const QString &source, const BitTorrent::AddTorrentParams &params
            , SourceOrigin origin = SourceOrigin::Local);

signals:
    void torrentAdded(const QString &source, BitTorrent::Torrent *torrent);
    void addTorrentFailed(const QString &source, const QString &reason);

private:
    void onTorrentFileDownloaded(const Net::DownloadResult &result);
    void onTorrentAddedToSession(BitTorrent::Torrent *torrent);
    void onSessionAddFailure(const BitTorrent::InfoHash &infoHash, const QString &reason);
    // The source the torrent was added from, and its file's guard, which
    // the tables no longer keep; an empty source when it is not ours.
    std::pair<QString, std::shared_ptr<TorrentFileGuard>> takeSource(const BitTorrent::InfoHash &infoHash);

    bool processDescriptor(const QString &source, const BitTorrent::TorrentDescriptor &torrentDescr
            , const BitTorrent::AddTorrentParams &params);
    bool submitToSession(const QString &source, const BitTorrent::TorrentDescriptor &torrentDescr
            , const BitTorrent::AddTorrentParams &params);
    void handleDuplicate(const QString &source, const BitTorrent::TorrentDescriptor &torrentDescr
            , BitTorrent::Torrent *existingTorrent);
    void reportFailure(const QString &source, const QString &reason);

    void downloadTorrentFile(const QString &url, const BitTorrent::AddTorrentParams &params);
    bool addLocalFile(const QString &source, const BitTorrent::AddTorrentParams &params);

    BitTorrent::Session *m_session = nullptr;
    QHash<QString, BitTorrent::AddTorrentParams> m_pendingDownloads;
    QHash<BitTorrent::InfoHash, QString> m_sourceByInfoHash;
    QHash<QString, std::shared_ptr<TorrentFileGuard>> m_fileGuards;
};
