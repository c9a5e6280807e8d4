/*
 * Test doubles for the session and its torrents: FakeSession answers from public fields that a
 * test sets, and FakeTorrent collects what it is given. Submitting a torrent does not create one,
 * so a test has to call addExisting() and emit the outcome signal itself.
 */
#pragma once

#include <memory>
#include <vector>

#include <QList>
#include <QString>
#include <QUrl>

#include "torrent/addtorrentparams.h"
#include "sessionstub.h"
#include "torrent/torrentdescriptor.h"
#include "torrentstub.h"

// A torrent that is already in the session: it records what the intake hands it.
class FakeTorrent final : public BitTorrent::TorrentStub
{
public:
    FakeTorrent(const BitTorrent::InfoHash &infoHash, const QString &name, const bool isPrivate = false)
        : m_infoHash {infoHash}
        , m_name {name}
        , m_isPrivate {isPrivate}
    {
    }

    BitTorrent::InfoHash infoHash() const override { return m_infoHash; }
    QString name() const override { return m_name; }
    bool isPrivate() const override { return m_isPrivate; }
    // Appends instead of replacing, so a repeated call shows up as extra entries.
    void addTrackers(QList<BitTorrent::TrackerEntry> trackers) override { addedTrackers += trackers; }
    void addUrlSeeds(const QList<QUrl> &urlSeeds) override { addedUrlSeeds += urlSeeds; }
    void setMetadata(const BitTorrent::TorrentInfo &torrentInfo) override { givenMetadata.append(torrentInfo); }

    QList<BitTorrent::TrackerEntry> addedTrackers;
    QList<QUrl> addedUrlSeeds;
    QList<BitTorrent::TorrentInfo> givenMetadata;

private:
    BitTorrent::InfoHash m_infoHash;
    QString m_name;
    bool m_isPrivate = false;
};

// The session as the intake sees it: it holds the given torrents, accepts or
// refuses what it is handed, and reports outcomes when the test says so.
class FakeSession final : public BitTorrent::SessionStub
{
public:
    struct Submission
    {
        BitTorrent::TorrentDescriptor descriptor;
        BitTorrent::AddTorrentParams params;
    };

    // Returns the first match or null; the session keeps ownership. Hashes listed in loading are
    // not found here.
    BitTorrent::Torrent *findTorrent(const BitTorrent::InfoHash &infoHash) const override
    {
        for (const auto &torrent : torrents)
        {
            if (torrent->infoHash() == infoHash)
                return torrent.get();
        }
        return nullptr;
    }

    bool addTorrent(const BitTorrent::TorrentDescriptor &source, const BitTorrent::AddTorrentParams &params) override
    {
        // Recorded even when the answer is a refusal, so a test can tell a refused torrent from
        // one that was never offered.
        submissions.append({source, params});
        return accepts;
    }

    bool isRestored() const override { return restored; }
    bool isKnownTorrent(const BitTorrent::InfoHash &infoHash) const override
    {
        return findTorrent(infoHash) || loading.contains(infoHash);
    }

    bool isMergeTrackersEnabled() const override { return mergeTrackers; }
    bool isAutoTMMDisabledByDefault() const override { return autoTMMDisabledByDefault; }

    FakeTorrent *addExisting(const BitTorrent::InfoHash &infoHash, const QString &name, const bool isPrivate = false)
    {
        torrents.push_back(std::make_unique<FakeTorrent>(infoHash, name, isPrivate));
        // The torrent is held by a unique_ptr, so this pointer stays valid while the vector grows,
        // until the test clears torrents.
        return torrents.back().get();
    }

    bool accepts = true;
    bool restored = true;
    // Torrents the session is adding: known, but not found yet
    QList<BitTorrent::InfoHash> loading;
    // Off by default, so a duplicate is reported as having merging disabled unless the test turns
    // it on.
    bool mergeTrackers = false;
    bool autoTMMDisabledByDefault = true;
    QList<Submission> submissions;
    std::vector<std::unique_ptr<FakeTorrent>> torrents;
};
