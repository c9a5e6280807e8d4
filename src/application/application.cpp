#include "application.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <future>

#include <sys/resource.h>
#include <unistd.h>

#include <QLibraryInfo>
#include <QLocale>
#include <QMetaType>
#include <QProcess>

#include "core/exceptions.h"
#include "core/fs.h"
#include "core/misc.h"
#include "core/password.h"
#include "intake/addtorrentmanager.h"
#include "intake/torrentcreationmanager.h"
#include "intake/torrentfileswatcher.h"
#include "session/session.h"
#include "network/downloadmanager.h"
#include "network/geoipmanager.h"
#include "network/proxyconfigurationmanager.h"
#include "network/smtp.h"
#include "rss/autodownloader.h"
#include "rss/session.h"
#include "search/searchpluginmanager.h"
#include "core/logger.h"
#include "settings/preferences.h"
#include "settings/profile.h"
#include "settings/settingrange.h"
#include "settings/settingsstorage.h"
#include "settings/upgrade.h"
#include "torrent/torrent.h"
#include "web/webui.h"
#include "applicationinstancemanager.h"
#include "externalprogram.h"
#include "filelogger.h"
#include "informationblock.h"
#include "instancemessage.h"
#include "notificationmail.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    const QString KEY_PREFIX = u"Application/"_s;
    const QString KEY_FILELOGGER_PREFIX = KEY_PREFIX + u"FileLogger/";

    // The folder beside the executable whose presence switches portable mode on.
    const Path DEFAULT_PORTABLE_MODE_PROFILE_DIR {u"profile"_s};
    const QString LOG_FOLDER = u"logs"_s;

    const int MIN_FILELOG_SIZE = 1024; // 1 KiB
    const int MAX_FILELOG_SIZE = 1000 * 1024 * 1024; // 1000 MiB
    const int DEFAULT_FILELOG_SIZE = 65 * 1024; // 65 KiB

    const int MIN_FILELOG_AGE = 1;
    const int MAX_FILELOG_AGE = 365;
    const int DEFAULT_FILELOG_AGE_TYPE = 1;

    const int DEFAULT_MEMORY_WORKING_SET_LIMIT = 512; // MiB

    int clampedAgeType(const int value)
    {
        return ((value < 0) || (value > 2)) ? DEFAULT_FILELOG_AGE_TYPE : value;
    }
}

