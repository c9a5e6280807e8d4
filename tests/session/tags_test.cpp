/*
 * Checks the tags known to a session and those set on a torrent, and how the two influence each
 * other. A session accepts valid new tags, announces them, writes them to the settings and lists
 * them in natural order. A tag given to a torrent becomes known to the session as well, and one
 * removed from the session leaves its torrents; taking tags off a torrent does not affect the
 * session. The tests compare the sets, the stored list and the order of the signals.
 */
#include <QSignalSpy>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include "core/tag.h"
#include "core/tagset.h"
#include "support/printers.h"
#include "support/torrentfixtures.h"
#include "torrentsfixture.h"

using namespace Qt::Literals::StringLiterals;
using namespace BitTorrent;

namespace
{
    class TagsTest : public TorrentsFixture
    {
    protected:
        // Keeps the set's own iteration order, so comparing with a list checks the sorting as well
        // as the members.
        static QStringList texts(const TagSet &tags)
        {
            QStringList result;
            for (const Tag &tag : tags)
                result.append(tag.toString());
            return result;
        }

        // Lists the tags a spy has recorded, oldest first; argument is the position of the tag
        // among the signal's parameters.
        static QStringList signalTags(const QSignalSpy &spy, const int argument = 0)
        {
            QStringList result;
            for (const QList<QVariant> &args : spy)
                result.append(args.at(argument).value<Tag>().toString());
            return result;
        }

        // Reads the settings store and not the session, so it shows what has actually been
        // written.
        static QStringList storedTags()
        {
            return storedSetting(sessionKey(u"Tags"_s)).toStringList();
        }
    };
}

TEST_F(TagsTest, KnownTagsInNaturalOrder)
{
    SessionImpl *session = startSession();
    QSignalSpy addedSpy {session, &Session::tagAdded};
    QSignalSpy removedSpy {session, &Session::tagRemoved};

    // Empty text, blanks alone and a comma make a tag invalid; such a tag is refused without a
    // signal.
    EXPECT_FALSE(session->addTag(Tag(u""_s)));
    EXPECT_FALSE(session->addTag(Tag(u"  "_s)));
    EXPECT_FALSE(session->addTag(Tag(u"a,b"_s)));
    EXPECT_TRUE(addedSpy.isEmpty());

    // " Foo " is trimmed to "Foo", which is still new after "foo" because case counts.
    for (const QString &text : {u"tag10"_s, u"foo"_s, u"tag2"_s, u"Alpha"_s, u" Foo "_s})
        EXPECT_TRUE(session->addTag(Tag(text))) << text.toStdString();
    EXPECT_FALSE(session->addTag(Tag(u"foo"_s)));

    // Natural order compares numbers by value, so "tag2" precedes "tag10"; letters sort without
    // regard to case, and case only decides between "Foo" and "foo".
    const QStringList expected {u"Alpha"_s, u"Foo"_s, u"foo"_s, u"tag2"_s, u"tag10"_s};
    EXPECT_EQ(texts(session->tags()), expected);
    EXPECT_EQ(storedTags(), expected);
    // The signals follow the order of adding, not the sorted one, and already carry the trimmed
    // text.
    EXPECT_EQ(signalTags(addedSpy), (QStringList {u"tag10"_s, u"foo"_s, u"tag2"_s, u"Alpha"_s, u"Foo"_s}));
    EXPECT_TRUE(session->hasTag(Tag(u"Foo"_s)));
    EXPECT_FALSE(session->hasTag(Tag(u"FOO"_s)));

    EXPECT_FALSE(session->removeTag(Tag(u"FOO"_s)));
    EXPECT_FALSE(session->removeTag(Tag(u"a,b"_s)));
    EXPECT_TRUE(removedSpy.isEmpty());
    EXPECT_TRUE(session->removeTag(Tag(u"foo"_s)));
    EXPECT_EQ(signalTags(removedSpy), (QStringList {u"foo"_s}));
    EXPECT_EQ(storedTags(), (QStringList {u"Alpha"_s, u"Foo"_s, u"tag2"_s, u"tag10"_s}));

    // The earlier session pointer is replaced here; only what was stored can come back.
    session = restartSession();
    EXPECT_EQ(texts(session->tags()), (QStringList {u"Alpha"_s, u"Foo"_s, u"tag2"_s, u"tag10"_s}));
}

