/*
 * Exports torrents from a running session and compares the result with the data they were added
 * from. The info dictionary is compared as raw bytes, because the info-hash is computed over them
 * and any rewriting would turn it into another torrent. The layout tests feed in unusual
 * dictionaries, built by hand or altered afterwards, and pass most of them to expectSameInfo().
 * The parameterised test covers each format with changed trackers, and checks that the exported
 * file matches the exported buffer.
 */
#include <cstdint>
#include <string>

#include <libtorrent/bdecode.hpp>
#include <libtorrent/bencode.hpp>
#include <libtorrent/entry.hpp>
#include <libtorrent/torrent_info.hpp>

#include <QDir>

#include "support/printers.h"
#include "support/testutils.h"
#include "support/torrentfixtures.h"
#include "torrent/torrentimpl.h"
#include "torrentsfixture.h"

using namespace Qt::Literals::StringLiterals;
using namespace BitTorrent;
using TorrentFixtures::Format;

namespace
{
    // The bencoded value under a key of the root dictionary.
    QByteArray rootValue(const QByteArray &torrentData, const char *key)
    {
        // The decoded node only points into torrentData, which therefore has to outlive it. Data
        // that cannot be decoded gives an empty array.
        lt::error_code ec;
        const lt::bdecode_node root = lt::bdecode({torrentData.constData(), torrentData.size()}, ec);
        if (ec)
            return {};
        // The section is the value exactly as written, with its type marks and lengths; it is
        // copied, so the result does not depend on the input buffer.
        const lt::span<const char> section = root.dict_find(key).data_section();
        return {section.data(), static_cast<qsizetype>(section.size())};
    }

    QStringList trackerURLs(const QByteArray &torrentData)
    {
        // Lists each tracker as "url@tier", which lets one comparison cover address, order and
        // tier.
        const std::shared_ptr<lt::torrent_info> info = TorrentFixtures::nativeInfo(torrentData);
        QStringList urls;
        for (const lt::announce_entry &entry : info->trackers())
            urls.append(QString::fromStdString(entry.url) + u'@' + QString::number(entry.tier));
        return urls;
    }

    QByteArray bencoded(const lt::entry &entry)
    {
        std::vector<char> buffer;
        lt::bencode(std::back_inserter(buffer), entry);
        return {buffer.data(), static_cast<qsizetype>(buffer.size())};
    }

    // The torrent with its info dictionary's keys written in reverse order,
    // as a careless maker might: still valid, but not canonical, so its
    // info-hash is that of these very bytes.
    QByteArray withReversedInfoKeys(const QByteArray &torrentData)
    {
        // Splices the encoded keys and values together unchanged, in reverse, and exchanges the
        // result for the old info section. Decoding into an entry and encoding again would not do,
        // as that sorts the keys.
        lt::error_code ec;
        const lt::bdecode_node root = lt::bdecode({torrentData.constData(), torrentData.size()}, ec);
        const lt::bdecode_node info = root.dict_find_dict("info");
        QByteArray reversed = "d";
        for (int i = info.dict_size() - 1; i >= 0; --i)
        {
            const auto [key, value] = info.dict_at_node(i);
            // The section of a key includes its length prefix, as in "6:pieces", so it can be
            // copied as it is.
            const lt::span<const char> keySection = key.data_section();
            const lt::span<const char> valueSection = value.data_section();
            reversed += QByteArray(keySection.data(), keySection.size()) + QByteArray(valueSection.data(), valueSection.size());
        }
        reversed += 'e';
        // Only the info bytes are exchanged; the rest of the root dictionary stays as it was, and
        // the total length does not change.
        QByteArray result = torrentData;
        const QByteArray original = rootValue(torrentData, "info");
        return result.replace(original, reversed);
    }

    class TorrentExportTest : public TorrentsFixture, public testing::WithParamInterface<Format>
    {
    };

    class TorrentExportLayoutTest : public TorrentsFixture
    {
    protected:
        // Exports the added torrent and checks that its info dictionary is
        // the very one it was added with.
        void expectSameInfo(const QByteArray &torrentData)
        {
            // A failed ASSERT leaves only this helper and not the calling test, so a loop there
            // goes on to its next case.
            Torrent *torrent = addTorrent(torrentData);
            ASSERT_NE(torrent, nullptr);
            const nonstd::expected<QByteArray, QString> exported = torrent->exportToBuffer();
            ASSERT_TRUE(exported) << exported.error().toStdString();
            EXPECT_EQ(rootValue(*exported, "info"), rootValue(torrentData, "info"));
            // Loading the export again shows that it is a valid torrent and that its hash is still
            // the one the session uses.
            const auto reloaded = TorrentDescriptor::load(*exported);
            ASSERT_TRUE(reloaded) << reloaded.error().toStdString();
            EXPECT_EQ(reloaded->infoHash(), torrent->infoHash());
        }
    };
}

