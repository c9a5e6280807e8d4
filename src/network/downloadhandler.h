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
        // Still in the queue of a host that is asked one request at a time:
        // nothing has been sent yet.
        virtual bool isWaiting() const = 0;

    signals:
        void finished(const Net::DownloadResult &result);
    };
}
