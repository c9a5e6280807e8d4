#pragma once

#include <memory>

#include <libtorrent/fwd.hpp>

#include <QCoreApplication>
#include <QPointer>
#include <QStringList>

class FilterParserThread;
class IPFilterRanges;

namespace BitTorrent
{
    class SessionImpl;

    // The engine's IP filter, made of the ranges of the filter file (parsed on
    // a thread of its own) and the addresses the user banned. Every filter is
    // built whole from the last parsed file and the banned list of the moment,
    // and installed by a job on the session's one-thread worker: installs
    // happen in the order they were asked for, so a ban is never undone by a
    // rebuild that started before it. Used on the main thread.
    class SessionIPFilter
    {
        Q_DECLARE_TR_FUNCTIONS(BitTorrent::SessionImpl)
        Q_DISABLE_COPY_MOVE(SessionIPFilter)

    public:
        explicit SessionIPFilter(SessionImpl &session);
        // Stops a running parse; the engine keeps its filter.
        ~SessionIPFilter();

        // Parses the session's filter file; the engine keeps the file's
        // previous ranges, with the current bans, until the parse ends.
        void enable();
        // Drops the file's ranges: only the bans stay in force.
        void disable();
        // Puts the session's current banned list in force.
        void applyBannedIPs();

        // Blocks each banned address; entries that are no address are skipped.
        static void processBannedIPs(lt::ip_filter &filter, const QStringList &bannedIPs);

    private:
        void handleIPFilterParsed(const FilterParserThread *parser, int ruleCount);
        void handleIPFilterError(const FilterParserThread *parser);
        // Whether the parser's signal carries the result of its latest parse,
        // not yet installed.
        bool isFreshResult(const FilterParserThread *parser) const;
        void deleteParser();
        void install();

        SessionImpl &m_session;
        QPointer<FilterParserThread> m_filterParser;
        // The ranges of the last file parsed; null when there are none.
        std::shared_ptr<const IPFilterRanges> m_fileRanges;
        int m_takenParse = 0;
        bool m_isInstalled = false;
    };
}