Application::Application(int &argc, char **argv)
    : QCoreApplication(argc, argv)
    , m_commandLineArgs {parseCommandLineArguments(QCoreApplication::arguments())}
    , m_storeInstanceName {KEY_PREFIX + u"InstanceName"}
    , m_storeFileLoggerEnabled {KEY_FILELOGGER_PREFIX + u"Enabled"}
    , m_storeFileLoggerBackup {KEY_FILELOGGER_PREFIX + u"Backup"}
    , m_storeFileLoggerDeleteOld {KEY_FILELOGGER_PREFIX + u"DeleteOld"}
    , m_storeFileLoggerMaxSize {KEY_FILELOGGER_PREFIX + u"MaxSizeBytes"}
    , m_storeFileLoggerAge {KEY_FILELOGGER_PREFIX + u"Age"}
    , m_storeFileLoggerAgeType {KEY_FILELOGGER_PREFIX + u"AgeType"}
    , m_storeFileLoggerPath {KEY_FILELOGGER_PREFIX + u"Path"}
    , m_storeMemoryWorkingSetLimit {KEY_PREFIX + u"MemoryWorkingSetLimit", DEFAULT_MEMORY_WORKING_SET_LIMIT
        , SettingRange::atLeast(1)}
{
    qRegisterMetaType<Log::Msg>("Log::Msg");
    qRegisterMetaType<Log::Peer>("Log::Peer");

    setApplicationName(u"Zendrix"_s);
    setOrganizationDomain(u"zendrix.org"_s);

    Logger::initInstance();

    const Path portableProfilePath = Path(QCoreApplication::applicationDirPath()) / DEFAULT_PORTABLE_MODE_PROFILE_DIR;
    const bool portableModeEnabled = m_commandLineArgs.profileDir.isEmpty() && Utils::Fs::isDir(portableProfilePath);
    const Path profileDir = portableModeEnabled ? portableProfilePath : m_commandLineArgs.profileDir;
    Profile::initInstance(profileDir, m_commandLineArgs.configurationName
            , (m_commandLineArgs.relativeFastresume || portableModeEnabled));

    m_instanceManager = new ApplicationInstanceManager(Profile::instance()->location(SpecialFolder::Config), this);

    // Only the first instance opens the settings and the log file: a second
    // process (forwarding, --help, a refused --daemon) must not write into
    // the running instance's files.
    const bool isFirstInstance = m_instanceManager->isFirstInstance();
    if (isFirstInstance)
    {
        SettingsStorage::initInstance();
        Preferences::initInstance();

        const bool firstTimeUse = SettingsStorage::instance()->isEmpty();
        if (firstTimeUse)
        {
            setCurrentMigrationVersion();
            handleChangedDefaults(ChangedDefaultsMode::FreshSettings);
        }
        else
        {
            upgrade();
            handleChangedDefaults(ChangedDefaultsMode::ExistingSettings);
        }
    }

    initializeTranslation();

    connect(this, &QCoreApplication::aboutToQuit, this, &Application::cleanup);
    connect(m_instanceManager, &ApplicationInstanceManager::messageReceived, this, &Application::processMessage);

    LogMsg(tr("Zendrix %1 started. Process ID: %2")
            .arg(QStringLiteral(ZENDRIX_VERSION_TEXT), QString::number(QCoreApplication::applicationPid())));
    if (portableModeEnabled)
    {
        LogMsg(tr("Running in portable mode. Auto detected profile folder at: %1").arg(profileDir.toString()));
        if (m_commandLineArgs.relativeFastresume)
        {
            LogMsg(tr("Redundant command line flag detected: \"%1\". Portable mode implies relative fastresume.")
                    .arg(u"--relative-fastresume"_s), Log::Warning);
        }
    }
    else
    {
        LogMsg(tr("Using config directory: %1").arg(Profile::instance()->location(SpecialFolder::Config).toString()));
    }

    if (!isFirstInstance)
        return;

    if (isFileLoggerEnabled())
        createFileLogger();

    // A port above 65535 can only come from the environment, which the
    // parser does not range-check: it is refused rather than cut to 16 bits.
    const auto isValidPort = [](const int port, const QString &variableName)
    {
        if (port <= 65535)
            return true;
        LogMsg(tr("%1 must specify a valid port (1 to 65535).").arg(variableName), Log::Warning);
        return false;
    };

    if ((m_commandLineArgs.webUIPort > 0) && isValidPort(m_commandLineArgs.webUIPort, u"ZDX_WEBUI_PORT"_s))
        Preferences::instance()->setWebUIPort(static_cast<quint16>(m_commandLineArgs.webUIPort));

    if ((m_commandLineArgs.torrentingPort > 0) && isValidPort(m_commandLineArgs.torrentingPort, u"ZDX_TORRENTING_PORT"_s))
        SettingsStorage::instance()->storeValue(u"BitTorrent/Session/Port"_s, m_commandLineArgs.torrentingPort);
}

Application::~Application()
{
    cleanup();
}

void Application::initializeTranslation()
{
    // A second instance has no preferences open; the system language is what
    // the preference falls back to anyway.
    const Preferences *pref = Preferences::instance();
    const QString localeStr = pref ? pref->locale() : QLocale::system().name();

    const QString qtTranslationsPath = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!m_qtTranslator.load((u"qtbase_" + localeStr), qtTranslationsPath))
        static_cast<void>(m_qtTranslator.load((u"qt_" + localeStr), qtTranslationsPath));
    installTranslator(&m_qtTranslator);

    // Missing translations leave the texts as they are written here.
    static_cast<void>(m_translator.load(u":/lang/zendrix_"_s + localeStr));
    installTranslator(&m_translator);
}

