#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <libtorrent/fwd.hpp>

// The blocked address ranges of a filter file, packed: 8 bytes an IPv4 range
// and 32 an IPv6 one, where the engine's filter spends two tree nodes of 48
// bytes on a range. The session keeps these, not an engine filter, and builds
// the engine's filter from them (with its bans on top) for every install.
// Every range blocks, so the order the ranges came in does not matter: they
// are kept sorted and joined where they overlap or touch.
class IPFilterRanges
{
public:
    using IPv6Bytes = std::array<std::uint8_t, 16>;

    struct IPv4Range
    {
        std::uint32_t first = 0;
        std::uint32_t last = 0;

        friend bool operator==(const IPv4Range &, const IPv4Range &) = default;
    };

    struct IPv6Range
    {
        IPv6Bytes first {};
        IPv6Bytes last {};

        friend bool operator==(const IPv6Range &, const IPv6Range &) = default;
    };

    // Both ends included; first must not be above last.
    void addIPv4(std::uint32_t first, std::uint32_t last);
    void addIPv6(const IPv6Bytes &first, const IPv6Bytes &last);

    // Sorts, joins and gives back the spare room of the growth.
    void compact();

    bool isEmpty() const;
    // Sorted and disjoint once compact() ran.
    const std::vector<IPv4Range> &ipv4Ranges() const;
    const std::vector<IPv6Range> &ipv6Ranges() const;

    // Adds every range to the filter as blocked.
    void blockIn(lt::ip_filter &filter) const;

private:
    std::vector<IPv4Range> m_ipv4;
    std::vector<IPv6Range> m_ipv6;
    // Lists of the same ranges over and over would grow without end: the
    // ranges are joined whenever their count reaches these marks, so they
    // never take more than about twice what the joined ranges need.
    std::size_t m_ipv4CompactAt = 0;
    std::size_t m_ipv6CompactAt = 0;
};
