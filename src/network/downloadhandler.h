#pragma once

#include <QObject>

#include "network/downloadresult.h"

namespace Net
{
    // One download started by the download manager. Connect to finished() right after
    // starting it; the manager deletes the handler once finished() has been delivered.
    class DownloadHandler : public QObject
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(DownloadHandler)

    public:
        using QObject::QObject;

        virtual void cancel() = 0;

    signals:
        void finished(const Net::DownloadResult &result);
    };
}