void Application::createFileLogger()
{
    m_fileLogger = new FileLogger(fileLoggerPath(), isFileLoggerBackup(), fileLoggerMaxSize()
            , isFileLoggerDeleteOld(), fileLoggerAge(), fileLoggerAgeType());
}

int Application::exec()
{
    const QByteArray waitMessage = tr("WebUI will be started shortly after internal preparations. Please wait...").toLocal8Bit();
    std::printf("%s\n", waitMessage.constData());

    applyMemoryWorkingSetLimit();

    Net::ProxyConfigurationManager::initInstance();
    Net::DownloadManager::initInstance();
    BitTorrent::Session::initInstance();
    // Once the session has restored its torrents it brings up the rest (torrent
    // intake, IP-to-country lookup, watched folders, RSS and the web interface);
    // until then the torrent sources below stay queued.
    connect(BitTorrent::Session::instance(), &BitTorrent::Session::restored, this, &Application::sessionRestored);

    if (!m_commandLineArgs.torrentSources.isEmpty())
        m_paramsQueue.append(m_commandLineArgs);

    return QCoreApplication::exec();
}

bool Application::isRunning()
{
    const QString error = m_instanceManager->errorString();
    if (!error.isEmpty())
    {
        const Path lockFile = Profile::instance()->location(SpecialFolder::Config) / Path(u"lockfile"_s);
        throw RuntimeError(tr("Cannot lock the instance file. File: \"%1\". Error: \"%2\"")
                .arg(lockFile.toString(), error));
    }
    return !m_instanceManager->isFirstInstance();
}

bool Application::callMainInstance(QString *errorString)
{
    const bool sent = m_instanceManager->sendMessage(serializeParams(commandLineArgs()));
    if (!sent && errorString)
        *errorString = m_instanceManager->sendErrorString();
    return sent;
}

const CommandLineParameters &Application::commandLineArgs() const
{
    return m_commandLineArgs;
}

void Application::sessionRestored()
{
    BitTorrent::Session *const session = BitTorrent::Session::instance();
    // Torrents added or finished before this point run no program and send no mail.
    connect(session, &BitTorrent::Session::torrentAdded, this, &Application::torrentAdded);
    connect(session, &BitTorrent::Session::torrentFinished, this, &Application::torrentFinished);
    connect(session, &BitTorrent::Session::allTorrentsFinished, this, &Application::allTorrentsFinished, Qt::QueuedConnection);

    m_addTorrentManager = new AddTorrentManager(this, session, this);
    // Sources from the command line come first, then those forwarded by other
    // instances, in the order they arrived. They go to the session before the
    // rest starts, so that they start the sooner.
    m_paramsProcessingAllowed = true;
    for (const CommandLineParameters &params : std::as_const(m_paramsQueue))
        processParams(params);
    m_paramsQueue.clear();

    m_torrentCreationManager = new BitTorrent::TorrentCreationManager(this, this);
    Net::GeoIPManager::initInstance();
    TorrentFilesWatcher::initInstance();

    // Without its folders there is no RSS for this run; the rest carries on.
    try
    {
        new RSS::Session;
    }
    catch (const RuntimeError &err)
    {
        LogMsg(tr("Failed to start the RSS session. Reason: %1").arg(err.message()), Log::Critical);
    }
    if (RSS::Session::instance())
    {
        try
        {
            new RSS::AutoDownloader(this);
        }
        catch (const RuntimeError &err)
        {
            LogMsg(tr("Failed to start the RSS AutoDownloader. Reason: %1").arg(err.message()), Log::Critical);
        }
    }

    // Without a stored password the interface gets one for this run only: it
    // lives as a hash in the web interface and in the console text below,
    // and is never stored or logged. The hash is slow by design, so it is
    // made on a thread of its own while the interface starts.
    QString temporaryPassword;
    std::shared_future<QByteArray> temporaryPasswordHash;
    if (Preferences::instance()->webUIPasswordHash().isEmpty())
    {
        temporaryPassword = Utils::Password::generate();
        temporaryPasswordHash = std::async(std::launch::async, [temporaryPassword]
        {
            return Utils::Password::PBKDF2::generate(temporaryPassword);
        }).share();
    }
    m_webUI = new WebUI(this, temporaryPasswordHash);
    // Failures of the first configuration are in the information block; this
    // reports those of later preference changes.
    connect(m_webUI, &WebUI::error, this, [](const QString &message)
    {
        std::fprintf(stderr, "%s", qPrintable(tr("WebUI configuration failed. Reason: %1\n").arg(message)));
    });

    const WebUIStatus webUIStatus {m_webUI->isErrored(), m_webUI->errorMessage(), m_webUI->isEnabled()
        , m_webUI->isHttps(), m_webUI->hostAddress(), m_webUI->port()};
    printInformationBlock(webUIStatus, Preferences::instance()->webUIUsername(), temporaryPassword);
}

