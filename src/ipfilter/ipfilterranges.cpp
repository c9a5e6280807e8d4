/*
 * Collects blocked address ranges in one vector for IPv4 and one for IPv6, and turns them into
 * rules of a libtorrent filter. Adding only appends until a vector reaches its mark; then it is
 * sorted and joined in place, and the mark moves to twice what is left. Between such passes the
 * ranges may be unsorted and overlapping, so compact() has to follow the last add before a reader
 * relies on their order.
 */
#include "ipfilterranges.h"

#include <algorithm>

#include <libtorrent/address.hpp>
#include <libtorrent/ip_filter.hpp>

namespace
{
    // Joining costs a pass over the ranges; below this count it is left to the end.
    const std::size_t MIN_COMPACT_COUNT = 65536;

    // std::array compares from its first byte on, so for IPv6 this is numeric order as long as the
    // bytes are in network order.
    template <typename Range>
    bool isBefore(const Range &left, const Range &right)
    {
        return (left.first < right.first) || ((left.first == right.first) && (left.last < right.last));
    }

    // Whether next, which does not start before range, overlaps it or starts
    // right behind it.
    bool joins(const IPFilterRanges::IPv4Range &range, const IPFilterRanges::IPv4Range &next)
    {
        return (static_cast<std::uint64_t>(next.first) <= (static_cast<std::uint64_t>(range.last) + 1));
    }

    bool joins(const IPFilterRanges::IPv6Range &range, const IPFilterRanges::IPv6Range &next)
    {
        if (next.first <= range.last)
            return true;

        // next.first == range.last + 1, counted from the last byte
        IPFilterRanges::IPv6Bytes following = range.last;
        // A byte that wraps to 0 carries into the one before it: a last address ending in 00 ff is
        // followed by one ending in 01 00.
        for (auto it = following.rbegin(); it != following.rend(); ++it)
        {
            if (++(*it) != 0)
                return (next.first == following);
        }
        // range.last is the highest address: nothing starts behind it
        return false;
    }

    template <typename Range>
    void sortAndJoin(std::vector<Range> &ranges)
    {
        if (!std::is_sorted(ranges.begin(), ranges.end(), isBefore<Range>))
            std::sort(ranges.begin(), ranges.end(), isBefore<Range>);

        // Without a first range, kept would have nothing to point at.
        if (ranges.empty())
            return;

        auto kept = ranges.begin();
        for (auto it = std::next(kept); it != ranges.end(); ++it)
        {
            // The ranges 1-5, 3-9 and 10-12 become 1-12. The maximum matters when a range lies
            // inside the kept one: 1-9 followed by 3-5 must still end at 9.
            if (joins(*kept, *it))
                kept->last = std::max(kept->last, it->last);
            else
                *(++kept) = *it;
        }
        ranges.erase(std::next(kept), ranges.end());
    }

    template <typename Range>
    void addRange(std::vector<Range> &ranges, std::size_t &compactAt, const Range &range)
    {
        ranges.push_back(range);
        // If 65536 ranges join to 50000, the next pass comes at 100000; if they join to 10, the
        // minimum count applies again.
        if (ranges.size() < std::max(compactAt, MIN_COMPACT_COUNT))
            return;

        sortAndJoin(ranges);
        compactAt = 2 * ranges.size();
    }
}

void IPFilterRanges::addIPv4(const std::uint32_t first, const std::uint32_t last)
{
    addRange(m_ipv4, m_ipv4CompactAt, IPv4Range {.first = first, .last = last});
}

void IPFilterRanges::addIPv6(const IPv6Bytes &first, const IPv6Bytes &last)
{
    addRange(m_ipv6, m_ipv6CompactAt, IPv6Range {.first = first, .last = last});
}

void IPFilterRanges::compact()
{
    sortAndJoin(m_ipv4);
    sortAndJoin(m_ipv6);
    m_ipv4.shrink_to_fit();
    m_ipv6.shrink_to_fit();
    m_ipv4CompactAt = 2 * m_ipv4.size();
    m_ipv6CompactAt = 2 * m_ipv6.size();
}

bool IPFilterRanges::isEmpty() const
{
    return m_ipv4.empty() && m_ipv6.empty();
}

const std::vector<IPFilterRanges::IPv4Range> &IPFilterRanges::ipv4Ranges() const
{
    return m_ipv4;
}

const std::vector<IPFilterRanges::IPv6Range> &IPFilterRanges::ipv6Ranges() const
{
    return m_ipv6;
}

void IPFilterRanges::blockIn(lt::ip_filter &filter) const
{
    for (const IPv4Range &range : m_ipv4)
        filter.add_rule(lt::address_v4(range.first), lt::address_v4(range.last), lt::ip_filter::blocked);
    for (const IPv6Range &range : m_ipv6)
        filter.add_rule(lt::address_v6(range.first), lt::address_v6(range.last), lt::ip_filter::blocked);
}
