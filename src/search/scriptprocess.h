#pragma once

#include <QProcess>

// A framework script's process. It leads a process group of its own, so that
// ending it also ends what it started: a search's pool of worker processes.
class ScriptProcess final : public QProcess
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScriptProcess)

public:
    explicit ScriptProcess(QObject *parent = nullptr);
    // A group still running is killed.
    ~ScriptProcess() override;

    // SIGTERM to the whole group. What is left of the group after a grace of
    // two seconds gets SIGKILL, whether this object still exists or not: a
    // worker that ignores SIGTERM must not outlive its search.
    void terminateGroup();
    // SIGKILL to the whole group
    void killGroup();
    // SIGKILL to what the script left running in its group; only right after
    // the script itself has ended.
    void killGroupRemains();

    // SIGKILL now to every group still in its grace; at exit.
    static void killGroupsInGrace();

private:
    void signalGroup(int signal);

    qint64 m_groupId = 0;
};
