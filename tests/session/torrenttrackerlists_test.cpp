/*
 * Edits the trackers and web seeds of a torrent in a running session and compares the views of it:
 * the torrent's own list, the list in the native libtorrent handle, the session's signals and the
 * log. The torrent's tracker list is read straight after an edit, while the engine's is polled
 * until it agrees. Web seeds are polled in the torrent's list too, because their edits take effect
 * after the call has returned.
 */
#include <libtorrent/announce_entry.hpp>
#include <libtorrent/torrent_handle.hpp>

#include <QSet>
#include <QSignalSpy>
#include <QUrl>

#include "support/logmessages.h"
#include "support/printers.h"
#include "support/testutils.h"
#include "support/torrentfixtures.h"
#include "torrent/torrentimpl.h"
#include "torrentsfixture.h"

using namespace Qt::Literals::StringLiterals;
using namespace BitTorrent;

namespace
{
    // Gives "url@tier" strings in the engine's order. listedTrackers() uses the same format, so
    // the two results can be compared directly, and list equality then covers order as well as
    // content.
    QStringList engineTrackers(const TorrentImpl *torrent)
    {
        QStringList result;
        for (const lt::announce_entry &entry : torrent->nativeHandle().trackers())
            result.append(QString::fromStdString(entry.url) + u'@' + QString::number(entry.tier));
        return result;
    }

    QStringList listedTrackers(const Torrent *torrent)
    {
        QStringList result;
        for (const TrackerEntryStatus &status : torrent->trackers())
            result.append(status.url + u'@' + QString::number(status.tier));
        return result;
    }

    class TorrentTrackerListsTest : public TorrentsFixture
    {
    protected:
        // The torrent starts with one tracker, /c in tier 0, which the edits below rely on. A null
        // from addTorrent() stays null through the cast, so callers check for it.
        TorrentImpl *addListedTorrent()
        {
            TorrentFixtures::Spec spec;
            spec.files = {{u"f.bin"_s, 1000}};
            spec.trackerTiers = {{u"http://127.0.0.1:9/c"_s}};
            return static_cast<TorrentImpl *>(addTorrent(TorrentFixtures::createWithoutContent(spec)));
        }
    };
}