void Application::processParams(const CommandLineParameters &params)
{
    // Each source is reported by the manager itself; one failing source does
    // not hold up the others.
    for (const QString &source : params.torrentSources)
        m_addTorrentManager->addTorrent(source, params.addTorrentParams);
}

void Application::processMessage(const QString &message)
{
    const CommandLineParameters params = parseParamsMessage(message);
    // Until the session has restored its torrents there is nothing to add
    // them to; the queue is worked off then, in arrival order.
    if (m_paramsProcessingAllowed)
        processParams(params);
    else
        m_paramsQueue.append(params);
}

void Application::torrentAdded(BitTorrent::Torrent *torrent) const
{
    // Read afresh for every torrent: a change applies to the next one.
    const Preferences *pref = Preferences::instance();
    if (pref->isAutoRunOnTorrentAddedEnabled())
        runExternalProgram(pref->autoRunOnTorrentAddedProgram().trimmed(), torrent);
}

void Application::torrentFinished(BitTorrent::Torrent *torrent)
{
    const Preferences *pref = Preferences::instance();
    if (pref->isAutoRunOnTorrentFinishedEnabled())
        runExternalProgram(pref->autoRunOnTorrentFinishedProgram().trimmed(), torrent);

    if (pref->isMailNotificationEnabled())
    {
        LogMsg(tr("Torrent: %1, sending mail notification").arg(torrent->name()));
        sendNotificationEmail(torrent);
    }
}

void Application::runExternalProgram(const QString &program, const BitTorrent::Torrent *torrent) const
{
    const QStringList arguments = externalProgramArguments(program, torrent);
    if (arguments.isEmpty())
        return;

    // Detached and never waited for; it inherits this process's working
    // folder and environment.
    const bool started = QProcess::startDetached(arguments.first(), arguments.mid(1));
    const QString command = expandPlaceholders(program, torrent);
    const QString message = started
        ? tr("Running external program. Torrent: \"%1\". Command: `%2`")
        : tr("Failed to run external program. Torrent: \"%1\". Command: `%2`");
    LogMsg(message.arg(torrent->name(), command));
}

void Application::sendNotificationEmail(const BitTorrent::Torrent *torrent)
{
    const NotificationMail mail = finishedTorrentMail(torrent);
    handOverMail(mail.subject, mail.body);
}

void Application::sendTestEmail()
{
    if (!Preferences::instance()->isMailNotificationEnabled())
        return;

    const NotificationMail mail = testMail();
    handOverMail(mail.subject, mail.body);
}

void Application::handOverMail(const QString &subject, const QString &body)
{
    const Preferences *pref = Preferences::instance();
    // The client deletes itself when its connection ends; one still talking
    // to its server when the program ends goes with the application.
    auto *smtp = new Net::Smtp(this);
    smtp->sendMail(pref->mailNotificationSender(), pref->mailNotificationEmail(), subject, body);
}

