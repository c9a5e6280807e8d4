#pragma once

#include "web/apicontroller.h"

namespace BitTorrent
{
    class TorrentCreationManager;
}

// The scope "torrentcreator": creation jobs of new .torrent files from files
// already on this machine, started, followed, fetched and forgotten. The jobs
// belong to the one manager of the process, not to the web session.
class TorrentCreatorController final : public APIController
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TorrentCreatorController)

public:
    TorrentCreatorController(BitTorrent::TorrentCreationManager *manager, IApplication *app, QObject *parent = nullptr);

public:
    // The actions; the action table routes requests to them.
    void addTaskAction();
    void statusAction();
    void torrentFileAction();
    void deleteTaskAction();

private:
    BitTorrent::TorrentCreationManager *m_torrentCreationManager = nullptr;
};
