#pragma once

#include <atomic>

#include <QThread>

#include "core/path.h"
#include "ipfilter/ipfilterranges.h"

// Reads an IP filter file (eMule ".dat", PeerGuardian ".p2p" or ".p2b") on a
// thread of its own into the ranges it blocks.
// One object serves one parse at a time: a new file aborts the running parse,
// whose result is then never signalled.
class FilterParserThread final : public QThread
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FilterParserThread)

public:
    explicit FilterParserThread(QObject *parent = nullptr);
    // Aborts a running parse and waits for its thread.
    ~FilterParserThread() override;

    // Called on the owner's thread.
    void processFilterFile(const Path &filePath);
    // Hands over the parsed ranges, once the parse has signalled; the parser
    // keeps none, so a large list is held once.
    IPFilterRanges takeRanges();

    // A signal handled on the owner's thread may come from a parse that a
    // newer one has replaced since: its filter is only there to read when the
    // parse finished is the one started last.
    bool hasCurrentResult() const;
    // Counts the parses started; identifies the one started last.
    int currentParse() const;

signals:
    void IPFilterParsed(int ruleCount);
    // The file is missing, cannot be read or is no list of its format: there
    // is no filter to install.
    void IPFilterError();

protected:
    void run() override;

private:
    std::atomic_bool m_abort = false;
    Path m_filePath;
    IPFilterRanges m_ranges;
    int m_startedParse = 0;
    std::atomic_int m_finishedParse = 0;
};
