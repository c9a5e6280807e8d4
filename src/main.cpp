/*
 * Prepares the process, builds the Application and picks a path from its command line. Version and
 * help requests print and end at once, and if an instance is already running the command line is
 * handed to it. Otherwise the legal notice is dealt with, the process detaches if asked to, and
 * the event loop runs. Command line and runtime errors thrown on the way end in the two handlers
 * at the bottom, which write to stderr and return failure.
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QThread>

#include "application/application.h"
#include "application/commandlineparameters.h"
#include "application/legalnotice.h"
#include "application/terminationsignals.h"
#include "core/exceptions.h"
#include "core/logger.h"
#include "core/memory.h"
#include "settings/cachedsettingvalue.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    QString tr(const char *text, const char *comment = nullptr)
    {
        return QCoreApplication::translate("Main", text, comment);
    }

    void writeError(const QString &text)
    {
        // The bytes are written as they are, so a percent sign in a message is not taken for a
        // format.
        const QByteArray bytes = text.toUtf8();
        std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    }

    void adjustFileDescriptorLimit()
    {
        struct rlimit limit {};
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
            return;
        // A process may raise its soft limit up to the hard one without privileges. If this fails,
        // the old limit simply stays.
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }

    QString programName(char **argv)
    {
        // The caller of exec decides what argv[0] holds; it may be null or empty, which gives an
        // empty name here.
        return ((argv[0] != nullptr) && (argv[0][0] != '\0')) ? QString::fromLocal8Bit(argv[0]) : QString();
    }

    void requireSingleParameter(const int argc, const QString &option)
    {
        // Two counts the program name and the option itself.
        if (argc != 2)
            throw CommandLineParameterError(tr("%1 must be the single command line parameter.").arg(option));
    }
}

int main(int argc, char *argv[])
{
    Utils::Memory::configureAllocator();
    std::setvbuf(stdout, nullptr, _IONBF, 0);

    // Has to come before the Application is built, since Qt sets up the locale from the
    // environment at that point. An empty LANG is treated like an unset one.
    if (qEnvironmentVariableIsEmpty("LANG"))
        qputenv("LANG", "C.UTF-8");

    adjustFileDescriptorLimit();

    // QCoreApplication takes argc by reference and may remove options it handles itself, so the
    // count as typed is kept for requireSingleParameter().
    const int initialArgc = argc;
    // Declared outside the try block, so that an Application already built is still alive while
    // the handlers translate their messages.
    std::unique_ptr<Application> app;
    try
    {
        app = std::make_unique<Application>(argc, argv);
        const CommandLineParameters params = app->commandLineArgs();

        if (!params.unknownParameter.isEmpty())
        {
            throw CommandLineParameterError(tr("%1 is an unknown command line parameter."
                    , "--random-parameter is an unknown command line parameter.").arg(params.unknownParameter));
        }

        if (params.showVersion)
        {
            requireSingleParameter(initialArgc, u"-v (or --version)"_s);
            std::printf("%s %s\n", qUtf8Printable(QCoreApplication::applicationName()), ZENDRIX_VERSION_TEXT);
            return EXIT_SUCCESS;
        }

        if (params.showHelp)
        {
            requireSingleParameter(initialArgc, u"-h (or --help)"_s);
            printUsage(programName(argv));
            return EXIT_SUCCESS;
        }

        if (app->isRunning())
        {
            if (params.shouldDaemonize)
            {
                throw CommandLineParameterError(tr("You cannot use %1: Zendrix is already running.")
                        .arg(u"-d (or --daemon)"_s));
            }

            // Without parameters the user just started the program a second time and is told so.
            // The hand-over below happens in either case.
            if (argc == 1)
                std::printf("%s\n", qUtf8Printable(tr("Another Zendrix instance is already running.")));

            // Give an instance that is just starting the time to listen.
            QThread::msleep(300);
            if (QString reason; !app->callMainInstance(&reason))
            {
                // The torrents named here were not taken over: saying nothing
                // would report them as added.
                writeError(tr("Could not hand the command line over to the running Zendrix instance. Reason: %1")
                        .arg(reason) + u'\n');
                return EXIT_FAILURE;
            }
            return EXIT_SUCCESS;
        }

        CachedSettingValue<bool> legalNoticeShown {u"LegalNotice/Accepted"_s, false};
        if (params.confirmLegalNotice && !legalNoticeShown.get())
            legalNoticeShown.setValue(true);
        if (!legalNoticeShown.get())
        {
            // With a daemon or a redirected stream nobody may be reading, so the notice is printed
            // but not stored as accepted, and the next start prints it again unless it is
            // confirmed by parameter.
            const bool isInteractive = !params.shouldDaemonize
                && (::isatty(STDIN_FILENO) != 0) && (::isatty(STDOUT_FILENO) != 0);
            printLegalNotice(isInteractive);
            if (isInteractive)
                legalNoticeShown.setValue(true);
        }

        if (params.shouldDaemonize)
        {
            app.reset(); // Destroy current application instance
            // daemon() forks, and only the calling thread lives on in the child, so the
            // Application has to be gone before and is built anew afterwards. The 1 keeps the
            // working directory, so relative paths still resolve; the 0 sends the standard streams
            // to /dev/null.
            if (::daemon(1, 0) != 0)
            {
                // Copied first, because the calls that build the message may change errno.
                const int error = errno;
                const QString message = tr("Error when daemonizing. Reason: \"%1\". Error code: %2.")
                        .arg(QString::fromLocal8Bit(std::strerror(error)), QString::number(error));
                qCritical("%s", qUtf8Printable(message));
                return EXIT_FAILURE;
            }

            app = std::make_unique<Application>(argc, argv);
            // Another instance may have started while this process had no Application. The
            // standard streams lead to /dev/null by now, so the message goes to the log.
            if (app->isRunning())
            {
                LogMsg(tr("Found unexpected Zendrix instance. Exiting this instance. Current process ID: %1.")
                        .arg(QString::number(QCoreApplication::applicationPid())), Log::Critical);
                return EXIT_FAILURE;
            }
        }

        installTerminationSignalHandlers();
        return app->exec();
    }
    catch (const CommandLineParameterError &er)
    {
        writeError(tr("Bad command line: ") + u'\n' + er.message() + u'\n'
                + tr("Run application with -h option to read about command line parameters.") + u'\n');
        return EXIT_FAILURE;
    }
    catch (const RuntimeError &er)
    {
        writeError(tr("Zendrix has encountered an unrecoverable error.") + u'\n' + er.message() + u'\n');
        return EXIT_FAILURE;
    }
}
