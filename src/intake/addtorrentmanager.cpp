/*
 * Turns a source text into a torrent descriptor, hands it to the session and later matches the
 * session's answer to that text. A URL takes a detour through an asynchronous download, while
 * other texts are parsed or read from disk at once; all of them then meet in processDescriptor().
 * Three tables carry the state between these steps: parameters by URL during a download, the
 * source by info-hash once the session has accepted, and the file guard by source for local files.
 * The session's signals name only the torrent or its info-hash, so takeSource() finds the way back
 * and empties the entries.
 */
#include "addtorrentmanager.h"

#include <QUrl>

#include "network/downloadhandler.h"
#include "network/downloadmanager.h"
#include "network/downloadrequest.h"
#include "network/downloadresult.h"
#include "session/duplicatetorrent.h"
#include "session/session.h"
#include "core/logger.h"
#include "settings/preferences.h"
#include "torrent/torrent.h"
#include "torrent/torrentdescriptor.h"
#include "torrentfileguard.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    bool isHttpURL(const QString &source)
    {
        return source.startsWith(u"http:", Qt::CaseInsensitive)
                || source.startsWith(u"https:", Qt::CaseInsensitive);
    }
}

AddTorrentManager::AddTorrentManager(IApplication *app, BitTorrent::Session *session, QObject *parent)
    : ApplicationComponent(app, parent)
    , m_session {session}
{
    connect(m_session, &BitTorrent::Session::torrentAdded, this, &AddTorrentManager::onTorrentAddedToSession);
    connect(m_session, &BitTorrent::Session::addTorrentFailed, this, &AddTorrentManager::onSessionAddFailure);
}

AddTorrentManager::~AddTorrentManager() = default;

bool AddTorrentManager::addTorrent(const QString &source, const BitTorrent::AddTorrentParams &params
        , const SourceOrigin origin)
{
    // An empty text must not get further, because takeSource() uses an empty source to say that a
    // torrent is not ours.
    if (source.isEmpty())
        return false;

    // Local sockets and other special schemes of the HTTP client are no place a
    // remote caller may send the program.
    const bool isDownloadable = (origin == SourceOrigin::Local)
            ? Net::DownloadManager::hasSupportedScheme(source)
            : isHttpURL(source);
    if (isDownloadable)
    {
        downloadTorrentFile(source, params);
        return true;
    }

    // A text that fails to parse is an error only if it claims to be a magnet link. Anything else
    // may still be a file path, so it goes on to the checks below.
    if (const auto parseResult = BitTorrent::TorrentDescriptor::parse(source))
        return processDescriptor(source, parseResult.value(), params);
    else if (source.startsWith(u"magnet:", Qt::CaseInsensitive))
    {
        reportFailure(source, parseResult.error());
        return false;
    }

    // This has to stand before addLocalFile(), which opens whatever path it is given.
    if (origin == SourceOrigin::Remote)
    {
        reportFailure(source, tr("Only magnet links, info-hashes and HTTP(S) URLs are accepted from this source"));
        return false;
    }

    return addLocalFile(source, params);
}

void AddTorrentManager::downloadTorrentFile(const QString &url, const BitTorrent::AddTorrentParams &params)
{
    LogMsg(tr("Downloading torrent... Source: \"%1\"").arg(url));

    const Preferences *pref = Preferences::instance();
    Net::DownloadHandler *handler = Net::DownloadManager::instance()->download(
            Net::DownloadRequest(url).setLimit(pref->torrentFileSizeLimit()), pref->useProxyForMisc());
    connect(handler, &Net::DownloadHandler::finished, this, &AddTorrentManager::onTorrentFileDownloaded);

    // Kept under the URL until the download ends; onTorrentFileDownloaded() gets the parameters
    // back through result.url.
    m_pendingDownloads.insert(url, params);
}

bool AddTorrentManager::addLocalFile(const QString &source, const BitTorrent::AddTorrentParams &params)
{
    const Path path {source.startsWith(u"file://", Qt::CaseInsensitive)
            ? QUrl::fromEncoded(source.toLocal8Bit(), QUrl::TolerantMode).toLocalFile()
            : source};

    auto guard = std::make_shared<TorrentFileGuard>(path);
    const auto loadResult = BitTorrent::TorrentDescriptor::loadFromFile(path);
    if (!loadResult)
    {
        // A text that names no torrent must never get a file deleted, whatever the mode.
        guard->setArmed(false);
        reportFailure(source, loadResult.error());
        return false;
    }

    // The guard acts when its last owner lets go, so the table must hold it beyond this call,
    // until the session has reported the outcome.
    m_fileGuards.insert(source, std::move(guard));
    return processDescriptor(source, loadResult.value(), params);
}

bool AddTorrentManager::processDescriptor(const QString &source, const BitTorrent::TorrentDescriptor &torrentDescr
        , const BitTorrent::AddTorrentParams &params)
{
    // Torrents the session already has are settled here and are not submitted again.
    if (BitTorrent::Torrent *torrent = m_session->findTorrent(torrentDescr.infoHash()))
    {
        handleDuplicate(source, torrentDescr, torrent);
        return false;
    }

    return submitToSession(source, torrentDescr, params);
}

