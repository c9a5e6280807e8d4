#include "scriptprocess.h"

#include <chrono>
#include <csignal>

#include <QCoreApplication>
#include <QSet>
#include <QTimer>

#include <sys/types.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace
{
    const std::chrono::milliseconds TERMINATION_GRACE = 2s;

    // Groups that were sent SIGTERM and get SIGKILL when their grace ends.
    // A group's id stays taken while any member lives, and a free one comes
    // back only after the whole range of process ids has been handed out, so
    // signalling it within the grace reaches no stranger.
    QSet<qint64> &groupsInGrace()
    {
        static QSet<qint64> groups;
        return groups;
    }

    void killGroupInGrace(const qint64 groupId)
    {
        if (groupsInGrace().remove(groupId))
            ::kill(static_cast<pid_t>(-groupId), SIGKILL);
    }
}

ScriptProcess::ScriptProcess(QObject *parent)
    : QProcess(parent)
{
    // Runs in the child between fork and exec.
    setChildProcessModifier([] { ::setpgid(0, 0); });
    connect(this, &QProcess::started, this, [this] { m_groupId = processId(); });
}

ScriptProcess::~ScriptProcess()
{
    // QProcess's destructor may still report the start, when this part of
    // the object is gone.
    disconnect(this, &QProcess::started, this, nullptr);
    if (state() != QProcess::NotRunning)
        killGroup();
    // QProcess's own destructor then kills the leader once more and reaps it.
}

void ScriptProcess::terminateGroup()
{
    if (state() == QProcess::NotRunning)
        return;

    signalGroup(SIGTERM);

    const qint64 groupId = processId();
    if (groupId <= 0)
        return;
    groupsInGrace().insert(groupId);
    // Not this object's timer: the grace outlives it.
    QTimer::singleShot(TERMINATION_GRACE, QCoreApplication::instance(), [groupId] { killGroupInGrace(groupId); });
}

void ScriptProcess::killGroup()
{
    signalGroup(SIGKILL);
}

void ScriptProcess::killGroupRemains()
{
    // The leader is reaped by now; the id is still that of its group.
    if ((state() == QProcess::NotRunning) && (m_groupId > 0))
        ::kill(static_cast<pid_t>(-m_groupId), SIGKILL);
}

void ScriptProcess::killGroupsInGrace()
{
    for (const qint64 groupId : groupsInGrace().values())
        killGroupInGrace(groupId);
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
