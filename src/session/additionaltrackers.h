#pragma once

#include <libtorrent/fwd.hpp>

#include <QList>
#include <QObject>
#include <QString>

#include "torrent/trackerentry.h"

class QTimer;

namespace BitTorrent
{
    class Session;

    // The trackers added to every new public torrent: the session's own list and,
    // when enabled, a list downloaded from a URL once a day. Reads the settings
    // through the session; used on the main thread only.
    class AdditionalTrackers final : public QObject
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(AdditionalTrackers)

    public:
        AdditionalTrackers(const Session &session, QObject *parent = nullptr);

        // The list downloaded last; empty while the download is off.
        QString listFromURL() const;
        // Appends the enabled lists, each below the tiers the torrent has.
        void appendTo(lt::add_torrent_params &params) const;
        // Appends the session's own list only, when enabled.
        void appendOwnListTo(lt::add_torrent_params &params) const;

        // The session's own list changed.
        void reloadList();
        // The download was switched on or off.
        void applyURLEnabled();
        // Downloads the list again (and daily from then on).
        void updateFromURL();

    private:
        void setListFromURL(const QString &trackers);

        const Session &m_session;
        QList<TrackerEntry> m_entries;
        QString m_listFromURL;
        QList<TrackerEntry> m_entriesFromURL;
        QTimer *m_updateTimer = nullptr;
    };
}