TEST_F(TagsTest, InvalidStoredTagsAreSkippedAndKeptUntilTheNextChange)
{
    // Of these five entries "a,b" and the blank one are invalid, and " a " and "a" are the same
    // tag, which leaves a and b.
    const QStringList stored {u"b"_s, u"a,b"_s, u"  "_s, u" a "_s, u"a"_s};
    storeSetting(sessionKey(u"Tags"_s), stored);
    SessionImpl *session = startSession();
    EXPECT_EQ(texts(session->tags()), (QStringList {u"a"_s, u"b"_s}));
    // Loading does not rewrite the setting.
    EXPECT_EQ(storedTags(), stored);

    // The first change writes the whole valid set, which drops the unusable entries.
    ASSERT_TRUE(session->addTag(Tag(u"c"_s)));
    EXPECT_EQ(storedTags(), (QStringList {u"a"_s, u"b"_s, u"c"_s}));
}

TEST_F(TagsTest, TagsOfATorrent)
{
    SessionImpl *session = startRestoredSession();
    ASSERT_TRUE(session->addTag(Tag(u"known"_s)));

    TorrentFixtures::Spec spec;
    spec.files = {{u"file.bin"_s, 100}};
    AddTorrentParams params;
    // One tag the session knows, one it has yet to learn from the torrent, and one that is invalid
    // and gets dropped without failing the add.
    params.tags = {Tag(u"known"_s), Tag(u"brought"_s), Tag(u"bad,tag"_s)};
    Torrent *torrent = addTorrent(TorrentFixtures::create(spec, m_content.path()), params);
    ASSERT_NE(torrent, nullptr);
    EXPECT_EQ(texts(torrent->tags()), (QStringList {u"brought"_s, u"known"_s}));
    EXPECT_EQ(texts(session->tags()), (QStringList {u"brought"_s, u"known"_s}));

    // Every notification, in the order it was sent: session and torrent alike.
    QStringList events;
    // All four handlers write to one list, which shows how session and torrent signals interleave;
    // separate spies would lose that order.
    QObject::connect(session, &Session::tagAdded, session, [&events](const Tag &tag) { events << (u"session+"_s + tag.toString()); });
    QObject::connect(session, &Session::tagRemoved, session, [&events](const Tag &tag) { events << (u"session-"_s + tag.toString()); });
    QObject::connect(session, &Session::torrentTagAdded, session, [&events](Torrent *, const Tag &tag) { events << (u"torrent+"_s + tag.toString()); });
    QObject::connect(session, &Session::torrentTagRemoved, session, [&events](Torrent *, const Tag &tag) { events << (u"torrent-"_s + tag.toString()); });

    EXPECT_FALSE(torrent->addTag(Tag(u""_s)));
    EXPECT_FALSE(torrent->addTag(Tag(u"x,y"_s)));
    EXPECT_TRUE(torrent->addTag(Tag(u"new"_s)));
    EXPECT_FALSE(torrent->addTag(Tag(u"new"_s)));
    EXPECT_FALSE(torrent->removeTag(Tag(u"absent"_s)));
    // The session announces a new tag before the torrent does, so a listener to the torrent signal
    // already finds it known. The refused calls add no events.
    EXPECT_EQ(events, (QStringList {u"session+new"_s, u"torrent+new"_s}));
    EXPECT_TRUE(session->hasTag(Tag(u"new"_s)));

    // Deleting a tag from the session takes it off every torrent first.
    events.clear();
    ASSERT_TRUE(session->removeTag(Tag(u"known"_s)));
    EXPECT_EQ(events, (QStringList {u"torrent-known"_s, u"session-known"_s}));
    EXPECT_EQ(texts(torrent->tags()), (QStringList {u"brought"_s, u"new"_s}));

    // Taking all tags off a torrent leaves the session's tags alone.
    events.clear();
    ASSERT_TRUE(torrent->addTag(Tag(u"Zed"_s)));
    // Drops the events of adding "Zed", so that only the removals are compared.
    events.clear();
    torrent->removeAllTags();
    // One signal for each tag, in the set's order, and none from the session.
    EXPECT_EQ(events, (QStringList {u"torrent-brought"_s, u"torrent-new"_s, u"torrent-Zed"_s}));
    EXPECT_TRUE(torrent->tags().isEmpty());
    EXPECT_EQ(texts(session->tags()), (QStringList {u"brought"_s, u"new"_s, u"Zed"_s}));
}