void Application::allTorrentsFinished()
{
    Preferences *const pref = Preferences::instance();
    const bool isExit = pref->shutdownAppWhenDownloadsComplete();
    const bool isShutdown = pref->shutdownWhenDownloadsComplete();
    const bool isSuspend = pref->suspendWhenDownloadsComplete();
    const bool isHibernate = pref->hibernateWhenDownloadsComplete();

    const bool haveAction = isShutdown || isSuspend || isHibernate;
    if (!haveAction && !isExit)
        return;

    if (haveAction)
    {
        if (isSuspend)
            m_powerAction = PowerAction::Suspend;
        else if (isHibernate)
            m_powerAction = PowerAction::Hibernate;
        else
            m_powerAction = PowerAction::Shutdown;

        // One-shot requests: the next run must not repeat them.
        pref->setShutdownWhenDownloadsComplete(false);
        pref->setSuspendWhenDownloadsComplete(false);
        pref->setHibernateWhenDownloadsComplete(false);
    }

    QCoreApplication::exit(0);
}

void Application::cleanup()
{
    if (m_cleanupStarted.exchange(true))
        return;

    LogMsg(tr("Zendrix termination initiated"));

    // A creation can run for minutes: queued ones are dropped and running ones
    // told to stop now, and they are waited for only once everything is saved.
    if (m_torrentCreationManager)
        m_torrentCreationManager->stopCreations();

    delete m_webUI;

    // Hands its pending rule changes to its thread and waits for the write.
    delete RSS::AutoDownloader::instance();
    // Its feeds' last article writes are done before it returns.
    delete RSS::Session::instance();

    // Waits for a scan in progress; nothing it finds from now on is added.
    TorrentFilesWatcher::freeInstance();

    // Torrent files it still guards are dealt with as it goes.
    delete m_addTorrentManager;
    m_addTorrentManager = nullptr;

    // Saves every torrent's resume data and waits for the engine to stop.
    BitTorrent::Session::freeInstance();

    // A database download still under way loses its receiver.
    Net::GeoIPManager::freeInstance();

    // The download manager writes its cookies into the preferences on the way out.
    Net::DownloadManager::freeInstance();
    Net::ProxyConfigurationManager::freeInstance();

    Preferences::freeInstance();
    SettingsStorage::freeInstance();

    // Made by the first search request, if any; plug-in downloads still under
    // way end with it.
    SearchPluginManager::freeInstance();

    // Before the temporary folder goes: a creation may be writing into it.
    delete m_torrentCreationManager;
    m_torrentCreationManager = nullptr;

    // A second instance never created anything in the temporary folder, and
    // the folder is private to this process.
    Utils::Fs::removeDirRecursively(Utils::Fs::tempPath());

    LogMsg(tr("Zendrix is now ready to exit"));

    Logger::freeInstance();
    delete m_fileLogger;
    Profile::freeInstance();

    if (m_powerAction != PowerAction::None)
        Utils::Misc::shutdownComputer(m_powerAction);
}

QString Application::instanceName() const
{
    return m_storeInstanceName.get();
}

void Application::setInstanceName(const QString &name)
{
    if (name == instanceName())
        return;
    m_storeInstanceName.setValue(name);
}

bool Application::isFileLoggerEnabled() const
{
    return m_storeFileLoggerEnabled.get(true);
}

void Application::setFileLoggerEnabled(const bool value)
{
    if (value && !m_fileLogger)
        createFileLogger();
    else if (!value)
        delete m_fileLogger;
    m_storeFileLoggerEnabled.setValue(value);
}

Path Application::fileLoggerPath() const
{
    return m_storeFileLoggerPath.get(specialFolderLocation(SpecialFolder::Data) / Path(LOG_FOLDER));
}

void Application::setFileLoggerPath(const Path &path)
{
    if (m_fileLogger)
        m_fileLogger->changePath(path);
    m_storeFileLoggerPath.setValue(path);
}

bool Application::isFileLoggerBackup() const
{
    return m_storeFileLoggerBackup.get(true);
}