// Version 1 symbolic links as makers write them: with or without a length,
// before or after the file they name.
TEST_F(TorrentExportLayoutTest, SymbolicLinksOfAVersion1Torrent)
{
    // (symlink length, symlink listed last)
    const QList<std::pair<std::int64_t, bool>> cases {{0, false}, {0, true}, {5000, false}, {5000, true}};
    startRestoredSession();
    int seed = 0;
    for (const auto &[linkLength, last] : cases)
    {
        lt::entry::list_type fileList;
        lt::entry regular {lt::entry::dictionary_t};
        regular["length"] = 40000;
        regular["path"] = lt::entry::list_type {lt::entry("a" + std::to_string(seed) + ".bin")};
        lt::entry link {lt::entry::dictionary_t};
        // Marks the entry as a symbolic link; its target is given separately under "symlink path".
        link["attr"] = "l";
        link["length"] = linkLength;
        link["path"] = lt::entry::list_type {lt::entry("link.bin")};
        link["symlink path"] = lt::entry::list_type {lt::entry("a.bin")};
        if (last)
            fileList = {regular, link};
        else
            fileList = {link, regular};
        lt::entry info {lt::entry::dictionary_t};
        info["files"] = fileList;
        info["name"] = "content";
        info["piece length"] = 16384;
        // A length given to the link counts towards the total, as for a regular file: 45000 bytes
        // instead of 40000.
        const qint64 total = 40000 + linkLength;
        // Rounds up to whole pieces, with 20 bytes of SHA-1 for each. Both 40000 and 45000 bytes
        // need 3 pieces of 16384, hence 60 bytes. The hashes are filler, since only the dictionary
        // is compared here and no content is checked.
        info["pieces"] = std::string(static_cast<std::size_t>(((total + 16383) / 16384) * 20), 'h');
        lt::entry torrent {lt::entry::dictionary_t};
        torrent["info"] = info;
        SCOPED_TRACE(testing::Message() << "length " << linkLength << (last ? ", last" : ", first"));
        expectSameInfo(bencoded(torrent));
        ++seed;
    }
}

TEST_F(TorrentExportLayoutTest, InfoKeysOutOfOrderAndPadFiles)
{
    // The fillers bring each file's end up to a multiple of 32768: 20000 + 12768 and 30000 + 2768.
    // So a.bin starts at 32768 and m.bin at 65536. An export that sorted the files or dropped the
    // fillers would change the info bytes.
    TorrentFixtures::Spec spec;
    // Not in name order, with alignment fillers between the files.
    spec.files = {{u"z.bin"_s, 20000}, {u".pad/12768"_s, 12768, true}, {u"a.bin"_s, 30000}, {u".pad/2768"_s, 2768, true}
            , {u"m.bin"_s, 100}};
    spec.comment = u"kept"_s;
    const QByteArray torrentData = withReversedInfoKeys(TorrentFixtures::createWithoutContent(spec));
    // Confirms that the reversal took place; with sorted keys the test below would prove nothing
    // about their order.
    ASSERT_TRUE(rootValue(torrentData, "info").startsWith("d6:pieces"));

    startRestoredSession();
    expectSameInfo(torrentData);
}

