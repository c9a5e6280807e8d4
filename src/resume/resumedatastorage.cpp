#include "resumedatastorage.h"

#include <utility>

#include <QMutexLocker>
#include <QThread>

#include "resume/interruptedmoverecovery.h"
#include "resume/interruptedrenamerecovery.h"

using namespace Qt::Literals::StringLiterals;

BitTorrent::ResumeDataStorage::ResumeDataStorage(const Path &path, QObject *parent)
    : QObject(parent)
    , m_path {path}
{
}

Path BitTorrent::ResumeDataStorage::path() const
{
    return m_path;
}

void BitTorrent::ResumeDataStorage::loadAll()
{
    m_loadedResumeData.reserve(1024);

    auto *loadingThread = QThread::create([this] { doLoadAll(); });
    loadingThread->setObjectName(u"ResumeDataStorage::loadAll loadingThread"_s);
    connect(loadingThread, &QThread::finished, loadingThread, &QObject::deleteLater);
    m_loadingThread = loadingThread;
    loadingThread->start();
}

QList<BitTorrent::LoadedResumeData> BitTorrent::ResumeDataStorage::fetchLoadedResumeData() const
{
    const QMutexLocker locker {&m_loadedResumeDataMutex};

    // The whole buffer goes to the caller: the list starts empty again, so
    // that its room for a burst of records is not held once loading ends.
    QList<LoadedResumeData> loadedResumeData;
    loadedResumeData.swap(m_loadedResumeData);
    return loadedResumeData;
}

void BitTorrent::ResumeDataStorage::onResumeDataLoaded(const TorrentID &torrentID
        , LoadResumeDataResult result) const
{
    if (result && (!result->moveInProgress.destination.isEmpty() || !result->renamesInProgress.isEmpty()))
    {
        // Before the torrent is loaded, its content is put in one place under
        // the names the torrent uses; the record written now keeps a later
        // start from doing it again.
        InterruptedMoveRecovery::recover(*result);
        InterruptedRenameRecovery::recover(*result);
        store(torrentID, *result);
    }

    const QMutexLocker locker {&m_loadedResumeDataMutex};
    m_loadedResumeData.append({torrentID, std::move(result)});
}

void BitTorrent::ResumeDataStorage::waitForLoadingThread() const
{
    if (m_loadingThread)
        m_loadingThread->wait();
}
