#include "scriptprocess.h"

#include <chrono>
#include <csignal>

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;

const QString ScriptProcess::MARK_VARIABLE = u"ZENDRIX_SCRIPT_RUN"_s;

namespace
{
    const std::chrono::milliseconds TERMINATION_GRACE = 2s;
    // An environment is at most a few MiB (the system's limit on what
    // exec() takes): one larger is none of ours.
    const qsizetype MAX_ENVIRONMENT_SIZE = 8 * 1024 * 1024;
    // Processes that fork while they are being killed are caught by the
    // next pass; a run that keeps forking faster than that is stopped here.
    const int MAX_KILL_PASSES = 20;

    // Groups that were sent SIGTERM and get SIGKILL when their grace ends,
    // with the mark of their run. A group's id stays taken while any member
    // lives, and a free one comes back only after the whole range of process
    // ids has been handed out, so signalling it within the grace reaches no
    // stranger.
    QHash<qint64, QByteArray> &groupsInGrace()
    {
        static QHash<qint64, QByteArray> groups;
        return groups;
    }

    // The environment of the process behind the open /proc/<pid> folder;
    // empty for one of another user, and for one that has ended.
    QByteArray readEnvironment(const int procFolder)
    {
        const int fd = ::openat(procFolder, "environ", (O_RDONLY | O_CLOEXEC));
        if (fd < 0)
            return {};

        QByteArray environment;
        struct stat status {};
        if ((::fstat(fd, &status) == 0) && (status.st_uid == ::geteuid()))
        {
            char buffer[16384];
            ssize_t count = 0;
            while ((count = ::read(fd, buffer, sizeof(buffer))) > 0)
            {
                environment.append(buffer, count);
                if (environment.size() > MAX_ENVIRONMENT_SIZE)
                {
                    environment.clear();
                    break;
                }
            }
        }
        ::close(fd);
        return environment;
    }

    bool holdsEntry(const QByteArray &environment, const QByteArray &entry)
    {
        // Entries are NUL-terminated, one after the other.
        const QByteArray terminated = entry + '\0';
        return environment.startsWith(terminated) || environment.contains(QByteArray('\0' + terminated));
    }

    // Signals every process, other than this one, whose environment holds
    // the entry; answers their ids. The process is held by a descriptor of
    // its own while its environment is read a second time, so that the
    // signal reaches the process that was read, not one that took its id
    // since.
    QSet<qint64> signalMarked(const QByteArray &entry, const int signal)
    {
        QSet<qint64> signalled;
        const qint64 ownId = QCoreApplication::applicationPid();
        const QStringList entries = QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &name : entries)
        {
            bool isNumber = false;
            const qint64 pid = name.toLongLong(&isNumber);
            if (!isNumber || (pid <= 0) || (pid == ownId))
                continue;

            const int procFolder = ::open(QByteArray("/proc/" + name.toLatin1()).constData()
                    , (O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (procFolder < 0)
                continue;
            if (holdsEntry(readEnvironment(procFolder), entry))
            {
#ifdef SYS_pidfd_open
                const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
                if (pidfd >= 0)
                {
                    if (holdsEntry(readEnvironment(procFolder), entry)
                            && (::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0))
                    {
                        signalled.insert(pid);
                    }
                    ::close(pidfd);
                }
                else if (::kill(static_cast<pid_t>(pid), signal) == 0)
                {
                    signalled.insert(pid);
                }
#else
                if (::kill(static_cast<pid_t>(pid), signal) == 0)
                    signalled.insert(pid);
#endif
            }
            ::close(procFolder);
        }
        return signalled;
    }

    // SIGKILL to every process of the run, pass after pass while new ones
    // turn up (children forked while their parent was being killed).
    void killMarked(const QByteArray &entry)
    {
        QSet<qint64> killed;
        for (int pass = 0; pass < MAX_KILL_PASSES; ++pass)
        {
            const QSet<qint64> found = signalMarked(entry, SIGKILL);
            if (found.isEmpty() || killed.contains(found))
                return;
            killed.unite(found);
        }
    }

    void killGroupInGrace(const qint64 groupId)
    {
        const auto iter = groupsInGrace().constFind(groupId);
        if (iter == groupsInGrace().cend())
            return;
        const QByteArray entry = iter.value();
        groupsInGrace().erase(iter);
        ::kill(static_cast<pid_t>(-groupId), SIGKILL);
        killMarked(entry);
    }
}

ScriptProcess::ScriptProcess(QObject *parent)
    : QProcess(parent)
{
    const quint64 mark[2] {QRandomGenerator::system()->generate64(), QRandomGenerator::system()->generate64()};
    m_markEntry = MARK_VARIABLE.toLatin1() + '='
            + QByteArray(reinterpret_cast<const char *>(mark), sizeof(mark)).toHex();
    setScriptEnvironment(QProcessEnvironment::systemEnvironment());

    // Runs in the child between fork and exec.
    setChildProcessModifier([] { ::setpgid(0, 0); });
    connect(this, &QProcess::started, this, [this] { m_groupId = processId(); });
    // First of all connections: whoever hears of the end finds the run over.
    m_finishedConnection = connect(this, &QProcess::finished, this, &ScriptProcess::killRemains);
}

ScriptProcess::~ScriptProcess()
{
    // QProcess's destructor may still report the start or the end, when this
    // part of the object is gone.
    disconnect(this, &QProcess::started, this, nullptr);
    disconnect(m_finishedConnection);
    if (state() != QProcess::NotRunning)
        killGroup();
    // QProcess's own destructor then kills the leader once more and reaps it.
}

void ScriptProcess::setScriptEnvironment(const QProcessEnvironment &environment)
{
    QProcessEnvironment marked = environment;
    marked.insert(MARK_VARIABLE, QString::fromLatin1(m_markEntry.mid(MARK_VARIABLE.size() + 1)));
    setProcessEnvironment(marked);
}

void ScriptProcess::terminateGroup()
{
    if (state() == QProcess::NotRunning)
        return;

    signalGroup(SIGTERM);
    signalMarked(m_markEntry, SIGTERM);

    const qint64 groupId = processId();
    if (groupId <= 0)
        return;
    groupsInGrace().insert(groupId, m_markEntry);
    // Not this object's timer: the grace outlives it.
    QTimer::singleShot(TERMINATION_GRACE, QCoreApplication::instance(), [groupId] { killGroupInGrace(groupId); });
}

void ScriptProcess::killGroup()
{
    signalGroup(SIGKILL);
    killMarked(m_markEntry);
}

void ScriptProcess::killRemains()
{
    // The leader is reaped by now; the id is still that of its group.
    if (m_groupId > 0)
        ::kill(static_cast<pid_t>(-m_groupId), SIGKILL);
    killMarked(m_markEntry);
}

void ScriptProcess::killGroupsInGrace()
{
    for (const qint64 groupId : groupsInGrace().keys())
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
