/*
 * Gives tests a running session and a short way to put real torrents into it. startRestoredSession
 * has to come first, because addTorrent works on the global session instance. Raw torrent data is
 * parsed into a descriptor and passed to the second overload, which adds it and waits for the
 * session's signal. A failure is recorded and gives a null pointer, so callers assert on the
 * result before using it.
 */
#pragma once

#include <QByteArray>
#include <QSignalSpy>
#include <QString>

#include <gtest/gtest.h>

#include "torrent/addtorrentparams.h"
#include "session/session.h"
#include "session/sessionimpl.h"
#include "sessionfixture.h"
#include "support/testutils.h"
#include "torrent/torrent.h"
#include "torrent/torrentdescriptor.h"

// A session that has finished restoring (an empty profile), to which tests add
// real torrents and wait for them to appear.
class TorrentsFixture : public SessionFixture
{
protected:
    BitTorrent::SessionImpl *startRestoredSession()
    {
        BitTorrent::SessionImpl *session = startSession();
        // ASSERT macros return without a value and cannot be used in a function that returns one,
        // hence EXPECT here.
        EXPECT_TRUE(TestUtils::waitFor([session] { return session->isRestored(); }));
        return session;
    }

    // Added stopped, so that nothing announces or checks in the background.
    static BitTorrent::Torrent *addTorrent(const QByteArray &torrentData, BitTorrent::AddTorrentParams params = BitTorrent::AddTorrentParams())
    {
        const auto descriptor = BitTorrent::TorrentDescriptor::load(torrentData);
        EXPECT_TRUE(descriptor) << (descriptor ? std::string() : descriptor.error().toStdString());
        return descriptor ? addTorrent(*descriptor, std::move(params)) : nullptr;
    }

    static BitTorrent::Torrent *addTorrent(const BitTorrent::TorrentDescriptor &descriptor, BitTorrent::AddTorrentParams params = BitTorrent::AddTorrentParams())
    {
        BitTorrent::Session *session = BitTorrent::Session::instance();
        // Overrides whatever the caller has set.
        params.addStopped = true;
        // The spy has to exist before the torrent is added, or a signal sent early would be
        // missed.
        QSignalSpy addedSpy {session, &BitTorrent::Session::torrentAdded};
        if (!session->addTorrent(descriptor, params))
        {
            ADD_FAILURE() << "the session refused the torrent";
            return nullptr;
        }
        if (!TestUtils::waitFor([&addedSpy] { return !addedSpy.isEmpty(); }))
        {
            ADD_FAILURE() << "the torrent was not added";
            return nullptr;
        }
        return addedSpy.first().first().value<BitTorrent::Torrent *>();
    }

    TestUtils::Sandbox m_content;
};
