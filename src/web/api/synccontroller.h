#pragma once

#include <QVariantMap>

#include "web/apicontroller.h"

// The scope "sync" for one web session: incremental exchanges in which each
// answer carries a response id ("rid") that the client sends back, so that
// the next answer holds only what changed since the answer it confirmed.
class SyncController : public APIController
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SyncController)

public:
    using APIController::APIController;

public slots:
    void updateFreeDiskSpace(qint64 freeSpaceSize);

private slots:
    void torrentPeersAction();

private:
    // Free bytes last reported by the free-disk-space checker.
    qint64 m_freeSpaceOnDisk = 0;
    // The complete data of the last peers answer sent, with its "rid".
    QVariantMap m_lastPeersResponse;
    // The complete data of the last peers answer the client confirmed, with
    // its "rid"; empty after a full update.
    QVariantMap m_acceptedPeersResponse;
};
