#pragma once

#include <atomic>

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QRunnable>
#include <QString>
#include <QStringList>

#include "core/path.h"

namespace BitTorrent
{
    enum class TorrentFormat
    {
        V1 = 0,
        V2 = 1,
        Hybrid = 2
    };

    struct TorrentCreatorParams
    {
        bool isPrivate = false;
        TorrentFormat format = TorrentFormat::V1;
        int pieceSize = 0;  // 0 lets the engine choose
        Path sourcePath;
        Path torrentFilePath;  // empty: a new temporary file
        QString comment;
        QString source;
        QStringList trackers;  // an empty element starts the next tier
        QStringList urlSeeds;
    };

    // The piece sizes a torrent can be made with: 0 lets the engine choose,
    // else a power of two from 16 KiB to 256 MiB. A smaller piece multiplies
    // the hashes (and the time and memory to make them) with the content's
    // size; other numbers make no valid torrent at all.
    inline constexpr int MIN_PIECE_SIZE = 16 * 1024;
    inline constexpr int MAX_PIECE_SIZE = 256 * 1024 * 1024;
    constexpr bool isValidPieceSize(const int pieceSize)
    {
        return (pieceSize == 0)
            || ((pieceSize >= MIN_PIECE_SIZE) && (pieceSize <= MAX_PIECE_SIZE) && ((pieceSize & (pieceSize - 1)) == 0));
    }

    struct TorrentCreatorResult
    {
        Path torrentFilePath;
        Path savePath;
        int pieceSize = 0;
    };

    // Makes one torrent of a file or folder on disk: run once on a pool
    // thread, it reports through queued signals. The object itself stays
    // with the thread that made it, which also deletes it once the run has
    // ended (deleteLater), so that no pool thread ever destroys a QObject
    // that other objects of that thread are connected to.
    class TorrentCreator final : public QObject, public QRunnable
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(TorrentCreator)

    public:
        explicit TorrentCreator(const TorrentCreatorParams &params, QObject *parent = nullptr);

        const TorrentCreatorParams &params() const;
        bool isInterruptionRequested() const;

        // True when the source is one of the program's own folders, lies in
        // one or holds one (links resolved): such a torrent would publish the
        // settings and their secrets.
        static bool overlapsProfile(const Path &sourcePath);

        void run() override;

    public slots:
        void requestInterruption();

    signals:
        void started();
        void creationFailure(const QString &msg);
        void creationSuccess(const BitTorrent::TorrentCreatorResult &result);
        void progressUpdated(int progress);

    private:
        void create();
        void throwIfInterrupted() const;
        void reportProgress(int current, int total);
        void checkNotInProfile(const QString &filePath) const;
        void checkTarget() const;

        TorrentCreatorParams m_params;
        std::atomic_bool m_interruptionRequested = false;
        // The program's own folders (settings, resume data, logs): creating a
        // torrent of anything in them would publish its secrets.
        QList<Path> m_profileFolders;
    };
}

Q_DECLARE_METATYPE(BitTorrent::TorrentCreatorResult)
