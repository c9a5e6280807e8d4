/*
 * Takes session tests from raw files to live torrent objects: settings are stored before a test
 * starts the session, makeTorrent() writes the content and returns the torrent data, and
 * addTorrent() hands that over and waits for the result. The start helpers and addTorrent() return
 * null when a step fails or a wait runs out, so tests check the pointer before using it.
 */
#pragma once

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QString>

#include <gtest/gtest.h>

#include "core/path.h"
#include "session/sessionimpl.h"
#include "sessionfixture.h"
#include "support/logmessages.h"
#include "support/testutils.h"
#include "support/torrentfixtures.h"
#include "torrent/addtorrentparams.h"
#include "torrent/torrentdescriptor.h"
#include "torrent/torrentimpl.h"

// A restored session with quick status refreshes, to which tests add real
// torrents whose content they wrote into a sandbox.
class TorrentModelFixture : public SessionFixture
{
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        storeSetting(QStringLiteral("BitTorrent/Session/BTProtocol"), QStringLiteral("TCP"));
        storeSetting(QStringLiteral("BitTorrent/Session/DefaultSavePath"), path(QStringLiteral("downloads")));
        storeSetting(QStringLiteral("BitTorrent/Session/RefreshInterval"), 100);
    }

    BitTorrent::SessionImpl *startRestoredSession()
    {
        // A started session may still be restoring, so the pointer is handed out only once
        // isRestored() is true.
        BitTorrent::SessionImpl *session = startSession();
        return TestUtils::waitFor([session] { return session->isRestored(); }) ? session : nullptr;
    }

    BitTorrent::SessionImpl *restartRestoredSession()
    {
        BitTorrent::SessionImpl *session = restartSession();
        return TestUtils::waitFor([session] { return session->isRestored(); }) ? session : nullptr;
    }

    static BitTorrent::AddTorrentParams manualParams(const QString &savePath, const bool stopped = true)
    {
        BitTorrent::AddTorrentParams params;
        params.savePath = Path(savePath);
        // With automatic management off, the torrent stays at the given savePath.
        params.useAutoTMM = false;
        params.addStopped = stopped;
        return params;
    }

    // Content in place: taken as complete without checking.
    static BitTorrent::AddTorrentParams seedParams(const QString &savePath, const bool stopped = true)
    {
        BitTorrent::AddTorrentParams params = manualParams(savePath, stopped);
        params.skipChecking = true;
        return params;
    }

    // Adds the torrent and waits for the torrent object; null on failure.
    static BitTorrent::TorrentImpl *addTorrent(BitTorrent::SessionImpl *session, const QByteArray &torrentData
            , const BitTorrent::AddTorrentParams &params)
    {
        const auto descriptor = BitTorrent::TorrentDescriptor::load(torrentData);
        return descriptor ? addTorrent(session, *descriptor, params) : nullptr;
    }

    static BitTorrent::TorrentImpl *addTorrent(BitTorrent::SessionImpl *session
            , const BitTorrent::TorrentDescriptor &descriptor, const BitTorrent::AddTorrentParams &params)
    {
        // The spy has to exist before the add, or a signal sent during the call would be missed.
        // The first torrentAdded counts, whichever torrent it is for, so no other add may be
        // pending.
        QSignalSpy addedSpy {session, &BitTorrent::Session::torrentAdded};
        if (!session->addTorrent(descriptor, params))
            return nullptr;
        if (!TestUtils::waitFor([&addedSpy] { return !addedSpy.isEmpty(); }))
            return nullptr;
        return static_cast<BitTorrent::TorrentImpl *>(addedSpy.first().first().value<BitTorrent::Torrent *>());
    }

    // A torrent of the given files written below folder/name.
    static QByteArray makeTorrent(const QString &folder, const QString &name, const QList<TorrentFixtures::File> &files
            , const int pieceLength = 16384)
    {
        // With the default length, a single file of 40000 bytes makes three pieces: two of 16384
        // and a last one of 7232.
        return TorrentFixtures::create({.name = name, .files = files, .pieceLength = pieceLength}, folder);
    }

    QString path(const QString &relative) const
    {
        return m_sandbox.filePath(relative);
    }

    // Takes a full path, as path() returns it; a relative one would be looked up from the working
    // directory, not the sandbox.
    static bool exists(const QString &path)
    {
        return QFileInfo::exists(path);
    }

    TestUtils::Sandbox m_sandbox;
};
