#include "freediskspacechecker.h"

#include "core/fs.h"
#include "core/path.h"
#include "session/session.h"

qint64 FreeDiskSpaceChecker::lastResult() const
{
    return m_lastResult;
}

void FreeDiskSpaceChecker::check()
{
    // The web interface always runs alongside the session; only a web
    // application made on its own (in tests) has nothing to measure.
    const BitTorrent::Session *session = BitTorrent::Session::instance();
    if (!session)
        return;

    const qint64 freeDiskSpace = Utils::Fs::freeDiskSpaceOnPath(session->defaultSavePath());
    m_lastResult = freeDiskSpace;
    emit checked(freeDiskSpace);
}
