#include "scriptprocess.h"

#include <csignal>

#include <sys/types.h>
#include <unistd.h>

ScriptProcess::ScriptProcess(QObject *parent)
    : QProcess(parent)
{
    // Runs in the child between fork and exec.
    setChildProcessModifier([] { ::setpgid(0, 0); });
}

ScriptProcess::~ScriptProcess()
{
    if (state() != QProcess::NotRunning)
        killGroup();
    // QProcess's own destructor then kills the leader once more and reaps it.
}

void ScriptProcess::terminateGroup()
{
    signalGroup(SIGTERM);
}

void ScriptProcess::killGroup()
{
    signalGroup(SIGKILL);
}

void ScriptProcess::signalGroup(const int signal)
{
    // Only while the leader has not been reaped: until then the group's id
    // cannot have been handed to anyone else.
    if (state() == QProcess::NotRunning)
        return;
    const qint64 pid = processId();
    if (pid <= 0)
        return;
    // Between fork and the child's setpgid() the group does not exist yet;
    // then the child alone is all there is to end.
    if (::kill(static_cast<pid_t>(-pid), signal) != 0)
        ::kill(static_cast<pid_t>(pid), signal);
}