void Application::setFileLoggerBackup(const bool value)
{
    if (m_fileLogger)
        m_fileLogger->setBackup(value);
    m_storeFileLoggerBackup.setValue(value);
}

bool Application::isFileLoggerDeleteOld() const
{
    return m_storeFileLoggerDeleteOld.get(true);
}

void Application::setFileLoggerDeleteOld(const bool value)
{
    if (value && m_fileLogger)
        m_fileLogger->deleteOld(fileLoggerAge(), fileLoggerAgeType());
    m_storeFileLoggerDeleteOld.setValue(value);
}

int Application::fileLoggerMaxSize() const
{
    const int value = m_storeFileLoggerMaxSize.get(DEFAULT_FILELOG_SIZE);
    return std::clamp(value, MIN_FILELOG_SIZE, MAX_FILELOG_SIZE);
}

void Application::setFileLoggerMaxSize(const int bytes)
{
    const int clampedValue = std::clamp(bytes, MIN_FILELOG_SIZE, MAX_FILELOG_SIZE);
    if (m_fileLogger)
        m_fileLogger->setMaxSize(clampedValue);
    m_storeFileLoggerMaxSize.setValue(clampedValue);
}

int Application::fileLoggerAge() const
{
    const int value = m_storeFileLoggerAge.get(1);
    return std::clamp(value, MIN_FILELOG_AGE, MAX_FILELOG_AGE);
}

void Application::setFileLoggerAge(const int value)
{
    m_storeFileLoggerAge.setValue(std::clamp(value, MIN_FILELOG_AGE, MAX_FILELOG_AGE));
}

int Application::fileLoggerAgeType() const
{
    return clampedAgeType(m_storeFileLoggerAgeType.get(DEFAULT_FILELOG_AGE_TYPE));
}

void Application::setFileLoggerAgeType(const int value)
{
    m_storeFileLoggerAgeType.setValue(clampedAgeType(value));
}

int Application::memoryWorkingSetLimit() const
{
    return m_storeMemoryWorkingSetLimit.get();
}

void Application::setMemoryWorkingSetLimit(const int size)
{
    if (!m_storeMemoryWorkingSetLimit.update(m_storeMemoryWorkingSetLimit.adjusted(size)))
        return;

    applyMemoryWorkingSetLimit();
}

void Application::applyMemoryWorkingSetLimit() const
{
    const qint64 MiB = 1024 * 1024;

    struct rlimit limit {};
    if (::getrlimit(RLIMIT_RSS, &limit) != 0)
        return;

    const auto newSize = static_cast<rlim_t>(memoryWorkingSetLimit() * MiB);
    if (limit.rlim_max < newSize)
    {
        const struct rlimit raised {limit.rlim_cur, newSize};
        if (::setrlimit(RLIMIT_RSS, &raised) != 0)
        {
            const int error = errno;
            LogMsg(tr("Failed to set physical memory (RAM) usage hard limit. Requested size: %1. System hard limit: %2. Error code: %3. Error message: \"%4\"")
                    .arg(QString::number(newSize), QString::number(limit.rlim_max), QString::number(error)
                        , QString::fromLocal8Bit(std::strerror(error))), Log::Warning);
            return;
        }
        limit.rlim_max = newSize;
    }

    limit.rlim_cur = newSize;
    if (::setrlimit(RLIMIT_RSS, &limit) != 0)
    {
        const int error = errno;
        LogMsg(tr("Failed to set physical memory (RAM) usage limit. Error code: %1. Error message: \"%2\"")
                .arg(QString::number(error), QString::fromLocal8Bit(std::strerror(error))), Log::Warning);
    }
}

AddTorrentManager *Application::addTorrentManager() const
{
    return m_addTorrentManager;
}

BitTorrent::TorrentCreationManager *Application::torrentCreationManager() const
{
    return m_torrentCreationManager;
}

WebUI *Application::webUI() const
{
    return m_webUI;
}
