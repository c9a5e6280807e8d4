#pragma once

#include <atomic>

#include <libtorrent/address.hpp>

class IPFilterRanges;
class QIODevice;

// The readers of the three IP filter file formats. Each adds every range it
// finds to the blocked ranges and answers how many it added; bad lines are
// logged and skipped; the ranges come out compacted. They read an open device, so that files,
// buffers and fuzzers feed them alike, and stop early when abort is set.
namespace IPFilterParser
{
    struct Result
    {
        int ruleCount = 0;
        // The data is no list of its format, whatever ranges it gave: packed
        // data that is broken or cut short, text of which no line gave a range
        // while some were malformed (an error page saved as a list), or a
        // device that failed to read. Such a list must not replace a good one.
        bool failed = false;
    };

    // An address as filter files write it: dotted IPv4 with leading zeros or
    // trailing text ("001.002.003.004", "1.2.3.4.5" is 1.2.3.4) read quickly,
    // anything else by the standard IPv4/IPv6 parser. data ends with a NUL.
    bool parseIPAddress(const char *data, lt::address &address);

    // eMule: "first - last , access level , description"; levels above 127 allow.
    Result parseDATFilterFile(QIODevice &device, IPFilterRanges &ranges, const std::atomic_bool &abort);
    // PeerGuardian text: "description:first-last".
    Result parseP2PFilterFile(QIODevice &device, IPFilterRanges &ranges, const std::atomic_bool &abort);
    // PeerGuardian packed records, versions 1 to 3.
    Result parseP2BFilterFile(QIODevice &device, IPFilterRanges &ranges, const std::atomic_bool &abort);
}
