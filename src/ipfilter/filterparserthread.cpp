#include "filterparserthread.h"

#include <exception>
#include <utility>

#include <QFile>

#include "core/io.h"
#include "core/logger.h"
#include "ipfilter/ipfilterparser.h"

using namespace Qt::Literals::StringLiterals;

FilterParserThread::FilterParserThread(QObject *parent)
    : QThread(parent)
{
}

FilterParserThread::~FilterParserThread()
{
    m_abort = true;
    wait();
}

void FilterParserThread::processFilterFile(const Path &filePath)
{
    if (isRunning())
    {
        m_abort = true;
        wait();
    }

    m_abort = false;
    m_filePath = filePath;
    m_ranges = IPFilterRanges();
    ++m_startedParse;
    start();
}

IPFilterRanges FilterParserThread::takeRanges()
{
    return std::exchange(m_ranges, IPFilterRanges());
}

bool FilterParserThread::hasCurrentResult() const
{
    return m_finishedParse.load(std::memory_order_acquire) == m_startedParse;
}

int FilterParserThread::currentParse() const
{
    return m_startedParse;
}

void FilterParserThread::run()
{
    using ParseFunction = IPFilterParser::Result (*)(QIODevice &, IPFilterRanges &, const std::atomic_bool &);

    const int parse = m_startedParse;
    ParseFunction parseFile = nullptr;
    // The text readers drop carriage returns themselves, faster than the device would.
    QIODevice::OpenMode openMode = QIODevice::ReadOnly | QIODevice::Unbuffered;
    if (m_filePath.hasExtension(u".p2p"))
    {
        parseFile = &IPFilterParser::parseP2PFilterFile;
    }
    else if (m_filePath.hasExtension(u".p2b"))
    {
        parseFile = &IPFilterParser::parseP2BFilterFile;
    }
    else if (m_filePath.hasExtension(u".dat"))
    {
        parseFile = &IPFilterParser::parseDATFilterFile;
    }

    bool failed = true;
    int ruleCount = 0;
    // Only a regular file: a FIFO would hold this thread in open(), and
    // everything that waits for it (a new filter, the exit) with it.
    QFile file;
    if (!QFile::exists(m_filePath.data()))
    {
        // Missing: nothing to say beyond the failure
    }
    else if (!Utils::IO::openRegularFile(file, m_filePath, openMode))
    {
        LogMsg(tr("I/O Error: Could not open IP filter file in read mode."), Log::Critical);
    }
    else if (!parseFile)
    {
        // Read as no format, a list would block nothing: the filter in force
        // stays rather than fall away.
        LogMsg(tr("IP filter file \"%1\" is of no known format: only .dat, .p2p and .p2b files are read.")
                .arg(m_filePath.toString()), Log::Critical);
    }
    else
    {
        const IPFilterParser::Result result = parseFile(file, m_ranges, m_abort);
        ruleCount = result.ruleCount;
        failed = result.failed;
        // A list with something in it that blocks nothing is no list of its
        // format (a page saved under the list's name, say); an empty file is
        // an empty list.
        if (!failed && !m_abort && (ruleCount == 0) && (file.size() > 0))
        {
            LogMsg(tr("IP filter file \"%1\" gives no rule.").arg(m_filePath.toString()), Log::Critical);
            failed = true;
        }
    }

    if (m_abort)
        return;

    m_finishedParse.store(parse, std::memory_order_release);
    if (failed)
    {
        emit IPFilterError();
        return;
    }

    try
    {
        emit IPFilterParsed(ruleCount);
    }
    catch (const std::exception &)
    {
        emit IPFilterError();
    }
}
