#pragma once

#include <QObject>

namespace BitTorrent
{
    // One torrent of the session, as every other component sees it.
    class Torrent : public QObject
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(Torrent)

    public:
        // Stored by key name in add options and resume data.
        enum class StopCondition
        {
            None = 0,
            MetadataReceived = 1,
            FilesChecked = 2
        };
        Q_ENUM(StopCondition)

    protected:
        using QObject::QObject;
    };
}
