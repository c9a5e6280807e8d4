/*
 * Turns SIGINT and SIGTERM into an orderly exit of the Qt event loop. The handler reports the
 * signal and writes a byte to quitPipe; a socket notifier on the read end then calls
 * QCoreApplication::exit() outside signal context. The application object must exist before the
 * handlers are installed, because it becomes the notifier's parent.
 */
#include "terminationsignals.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>

namespace
{
    // Indexed by signal number, so the order matters: entry 2 is SIGINT, entry 15 SIGTERM.
    const char *const SIGNAL_NAMES[] =
    {
        "", "SIGHUP", "SIGINT", "SIGQUIT", "SIGILL", "SIGTRAP", "SIGABRT", "SIGBUS", "SIGFPE", "SIGKILL",
        "SIGUSR1", "SIGSEGV", "SIGUSR2", "SIGPIPE", "SIGALRM", "SIGTERM", "SIGSTKFLT", "SIGCHLD", "SIGCONT",
        "SIGSTOP", "SIGTSTP", "SIGTTIN", "SIGTTOU", "SIGURG", "SIGXCPU", "SIGXFSZ", "SIGVTALRM", "SIGPROF",
        "SIGWINCH", "SIGIO", "SIGPWR", "SIGUNUSED"
    };

    // The handler's only way to the main thread: one byte into a pipe that
    // the event loop watches.
    int quitPipe[2] = {-1, -1};

    // Uses plain write() because stdio or Qt could need a lock that the interrupted code already
    // holds.
    void writeSignalSafe(const char *text)
    {
        const size_t length = std::strlen(text);
        if (::write(STDERR_FILENO, text, length) != static_cast<ssize_t>(length))
        {
            // Nothing is left to report a failure to.
            [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, text, length);
        }
    }
}

void handleTerminationSignal(const int signum)
{
    // The interrupted code may be about to read errno, which the calls below can change.
    const int savedErrno = errno;

    const bool known = (signum >= 0) && (signum < static_cast<int>(std::size(SIGNAL_NAMES)));
    writeSignalSafe("Catching signal: ");
    writeSignalSafe(known ? SIGNAL_NAMES[signum] : "");
    writeSignalSafe("\nExiting cleanly\n");

    // Restoring the default action lets a second signal of the same kind end a process whose event
    // loop is stuck.
    std::signal(signum, SIG_DFL);

    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(quitPipe[1], &byte, 1);

    errno = savedErrno;
}

void installTerminationSignalHandlers()
{
    if (quitPipe[0] < 0)
    {
        // Non-blocking mode keeps the handler from stalling on a full pipe and ends the draining
        // loop below once the pipe is empty.
        if (::pipe2(quitPipe, (O_CLOEXEC | O_NONBLOCK)) != 0)
            quitPipe[0] = quitPipe[1] = -1;
    }

    if (quitPipe[0] >= 0)
    {
        auto *notifier = new QSocketNotifier(quitPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
        QObject::connect(notifier, &QSocketNotifier::activated, notifier, []
        {
            char buffer[16];
            while (::read(quitPipe[0], buffer, sizeof(buffer)) > 0)
                ;
            QCoreApplication::exit(0);
        });
    }

    std::signal(SIGINT, handleTerminationSignal);
    std::signal(SIGTERM, handleTerminationSignal);
}
