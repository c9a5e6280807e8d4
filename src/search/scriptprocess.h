#pragma once

#include <QByteArray>
#include <QMetaObject>
#include <QProcess>
#include <QProcessEnvironment>

// A framework script's process. It leads a process group of its own, and its
// environment carries a mark of this run that every process it starts
// inherits, so that ending it also ends what it started: a search's pool of
// worker processes, and a process that a plug-in moved to a session or group
// of its own.
class ScriptProcess final : public QProcess
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScriptProcess)

public:
    explicit ScriptProcess(QObject *parent = nullptr);
    // A group still running is killed, and every process of this run.
    ~ScriptProcess() override;

    // The environment the script runs with (by default the program's own),
    // with the mark of the run added.
    void setScriptEnvironment(const QProcessEnvironment &environment);

    // SIGTERM to the whole group and every process of the run. What is left
    // of them after a grace of two seconds gets SIGKILL, whether this object
    // still exists or not: a worker that ignores SIGTERM must not outlive its
    // search.
    void terminateGroup();
    // SIGKILL to the whole group and every process of the run
    void killGroup();

    // SIGKILL now to every group still in its grace; at exit.
    static void killGroupsInGrace();

    // The variable that marks a run's processes
    static const QString MARK_VARIABLE;

private:
    void signalGroup(int signal);
    // What the script left running when it ended itself: it goes too.
    void killRemains();

    qint64 m_groupId = 0;
    // MARK_VARIABLE=value, as it stands in a process's environment
    QByteArray m_markEntry;
    QMetaObject::Connection m_finishedConnection;
};
