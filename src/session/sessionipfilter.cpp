#include "sessionipfilter.h"

#include <utility>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <libtorrent/address.hpp>
#include <libtorrent/error_code.hpp>
#include <libtorrent/ip_filter.hpp>
#include <libtorrent/session.hpp>

#include "core/logger.h"
#include "ipfilter/filterparserthread.h"
#include "ipfilter/ipfilterranges.h"
#include "session/sessionimpl.h"

using namespace BitTorrent;

namespace
{
    void installFilter(lt::session &engine, const std::shared_ptr<const IPFilterRanges> &fileRanges
            , const QStringList &bannedIPs)
    {
        lt::ip_filter filter;
        if (fileRanges)
            fileRanges->blockIn(filter);
        SessionIPFilter::processBannedIPs(filter, bannedIPs);
        engine.set_ip_filter(std::move(filter));
    }

    // The filter replaced, tens of MiB for a large list, is freed on the
    // engine's thread as it takes the new one; a blocking call is served
    // after that, and then its pages go back to the system rather than stay
    // with the allocator until the next list. Not for the main thread.
    void releaseReplacedFilter(lt::session &engine)
    {
        engine.listen_port();
#ifdef __GLIBC__
        ::malloc_trim(0);
#endif
    }
}

SessionIPFilter::SessionIPFilter(SessionImpl &session)
    : m_session {session}
{
}

SessionIPFilter::~SessionIPFilter()
{
    deleteParser();
}

void SessionIPFilter::deleteParser()
{
    if (!m_filterParser)
        return;

    QObject::disconnect(m_filterParser, nullptr, &m_session, nullptr);
    delete m_filterParser;
    m_takenParse = 0;
}

void SessionIPFilter::enable()
{
    if (!m_filterParser)
    {
        auto *parser = new FilterParserThread(&m_session);
        m_filterParser = parser;
        // Queued: the signals come from the parser's thread.
        QObject::connect(parser, &FilterParserThread::IPFilterParsed, &m_session, [this, parser](const int ruleCount)
        {
            handleIPFilterParsed(parser, ruleCount);
        }, Qt::QueuedConnection);
        QObject::connect(parser, &FilterParserThread::IPFilterError, &m_session, [this, parser]
        {
            handleIPFilterError(parser);
        }, Qt::QueuedConnection);
    }

    // A changed banned list is in force while the file is read.
    install();
    m_filterParser->processFilterFile(m_session.ipFilterFile());
}

void SessionIPFilter::disable()
{
    deleteParser();
    m_fileRanges.reset();
    install();
}

void SessionIPFilter::applyBannedIPs()
{
    install();
}

void SessionIPFilter::processBannedIPs(lt::ip_filter &filter, const QStringList &bannedIPs)
{
    for (const QString &ip : bannedIPs)
    {
        lt::error_code ec;
        const lt::address address = lt::make_address(ip.toLatin1().constData(), ec);
        if (!ec)
            filter.add_rule(address, address, lt::ip_filter::blocked);
    }
}

bool SessionIPFilter::isFreshResult(const FilterParserThread *parser) const
{
    return (parser == m_filterParser) && parser->hasCurrentResult() && (parser->currentParse() != m_takenParse);
}

void SessionIPFilter::handleIPFilterParsed(const FilterParserThread *parser, const int ruleCount)
{
    if (!isFreshResult(parser))
        return;

    m_takenParse = parser->currentParse();
    m_fileRanges = std::make_shared<const IPFilterRanges>(m_filterParser->takeRanges());
    install();

    LogMsg(tr("Successfully parsed the IP filter file. Number of rules applied: %1").arg(ruleCount));
    emit m_session.IPFilterParsed(false, ruleCount);
}

void SessionIPFilter::handleIPFilterError(const FilterParserThread *parser)
{
    if (!isFreshResult(parser))
        return;

    // The file's previous ranges stay in force.
    m_takenParse = parser->currentParse();
    LogMsg(tr("Failed to parse the IP filter file"), Log::Warning);
    emit m_session.IPFilterParsed(true, 0);
}

void SessionIPFilter::install()
{
    lt::session *engine = m_session.nativeSession();
    if (!m_isInstalled)
    {
        // The first filter, made while the session starts, holds the bans
        // alone: installed at once, it is in force before any peer comes.
        m_isInstalled = true;
        installFilter(*engine, m_fileRanges, m_session.bannedIPs());
        return;
    }

    m_session.invokeAsync([engine, fileRanges = m_fileRanges, bannedIPs = m_session.bannedIPs()]
    {
        installFilter(*engine, fileRanges, bannedIPs);
        releaseReplacedFilter(*engine);
    });
}
