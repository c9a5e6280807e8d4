#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>

#include "core/path.h"

namespace Net
{
    enum class DownloadStatus
    {
        Success = 0,
        RedirectedToMagnet = 1,
        Failed = 2
    };

    struct DownloadResult
    {
        // The URL the caller asked for, also when the body came from a redirect target.
        QString url;
        DownloadStatus status = DownloadStatus::Failed;
        QString errorString;
        // Always the body, also when it was saved to a file.
        QByteArray data;
        Path filePath;
        QString magnetURI;
    };
}

Q_DECLARE_METATYPE(Net::DownloadResult)