// Each change reaches the engine at once, is logged per tracker and is
// announced in one signal.
TEST_F(TorrentTrackerListsTest, TrackersChangeInTheEngineAndAreAnnounced)
{
    SessionImpl *session = startRestoredSession();
    TorrentImpl *torrent = addListedTorrent();
    ASSERT_NE(torrent, nullptr);
    // The spies are created once the torrent exists, so their counts cover just the edits that
    // follow.
    QSignalSpy addedSpy {session, &Session::trackersAdded};
    QSignalSpy removedSpy {session, &Session::trackersRemoved};
    QSignalSpy changedSpy {session, &Session::trackersChanged};

    // Four entries, but two new trackers. The second /a is a repeat and the first one's tier 2
    // stands. /c is already listed and keeps tier 0 instead of moving to 7.
    torrent->addTrackers({{.url = u"http://127.0.0.1:9/a"_s, .tier = 2}, {.url = u"http://127.0.0.1:9/b"_s, .tier = 0}
            , {.url = u"http://127.0.0.1:9/a"_s, .tier = 5}, {.url = u"http://127.0.0.1:9/c"_s, .tier = 7}});

    const QStringList expected {u"http://127.0.0.1:9/b@0"_s, u"http://127.0.0.1:9/c@0"_s, u"http://127.0.0.1:9/a@2"_s};
    const QStringList listed = listedTrackers(torrent);
    // /b and /c share tier 0 and their order within it is left open, hence the sets. /a has the
    // highest tier and so must come last.
    EXPECT_EQ(QSet<QString>(listed.cbegin(), listed.cend()), QSet<QString>(expected.cbegin(), expected.cend()));
    EXPECT_EQ(listed.last(), expected.last());
    ASSERT_TRUE(TestUtils::waitFor([torrent] { return engineTrackers(torrent).size() == 3; }));
    EXPECT_EQ(addedSpy.count(), 1);
    EXPECT_EQ(addedSpy.first().at(1).value<QList<TrackerEntry>>().size(), 2);
    EXPECT_EQ(TestUtils::logMessagesContaining(u"Added tracker to torrent. Torrent: \"content\". Tracker: \"http://127.0.0.1:9/"_s).size(), 2);

    // /x is not in the list, so the signal and the log must name /c alone.
    torrent->removeTrackers({u"http://127.0.0.1:9/x"_s, u"http://127.0.0.1:9/c"_s});
    EXPECT_EQ(removedSpy.count(), 1);
    EXPECT_EQ(removedSpy.first().at(1).toStringList(), QStringList {u"http://127.0.0.1:9/c"_s});
    EXPECT_EQ(TestUtils::logMessagesContaining(u"Removed tracker from torrent. Torrent: \"content\". Tracker: \"http://127.0.0.1:9/c\""_s).size(), 1);
    // With /c gone each tier holds one tracker, so the order is fixed (/b@0, /a@2) and whole lists
    // can be compared.
    ASSERT_TRUE(TestUtils::waitFor([torrent] { return engineTrackers(torrent) == listedTrackers(torrent); }));

    // Neither call changes anything: /x is absent, and /b is known by its URL, so asking for tier
    // 4 does not make it new. Both counts must stay at 1.
    torrent->removeTrackers({u"http://127.0.0.1:9/x"_s});
    torrent->addTrackers({{.url = u"http://127.0.0.1:9/b"_s, .tier = 4}});
    EXPECT_EQ(removedSpy.count(), 1);
    EXPECT_EQ(addedSpy.count(), 1);

    // An empty replacement clears the list and is announced through trackersChanged.
    torrent->replaceTrackers({});
    EXPECT_EQ(changedSpy.count(), 1);
    EXPECT_TRUE(torrent->trackers().isEmpty());
    EXPECT_TRUE(TestUtils::waitFor([torrent] { return engineTrackers(torrent).isEmpty(); }));
}

// Web seeds change on the worker; the list follows once the engine has them.
TEST_F(TorrentTrackerListsTest, UrlSeedsChangeLaterAndAreLoggedOnly)
{
    startRestoredSession();
    TorrentImpl *torrent = addListedTorrent();
    ASSERT_NE(torrent, nullptr);
    const QUrl first {u"http://127.0.0.1:9/seed/one"_s};
    const QUrl second {u"http://127.0.0.1:9/seed/two"_s};

    torrent->addUrlSeeds({first, second});
    ASSERT_TRUE(TestUtils::waitFor([&] { return torrent->urlSeeds() == QList<QUrl> {first, second}; }));
    EXPECT_EQ(TestUtils::logMessagesContaining(u"Added URL seed to torrent. Torrent: \"content\". URL: \"http://127.0.0.1:9/seed/"_s).size(), 2);

    // The seeds arrive through a callback. The optional tells "no answer yet" apart from an answer
    // with an empty list.
    std::optional<QList<QUrl>> fetched;
    torrent->fetchURLSeeds([&fetched](QList<QUrl> seeds) { fetched = std::move(seeds); });
    ASSERT_TRUE(TestUtils::waitFor([&fetched] { return fetched.has_value(); }));
    EXPECT_EQ(*fetched, (QList<QUrl> {first, second}));

    // Already there: nothing to log.
    torrent->addUrlSeeds({first});
    // Adding a seed that is already there leaves nothing to wait for, so the wait is on this
    // removal, and the log is counted after it.
    torrent->removeUrlSeeds({first});
    ASSERT_TRUE(TestUtils::waitFor([&] { return torrent->urlSeeds() == QList<QUrl> {second}; }));
    EXPECT_EQ(TestUtils::logMessagesContaining(u"Added URL seed to torrent."_s).size(), 2);
    EXPECT_EQ(TestUtils::logMessagesContaining(u"Removed URL seed from torrent. Torrent: \"content\". URL: \"http://127.0.0.1:9/seed/one\""_s).size(), 1);
}
