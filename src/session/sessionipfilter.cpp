#include "sessionipfilter.h"

#include <utility>

#include <libtorrent/address.hpp>
#include <libtorrent/error_code.hpp>
#include <libtorrent/ip_filter.hpp>
#include <libtorrent/session.hpp>

#include "core/logger.h"
#include "engine/filterparserthread.h"
#include "session/sessionimpl.h"

using namespace BitTorrent;

namespace
{
    void installFilter(lt::session &engine, const std::shared_ptr<const lt::ip_filter> &fileFilter
            , const QStringList &bannedIPs)
    {
        lt::ip_filter filter = fileFilter ? *fileFilter : lt::ip_filter();
        SessionIPFilter::processBannedIPs(filter, bannedIPs);
        engine.set_ip_filter(std::move(filter));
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
    m_fileFilter.reset();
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
    m_fileFilter = std::make_shared<const lt::ip_filter>(parser->ipFilter());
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
        installFilter(*engine, m_fileFilter, m_session.bannedIPs());
        return;
    }

    m_session.invokeAsync([engine, fileFilter = m_fileFilter, bannedIPs = m_session.bannedIPs()]
    {
        installFilter(*engine, fileFilter, bannedIPs);
    });
}
