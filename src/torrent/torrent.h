#pragma once

#include <QObject>

namespace BitTorrent
{
    // The torrent interface. For now it carries only what resume data
    // stores of a torrent by key name.
    class Torrent : public QObject
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(Torrent)

    public:
        enum class StopCondition
        {
            None = 0,
            MetadataReceived = 1,
            FilesChecked = 2
        };
        Q_ENUM(StopCondition)

        using QObject::QObject;
    };
}
