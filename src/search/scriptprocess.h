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

    // SIGTERM to the whole group
    void terminateGroup();
    // SIGKILL to the whole group
    void killGroup();

private:
    void signalGroup(int signal);
};
