#include <libtorrent/bdecode.hpp>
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
        lt::error_code ec;
        const lt::bdecode_node root = lt::bdecode({torrentData.constData(), torrentData.size()}, ec);
        if (ec)
            return {};
        const lt::span<const char> section = root.dict_find(key).data_section();
        return {section.data(), static_cast<qsizetype>(section.size())};
    }

    QStringList trackerURLs(const QByteArray &torrentData)
    {
        const std::shared_ptr<lt::torrent_info> info = TorrentFixtures::nativeInfo(torrentData);
        QStringList urls;
        for (const lt::announce_entry &entry : info->trackers())
            urls.append(QString::fromStdString(entry.url) + u'@' + QString::number(entry.tier));
        return urls;
    }

    class TorrentExportTest : public TorrentsFixture, public testing::WithParamInterface<Format>
    {
    };
}

// The exported .torrent holds the info dictionary as added, the piece layers
// of version 2, and the trackers the torrent has now.
TEST_P(TorrentExportTest, OriginalInfoWithTheCurrentTrackers)
{
    TorrentFixtures::Spec spec;
    spec.files = {{u"a.bin"_s, 40000}, {u"b.bin"_s, 70000}};
    spec.format = GetParam();
    spec.trackerTiers = {{u"http://127.0.0.1:9/one"_s}, {u"http://127.0.0.1:9/two"_s}};
    const QByteArray torrentData = TorrentFixtures::create(spec, m_content.filePath(u"seed"_s));
    startRestoredSession();
    Torrent *torrent = addTorrent(torrentData);
    ASSERT_NE(torrent, nullptr);

    torrent->addTrackers({{.url = u"http://127.0.0.1:9/three"_s, .tier = 3}});
    torrent->removeTrackers({u"http://127.0.0.1:9/one"_s});

    const nonstd::expected<QByteArray, QString> exported = torrent->exportToBuffer();
    ASSERT_TRUE(exported) << exported.error().toStdString();
    EXPECT_EQ(rootValue(*exported, "info"), rootValue(torrentData, "info"));
    if (GetParam() != Format::V1)
    {
        ASSERT_FALSE(rootValue(torrentData, "piece layers").isEmpty());
        EXPECT_EQ(rootValue(*exported, "piece layers"), rootValue(torrentData, "piece layers"));
    }
    // Tiers are numbered anew when read back; the order stays.
    EXPECT_EQ(trackerURLs(*exported), (QStringList {u"http://127.0.0.1:9/two@0"_s, u"http://127.0.0.1:9/three@1"_s}));

    const QString file = m_content.filePath(u"export/copy.torrent"_s);
    QDir().mkpath(m_content.filePath(u"export"_s));
    ASSERT_TRUE(torrent->exportToFile(Path(file)));
    // Each export is dated when it is made, and the two may fall in
    // different seconds.
    const auto undated = [](QByteArray data)
    {
        const QByteArray key = "13:creation datei";
        if (const qsizetype at = data.indexOf(key); at >= 0)
            data.remove(at, data.indexOf('e', at + key.size()) + 1 - at);
        return data;
    };
    EXPECT_EQ(undated(TestUtils::readAll(file)), undated(*exported));
}

INSTANTIATE_TEST_SUITE_P(Formats, TorrentExportTest, testing::Values(Format::V1, Format::V2, Format::Hybrid)
        , [](const testing::TestParamInfo<Format> &info)
        {
            return std::string((info.param == Format::V1) ? "V1" : ((info.param == Format::V2) ? "V2" : "Hybrid"));
        });
