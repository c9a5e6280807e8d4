// Reads the input as an IP filter file. The first byte picks the format (eMule
// .dat, PeerGuardian .p2p or .p2b) and the largest read the device answers, so
// that lines and records arrive cut at every place. Whatever the bytes, the
// parse ends, and it never counts more rules than the input could hold.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <libtorrent/ip_filter.hpp>

#include <QByteArray>
#include <QIODevice>

#include "ipfilter/ipfilterparser.h"
#include "ipfilter/ipfilterranges.h"

namespace
{
    void check(const bool condition)
    {
        if (!condition)
            std::abort();
    }

    // Hands out the data at most chunkSize bytes per read.
    class ChunkedDevice final : public QIODevice
    {
    public:
        ChunkedDevice(const QByteArray &data, const qint64 chunkSize)
            : m_data {data}
            , m_chunkSize {chunkSize}
        {
        }

        bool isSequential() const override { return true; }

    protected:
        qint64 readData(char *data, const qint64 maxSize) override
        {
            const qint64 size = std::min({maxSize, m_chunkSize, m_data.size() - m_position});
            std::copy_n(m_data.constData() + m_position, size, data);
            m_position += size;
            return size;
        }

        qint64 writeData(const char *, qint64) override { return -1; }

    private:
        QByteArray m_data;
        qint64 m_chunkSize;
        qint64 m_position = 0;
    };
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, const std::size_t size)
{
    if (size < 1)
        return 0;

    const std::uint8_t selector = data[0];
    const QByteArray content {reinterpret_cast<const char *>(data + 1), static_cast<qsizetype>(size - 1)};
    ChunkedDevice device {content, (selector >> 2) + 1};

    IPFilterRanges ranges;
    const std::atomic_bool abort = false;
    int ruleCount = 0;
    switch (selector % 3)
    {
    case 0:
        device.open(QIODevice::ReadOnly | QIODevice::Text);
        ruleCount = IPFilterParser::parseDATFilterFile(device, ranges, abort).ruleCount;
        // Every rule needs at least "a-b".
        check(ruleCount <= (content.size() / 3) + 1);
        break;
    case 1:
        device.open(QIODevice::ReadOnly | QIODevice::Text);
        ruleCount = IPFilterParser::parseP2PFilterFile(device, ranges, abort).ruleCount;
        check(ruleCount <= (content.size() / 4) + 1);
        break;
    default:
        device.open(QIODevice::ReadOnly);
        ruleCount = IPFilterParser::parseP2BFilterFile(device, ranges, abort).ruleCount;
        // Eight header bytes, then at least nine bytes a record.
        check(ruleCount <= (content.size() / 9) + 1);
        break;
    }
    check(ruleCount >= 0);

    // Compacted: sorted, and apart from one another.
    const auto &ipv4 = ranges.ipv4Ranges();
    for (std::size_t i = 0; i < ipv4.size(); ++i)
        check((ipv4[i].first <= ipv4[i].last) && ((i == 0) || ((std::uint64_t {ipv4[i - 1].last} + 1) < ipv4[i].first)));
    const auto &ipv6 = ranges.ipv6Ranges();
    for (std::size_t i = 0; i < ipv6.size(); ++i)
        check((ipv6[i].first <= ipv6[i].last) && ((i == 0) || (ipv6[i - 1].last < ipv6[i].first)));
    check((ipv4.size() + ipv6.size()) <= static_cast<std::size_t>(ruleCount));

    // The engine's table stays usable.
    lt::ip_filter filter;
    ranges.blockIn(filter);
    const auto [v4, v6] = filter.export_filter();
    check(v4.size() <= static_cast<std::size_t>(2 * ruleCount) + 1);
    check(v6.size() <= static_cast<std::size_t>(2 * ruleCount) + 1);
    return 0;
}