bool AddTorrentManager::submitToSession(const QString &source, const BitTorrent::TorrentDescriptor &torrentDescr
        , const BitTorrent::AddTorrentParams &params)
{
    const bool accepted = m_session->addTorrent(torrentDescr, params);
    if (accepted)
    {
        // Recorded only on acceptance. A refusal is reported right below, and without an entry a
        // later signal for the same info-hash cannot report it twice.
        m_sourceByInfoHash.insert(torrentDescr.infoHash(), source);
        return true;
    }

    // The session says no reason: the caller still waits for an outcome.
    const QString reason = !m_session->isRestored()
            ? tr("The session is still restoring its torrents")
            : m_session->isKnownTorrent(torrentDescr.infoHash())
                ? tr("The torrent is already being added")
                : tr("The session refused the torrent");
    reportFailure(source, reason);
    return false;
}

void AddTorrentManager::handleDuplicate(const QString &source, const BitTorrent::TorrentDescriptor &torrentDescr
        , BitTorrent::Torrent *existingTorrent)
{
    const QString message = BitTorrent::mergeDuplicateTorrent(existingTorrent, torrentDescr
            , m_session->isMergeTrackersEnabled());

    LogMsg(tr("Detected an attempt to add a duplicate torrent. Source: %1. Existing torrent: %2. Result: %3")
            .arg(source, existingTorrent->name(), message));
    // Sent as a failure because no new torrent appears, with the result of the merge as the
    // reason. It does not go through reportFailure(), which would log it as a warning.
    emit addTorrentFailed(source, message);
}

void AddTorrentManager::reportFailure(const QString &source, const QString &reason)
{
    LogMsg(tr("Failed to add torrent. Source: \"%1\". Reason: \"%2\"").arg(source, reason), Log::Warning);
    emit addTorrentFailed(source, reason);
}

void AddTorrentManager::onTorrentFileDownloaded(const Net::DownloadResult &result)
{
    // Taken out before the status is looked at, so a failed download leaves no entry behind
    // either.
    const BitTorrent::AddTorrentParams params = m_pendingDownloads.take(result.url);

    nonstd::expected<BitTorrent::TorrentDescriptor, QString> descriptor;
    switch (result.status)
    {
    case Net::DownloadStatus::Success:
        descriptor = BitTorrent::TorrentDescriptor::load(result.data);
        break;
    // An HTTP URL may redirect to a magnet link; the torrent is then described by that link and
    // not by downloaded data.
    case Net::DownloadStatus::RedirectedToMagnet:
        descriptor = BitTorrent::TorrentDescriptor::parse(result.magnetURI);
        break;
    case Net::DownloadStatus::Failed:
    default:
        // Returning here matters: a default-constructed expected counts as holding a value, so the
        // code after the switch would process an empty descriptor.
        reportFailure(result.url, result.errorString);
        return;
    }

    // The URL stays the source even after a redirect, so the signals carry the text the caller
    // passed in. The returned bool is not needed, as the outcome is signalled.
    if (descriptor)
        processDescriptor(result.url, descriptor.value(), params);
    else
        reportFailure(result.url, descriptor.error());
}

std::pair<QString, std::shared_ptr<TorrentFileGuard>> AddTorrentManager::takeSource(const BitTorrent::InfoHash &infoHash)
{
    // Taking rather than reading means that an outcome is matched once. The guard is null for
    // magnet links, info-hashes and downloads, since only addLocalFile() stores one.
    QString source = m_sourceByInfoHash.take(infoHash);
    std::shared_ptr<TorrentFileGuard> guard = source.isEmpty() ? nullptr : m_fileGuards.take(source);
    // A hash keeps the room of its largest burst: thousands of sources
    // handed over at once would hold it for good.
    if (m_sourceByInfoHash.isEmpty())
        m_sourceByInfoHash = {};
    if (m_fileGuards.isEmpty())
        m_fileGuards = {};
    return {std::move(source), std::move(guard)};
}

void AddTorrentManager::onTorrentAddedToSession(BitTorrent::Torrent *torrent)
{
    const auto [source, guard] = takeSource(torrent->infoHash());
    // The session announces torrents from elsewhere too, and those have no entry here.
    if (source.isEmpty())
        return;

    if (guard)
        guard->markAdded();

    // Receivers still find the file in place; the guard acts when it goes out of scope.
    emit torrentAdded(source, torrent);
}

void AddTorrentManager::onSessionAddFailure(const BitTorrent::InfoHash &infoHash, const QString &reason)
{
    const auto [source, guard] = takeSource(infoHash);
    if (source.isEmpty())
        return;

    // Disarmed before it goes out of scope, so that the file of a torrent that was not added stays
    // on disk.
    if (guard)
        guard->setArmed(false);

    emit addTorrentFailed(source, reason);
}
