#pragma once

#include <memory>
#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QUrl>

#include <libtorrent/fwd.hpp>

#include "core/expected.h"
#include "core/path.h"
#include "infohash.h"
#include "torrentinfo.h"
#include "trackerentry.h"

namespace BitTorrent
{
    // A torrent source before it becomes a torrent: .torrent data or a file,
    // a magnet link or a bare info-hash, as the engine's loaders read it.
    // The loaders never throw; they return the engine's error text instead.
    class TorrentDescriptor
    {
    public:
        TorrentDescriptor();
        explicit TorrentDescriptor(lt::add_torrent_params &&ltAddTorrentParams);

        static nonstd::expected<TorrentDescriptor, QString> load(const QByteArray &data) noexcept;
        static nonstd::expected<TorrentDescriptor, QString> loadFromFile(const Path &path) noexcept;
        // A magnet link, or a bare version 1 (40 hex or 32 base32 characters)
        // or version 2 (64 hex characters) info-hash.
        static nonstd::expected<TorrentDescriptor, QString> parse(const QString &str) noexcept;

        InfoHash infoHash() const;
        const std::optional<TorrentInfo> &info() const;
        const lt::add_torrent_params &ltAddTorrentParams() const;
        QList<TrackerEntry> trackers() const;
        QList<QUrl> urlSeeds() const;
        const QDateTime &creationDate() const;
        const QString &creator() const;
        const QString &comment() const;

    private:
        // Shared between copies: the parameters never change once built, and
        // the descriptor travels by value through queued signals.
        std::shared_ptr<const lt::add_torrent_params> m_ltAddTorrentParams;
        std::optional<TorrentInfo> m_info;
        QDateTime m_creationDate;
        QString m_creator;
        QString m_comment;
    };
}

Q_DECLARE_METATYPE(BitTorrent::TorrentDescriptor)
