/*
 * Checks how the difference between two states is worked out, level by level: maps by key, hashes
 * of records by entry, and lists by item. What is new or changed comes back under its own key, and
 * what hashes and lists have lost comes back apart, which diffMaps puts under the key with
 * "_removed" added. The table covers diffMaps on single values; the tests after it cover hashes
 * and lists, mostly by calling diffHashes and diffLists directly.
 */
#include <QStringList>
#include <QVariantHash>
#include <QVariantList>
#include <QVariantMap>

#include <gtest/gtest.h>

#include "web/api/mapdiff.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    // Builds a QVariantList because diffMaps compares that type; a QStringList given to it
    // directly yields nothing, as the string_list_never_compared case shows.
    QVariantList texts(const QStringList &items)
    {
        QVariantList result;
        for (const QString &item : items)
            result.append(item);
        return result;
    }

    // Removed keys come out of a QHash, whose order is not fixed, so they are sorted before they
    // are compared.
    QStringList sorted(const QVariantList &items)
    {
        QStringList result;
        for (const QVariant &item : items)
            result.append(item.toString());
        result.sort();
        return result;
    }

    struct MapCase
    {
        // Becomes part of the test's name in GoogleTest, so it has to be unique and made of
        // letters, digits and underscores.
        const char *name;
        QVariantMap previous;
        QVariantMap current;
        QVariantMap expected;
    };

    class DiffMapsTest : public ::testing::TestWithParam<MapCase> {};

    TEST_P(DiffMapsTest, ReportsOnlyNewAndChangedValues)
    {
        const MapCase &c = GetParam();
        EXPECT_EQ(MapDiff::diffMaps(c.previous, c.current), c.expected);
    }

    // The starting state several cases share; each of them changes or drops members of it to show
    // what is then reported.
    const QVariantMap record {{u"name"_s, u"a"_s}, {u"size"_s, 10}, {u"ratio"_s, 0.5}};

    // Numbers are equal by value whatever their type (1 and 1.0), but text never equals a number
    // or a bool. A key that disappears is not reported, nor is a new container that is empty,
    // while a new false is. For lists, a, b, c against a, a, b pairs one a and the b: the second a
    // is added, and c goes to tags_removed. That key is absent when nothing was lost. String lists
    // and byte arrays give nothing, even when they differ.
    INSTANTIATE_TEST_SUITE_P(Cases, DiffMapsTest, ::testing::Values(
        MapCase {"identical", record, record, {}},
        MapCase {"changed_scalar", record, {{u"name"_s, u"a"_s}, {u"size"_s, 11}, {u"ratio"_s, 0.5}}, {{u"size"_s, 11}}},
        MapCase {"new_scalar", {}, {{u"x"_s, false}}, {{u"x"_s, false}}},
        MapCase {"removed_key_not_reported", record, {{u"name"_s, u"a"_s}}, {}},
        MapCase {"int_to_longlong_same_value", {{u"n"_s, 5}}, {{u"n"_s, qlonglong {5}}}, {}},
        MapCase {"int_to_double_same_value", {{u"n"_s, 1}}, {{u"n"_s, 1.0}}, {}},
        MapCase {"text_to_int", {{u"n"_s, u"5"_s}}, {{u"n"_s, 5}}, {{u"n"_s, 5}}},
        MapCase {"text_to_bool", {{u"b"_s, u"true"_s}}, {{u"b"_s, true}}, {{u"b"_s, true}}},
        MapCase {"list_item_changing_kind", {{u"l"_s, QVariantList {u"5"_s}}}, {{u"l"_s, QVariantList {5}}}
            , {{u"l"_s, QVariantList {5}}, {u"l_removed"_s, QVariantList {u"5"_s}}}},
        MapCase {"text_case_matters", {{u"s"_s, u"abc"_s}}, {{u"s"_s, u"ABC"_s}}, {{u"s"_s, u"ABC"_s}}},
        MapCase {"new_empty_containers_absent", {}
            , {{u"m"_s, QVariantMap {}}, {u"l"_s, QVariantList {}}, {u"h"_s, QVariantHash {}}}, {}},
        MapCase {"nested_map", {{u"state"_s, record}}
            , {{u"state"_s, QVariantMap {{u"name"_s, u"b"_s}, {u"size"_s, 10}, {u"ratio"_s, 0.5}}}}
            , {{u"state"_s, QVariantMap {{u"name"_s, u"b"_s}}}}},
        MapCase {"list_added_and_removed", {{u"tags"_s, texts({u"a"_s, u"b"_s, u"c"_s})}}
            , {{u"tags"_s, texts({u"a"_s, u"a"_s, u"b"_s})}}
            , {{u"tags"_s, texts({u"a"_s})}, {u"tags_removed"_s, texts({u"c"_s})}}},
        MapCase {"list_from_empty_whole_without_removal", {}, {{u"tags"_s, texts({u"x"_s, u"y"_s})}}
            , {{u"tags"_s, texts({u"x"_s, u"y"_s})}}},
        MapCase {"string_list_never_compared", {}, {{u"names"_s, QStringList {u"x"_s}}}, {}},
        MapCase {"byte_array_never_compared", {{u"b"_s, QByteArray("1")}}, {{u"b"_s, QByteArray("2")}}, {}}
    ), [](const auto &info) { return std::string(info.param.name); });

    TEST(DiffHashesTest, RecordsGiveOnlyTheirChangedMembersAndNewRecordsWhole)
    {
        const QVariantMap peerA {{u"dl_speed"_s, 0}, {u"client"_s, u"x"_s}};
        const QVariantMap peerB {{u"dl_speed"_s, 7}, {u"client"_s, u"y"_s}};
        const QVariantMap peerC {{u"dl_speed"_s, 1}, {u"client"_s, u"z"_s}};
        QVariantMap changedA = peerA;
        changedA[u"dl_speed"_s] = 100;

        const QVariantMap previous {{u"peers"_s, QVariantHash {{u"a"_s, peerA}, {u"b"_s, peerB}}}};
        // Against the previous state a has a new speed, b is gone and c is new.
        const QVariantMap current {{u"peers"_s, QVariantHash {{u"a"_s, changedA}, {u"c"_s, peerC}}}};

        const QVariantMap diff = MapDiff::diffMaps(previous, current);
        // The unchanged client of a is left out, while c, which the receiver does not know yet,
        // comes with both members.
        const QVariantMap expectedPeers {{u"a"_s, QVariantMap {{u"dl_speed"_s, 100}}}, {u"c"_s, peerC}};
        EXPECT_EQ(diff.value(u"peers"_s).toMap(), expectedPeers);
        EXPECT_EQ(diff.value(u"peers_removed"_s).toList(), texts({u"b"_s}));
        // Just peers and peers_removed, with no further keys.
        EXPECT_EQ(diff.size(), 2);
    }

    TEST(DiffHashesTest, UnchangedRecordsAndListsGiveNothing)
    {
        // Holds both kinds of entry, a record and a string list. Within a hash string lists are
        // compared, unlike those that stand directly in a map given to diffMaps.
        const QVariantHash hash {{u"a"_s, QVariantMap {{u"k"_s, 1}}}, {u"t"_s, QStringList {u"id1"_s, u"id2"_s}}};
        const auto [changed, removed] = MapDiff::diffHashes(hash, hash);
        EXPECT_TRUE(changed.isEmpty());
        EXPECT_TRUE(removed.isEmpty());
    }

    TEST(DiffHashesTest, EmptyPreviousGivesEveryEntryWholeAndNoRemovals)
    {
        const QVariantHash current {{u"a"_s, QVariantMap {{u"k"_s, 1}}}, {u"b"_s, QVariantMap {}}};
        const auto [changed, removed] = MapDiff::diffHashes({}, current);
        // The new entry b is reported although its record is empty: its key alone is news.
        // diffMaps, by contrast, drops new containers that are empty.
        EXPECT_EQ(changed, (QVariantMap {{u"a"_s, QVariantMap {{u"k"_s, 1}}}, {u"b"_s, QVariantMap {}}}));
        EXPECT_TRUE(removed.isEmpty());
    }

    TEST(DiffHashesTest, ListEntryThatChangedIsSentWholeAndLostItemsAreNotListed)
    {
        const QVariantHash previous {
            {u"http://t1/"_s, QStringList {u"id1"_s, u"id2"_s}},
            {u"http://t2/"_s, QStringList {u"id3"_s}},
            {u"http://t3/"_s, QStringList {u"id4"_s}}
        };
        const QVariantHash current {
            {u"http://t1/"_s, QStringList {u"id1"_s}},
            {u"http://t2/"_s, QStringList {u"id3"_s}},
            {u"http://t4/"_s, QStringList {u"id5"_s}}
        };
        // t1 lost id2 and comes back as its full new list, id1, so a receiver has to replace the
        // old list and not add to it. t2 is unchanged, t3 is gone and t4 is new.
        const auto [changed, removed] = MapDiff::diffHashes(previous, current);
        EXPECT_EQ(changed, (QVariantMap {
            {u"http://t1/"_s, QStringList {u"id1"_s}},
            {u"http://t4/"_s, QStringList {u"id5"_s}}
        }));
        EXPECT_EQ(sorted(removed), QStringList {u"http://t3/"_s});
    }

    TEST(DiffHashesTest, RemovalsOfSeveralEntriesAreAllListed)
    {
        const QVariantHash previous {{u"a"_s, QVariantMap {}}, {u"b"_s, QVariantMap {}}, {u"c"_s, QVariantMap {}}};
        const auto [changed, removed] = MapDiff::diffHashes(previous, {{u"b"_s, QVariantMap {}}});
        // The record b is empty on both sides; being equal, it is not reported as changed.
        EXPECT_TRUE(changed.isEmpty());
        EXPECT_EQ(sorted(removed), (QStringList {u"a"_s, u"c"_s}));
    }

    TEST(DiffListsTest, DuplicatesAreMatchedOneForOne)
    {
        // Position does not matter: both old a's and the b find a partner, and the third a of the
        // new list is left over as added.
        const auto [added, removed] = MapDiff::diffLists(texts({u"a"_s, u"a"_s, u"b"_s}), texts({u"b"_s, u"a"_s, u"a"_s, u"a"_s}));
        EXPECT_EQ(added, texts({u"a"_s}));
        EXPECT_TRUE(removed.isEmpty());

        const auto [added2, removed2] = MapDiff::diffLists(texts({u"a"_s, u"b"_s, u"a"_s, u"c"_s}), texts({u"c"_s}));
        EXPECT_TRUE(added2.isEmpty());
        // Both lost a's are listed, not just one, and the items keep the order of the old list.
        EXPECT_EQ(removed2, texts({u"a"_s, u"b"_s, u"a"_s}));
    }
}
