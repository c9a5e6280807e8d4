#pragma once

#include <QObject>

#include "core/path.h"
#include "fileremovalguard.h"

// Deletes a .torrent file that the user added, once its fate is known, as the
// program-wide auto-delete mode says.
class TorrentFileGuard : public FileRemovalGuard
{
    Q_GADGET

public:
    enum AutoDeleteMode : int
    {
        Never,
        IfAdded,
        Always
    };
    Q_ENUM(AutoDeleteMode)

    explicit TorrentFileGuard(const Path &path = {});
    TorrentFileGuard(const Path &path, AutoDeleteMode mode);
    ~TorrentFileGuard();

    // The torrent from this file is now in the session.
    void markAdded();

    static AutoDeleteMode autoDeleteMode();
    static void setAutoDeleteMode(AutoDeleteMode mode);

private:
    AutoDeleteMode m_mode;
    bool m_added = false;
};
