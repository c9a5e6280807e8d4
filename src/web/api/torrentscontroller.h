#pragma once

#include <functional>

#include <QStringList>

#include "web/apicontroller.h"

class Path;
class TorrentRecordStore;

namespace BitTorrent
{
    class AbstractFileStorage;
    class Torrent;
}

// The scope "torrents": listing torrents, adding them, running them, their
// categories and tags, and the details of one torrent (queue, limits,
// trackers, peers, files, locations). The details live in their own source
// file.
class TorrentsController : public APIController
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TorrentsController)

public:
    // The records come from the store, which every web session shares.
    TorrentsController(TorrentRecordStore *recordStore, IApplication *app, QObject *parent = nullptr);

public:
    // The actions; the action table routes requests to them.
    void countAction();
    void infoAction();
    void startAction();
    void stopAction();
    void recheckAction();
    void reannounceAction();
    void setCategoryAction();
    void createCategoryAction();
    void editCategoryAction();
    void removeCategoriesAction();
    void categoriesAction();
    void addTagsAction();
    void setTagsAction();
    void removeTagsAction();
    void createTagsAction();
    void deleteTagsAction();
    void tagsAction();
    void addAction();
    void deleteAction();
    void setAutoManagementAction();
    void setSuperSeedingAction();
    void setForceStartAction();
    void toggleSequentialDownloadAction();
    void toggleFirstLastPiecePrioAction();

    // Details of torrents
    void increasePrioAction();
    void decreasePrioAction();
    void topPrioAction();
    void bottomPrioAction();
    void uploadLimitAction();
    void downloadLimitAction();
    void setUploadLimitAction();
    void setDownloadLimitAction();
    void setShareLimitsAction();
    void trackersAction();
    void addTrackersAction();
    void editTrackerAction();
    void removeTrackersAction();
    void webseedsAction();
    void addWebSeedsAction();
    void editWebSeedAction();
    void removeWebSeedsAction();
    void addPeersAction();
    void propertiesAction();
    void filesAction();
    void filePrioAction();
    void pieceStatesAction();
    void pieceHashesAction();
    void renameAction();
    void renameFileAction();
    void renameFolderAction();
    void exportAction();
    void SSLParametersAction();
    void setSSLParametersAction();
    void setLocationAction();
    void setSavePathAction();
    void setDownloadPathAction();

private:
    using TorrentOperation = std::function<void (BitTorrent::Torrent *torrent)>;

    // "all" alone names every torrent; other pieces that name no torrent are
    // passed over.
    static void applyToTorrents(const QStringList &idList, const TorrentOperation &operation);
    // Answers once what the action changed is on disk, so that a crash right
    // after the answer cannot undo it; with the text, when one is given.
    void answerOnceRecorded(const QString &result = {});
    // The torrent named by "hash"; NotFound when there is none.
    BitTorrent::Torrent *requireTorrent() const;
    // renameFile and renameFolder: the same parameters and refusals.
    void renameInStorage(void (BitTorrent::AbstractFileStorage::*rename)(const Path &, const Path &));

    TorrentRecordStore *const m_recordStore;
};