// A version 2-only torrent cannot be checked without its piece layers; a
// hybrid one can, by its version 1 hashes.
TEST_F(TorrentExportLayoutTest, PieceLayersNotKnownYet)
{
    startRestoredSession();
    for (const Format format : {Format::V2, Format::Hybrid})
    {
        TorrentFixtures::Spec spec;
        // A file that fits into one piece needs no layer, as its root hash is enough; that is why
        // the error below names only large.bin.
        spec.files = {{u"small.bin"_s, 1000}, {u"large.bin"_s, 70000}};
        spec.format = format;
        const QByteArray withLayers = TorrentFixtures::createWithoutContent(spec);
        lt::error_code ec;
        lt::entry root = lt::bdecode({withLayers.constData(), withLayers.size()}, ec);
        ASSERT_FALSE(ec);
        // The piece layers lie outside the info dictionary, so the torrent keeps its info-hash
        // without them.
        root.dict().erase("piece layers");
        const QByteArray torrentData = bencoded(root);

        Torrent *torrent = addTorrent(torrentData);
        ASSERT_NE(torrent, nullptr);
        const nonstd::expected<QByteArray, QString> exported = torrent->exportToBuffer();
        if (format == Format::V2)
        {
            // The export must fail with the name of the file concerned rather than give out a
            // torrent that lacks its layers.
            ASSERT_FALSE(exported);
            EXPECT_EQ(exported.error(), u"The version 2 piece hashes of file \"content/large.bin\" are not known yet; they arrive with the download"_s);
            continue;
        }
        ASSERT_TRUE(exported) << exported.error().toStdString();
        EXPECT_EQ(rootValue(*exported, "info"), rootValue(torrentData, "info"));
        // The export leaves the missing layers out instead of writing something in their place.
        EXPECT_TRUE(rootValue(*exported, "piece layers").isEmpty());
    }
}

// The exported .torrent holds the info dictionary as added, the piece layers
// of version 2, and the trackers the torrent has now.
TEST_P(TorrentExportTest, OriginalInfoWithTheCurrentTrackers)
{
    TorrentFixtures::Spec spec;
    spec.files = {{u"a.bin"_s, 40000}, {u"b.bin"_s, 70000}};
    spec.format = GetParam();
    // The inner lists are tiers: "one" starts in tier 0 and "two" in tier 1.
    spec.trackerTiers = {{u"http://127.0.0.1:9/one"_s}, {u"http://127.0.0.1:9/two"_s}};
    const QByteArray torrentData = TorrentFixtures::create(spec, m_content.filePath(u"seed"_s));
    startRestoredSession();
    Torrent *torrent = addTorrent(torrentData);
    ASSERT_NE(torrent, nullptr);

    // After both calls "two" is left in tier 1 and "three" in tier 3, which read back as tiers 0
    // and 1.
    torrent->addTrackers({{.url = u"http://127.0.0.1:9/three"_s, .tier = 3}});
    torrent->removeTrackers({u"http://127.0.0.1:9/one"_s});

    const nonstd::expected<QByteArray, QString> exported = torrent->exportToBuffer();
    ASSERT_TRUE(exported) << exported.error().toStdString();
    EXPECT_EQ(rootValue(*exported, "info"), rootValue(torrentData, "info"));
    if (GetParam() != Format::V1)
    {
        // Makes sure that the comparison below is not between two empty values. Version 1 has no
        // piece layers, so it is left out.
        ASSERT_FALSE(rootValue(torrentData, "piece layers").isEmpty());
        EXPECT_EQ(rootValue(*exported, "piece layers"), rootValue(torrentData, "piece layers"));
    }
    // Tiers are numbered anew when read back; the order stays.
    EXPECT_EQ(trackerURLs(*exported), (QStringList {u"http://127.0.0.1:9/two@0"_s, u"http://127.0.0.1:9/three@1"_s}));

    const QString file = m_content.filePath(u"export/copy.torrent"_s);
    // The folder is made first, so the export has somewhere to write.
    QDir().mkpath(m_content.filePath(u"export"_s));
    ASSERT_TRUE(torrent->exportToFile(Path(file)));
    // Each export is dated when it is made, and the two may fall in
    // different seconds.
    const auto undated = [](QByteArray data)
    {
        // Ends in the "i" that opens a bencoded integer. For "13:creation datei1700000000e" the
        // removal runs from the key to the closing "e", 28 bytes in all. The search for that "e"
        // starts behind the key because the key contains the letter itself. Data without a date is
        // returned unchanged.
        const QByteArray key = "13:creation datei";
        if (const qsizetype at = data.indexOf(key); at >= 0)
            data.remove(at, data.indexOf('e', at + key.size()) + 1 - at);
        return data;
    };
    EXPECT_EQ(undated(TestUtils::readAll(file)), undated(*exported));
}

// The function turns each format into the last part of the test's name; whatever is neither V1 nor
// V2 is called Hybrid, so a further format would need a name of its own here.
INSTANTIATE_TEST_SUITE_P(Formats, TorrentExportTest, testing::Values(Format::V1, Format::V2, Format::Hybrid)
        , [](const testing::TestParamInfo<Format> &info)
        {
            return std::string((info.param == Format::V1) ? "V1" : ((info.param == Format::V2) ? "V2" : "Hybrid"));
        });
