/*
 * Keeps a registry of search plug-ins in step with the plug-in files on disk and with what the
 * framework script, run as a child process, reports about them. An installation first brings the
 * new file to a local path, then waits in a queue until no capabilities query is running. Its task
 * writes the file and starts a query; the answer is merged into the registry, and the version
 * found there decides whether the new file stays or the backup returns. Queued tasks and queries
 * take turns through one query pointer and one task list, so two queries do not overlap. Outcomes
 * reach callers as signals and log lines, not as return values.
 */
#include "searchpluginmanager.h"

#include <array>

#include <QtDebug>
#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QUrl>

#include "core/fs.h"
#include "core/io.h"
#include "core/logger.h"
#include "network/downloadhandler.h"
#include "network/downloadmanager.h"
#include "network/proxyconfigurationmanager.h"
#include "settings/foreignapps.h"
#include "settings/preferences.h"
#include "settings/profile.h"
#include "capabilities.h"
#include "capabilitiesquery.h"
#include "scriptprocess.h"
#include "searchdownloadhandler.h"
#include "searchhandler.h"
#include "versionlist.h"

using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;

namespace
{
    // The leading colon makes this a Qt resource path: the scripts are read from the program
    // itself, not from the disk.
    const QString FRAMEWORK_RESOURCES = u":/searchengine/quarn3"_s;
    // Plug-ins and the version list are small; anything larger is no plug-in.
    const qint64 MAX_DOWNLOAD_SIZE = 10 * 1024 * 1024;

    // Plug-ins are code: they come over http(s) or from a local file, and over
    // nothing else the download service might know.
    bool isHttpURL(const QString &text)
    {
        // The colon belongs to each prefix, so a file name such as "https_engine.py" is not taken
        // for an address.
        return text.startsWith(u"http:", Qt::CaseInsensitive) || text.startsWith(u"https:", Qt::CaseInsensitive);
    }

    // Shared by plug-in and version list downloads, so that both get the size limit and strict
    // certificate checks.
    Net::DownloadRequest pluginDownloadRequest(const QString &url)
    {
        return Net::DownloadRequest(url).setLimit(MAX_DOWNLOAD_SIZE).setStrictSSL(true);
    }

    // Gives the digest in hex, or an empty string when the file cannot be opened. The hash reads
    // from the device itself, so the content is not first held in a byte array here.
    QString sha256Of(const Path &path)
    {
        QFile file;
        if (!Utils::IO::openRegularFile(file, path))
            return {};
        QCryptographicHash hash {QCryptographicHash::Sha256};
        hash.addData(&file);
        return QString::fromLatin1(hash.result().toHex());
    }
}

// The QPointer turns null when the object is deleted, so instance() after freeInstance() makes a
// new manager instead of returning a dangling pointer.
QPointer<SearchPluginManager> SearchPluginManager::m_instance = nullptr;
// Static, so it can be set before the first instance exists, and thus before the query that the
// constructor starts.
std::chrono::milliseconds SearchPluginManager::s_capabilitiesTimeout = CapabilitiesQuery::DEFAULT_TIMEOUT;

// The order matters: resources, then proxy variables, then scripts on disk, and last the first
// query, which needs them all.
SearchPluginManager::SearchPluginManager()
    : m_updateUrl {Preferences::instance()->searchEnginesUpdateBaseURL()}
{
    // Resources linked in from a static library are not registered without this;
    // installFrameworkScripts() below copies from them.
    Q_INIT_RESOURCE(searchengine);
    qRegisterMetaType<PluginVersion>("PluginVersion");

    // Set before anything else can call instance(), which would otherwise find it null and
    // construct a second manager.
    m_instance = this;

    connect(Net::ProxyConfigurationManager::instance(), &Net::ProxyConfigurationManager::proxyConfigurationChanged
            , this, &SearchPluginManager::applyProxySettings);
    // Whether the scripts use the proxy at all is a preference, so a change there matters as much
    // as one to the proxy itself.
    connect(Preferences::instance(), &Preferences::changed, this, &SearchPluginManager::applyProxySettings);
    applyProxySettings();

    // The web API answers an installation before it ends: the log is where a
    // user (and the browser interface) learns why one failed.
    connect(this, &SearchPluginManager::pluginInstallationFailed, this, [](const QString &name, const QString &reason)
    {
        LogMsg(tr("Search plugin \"%1\" could not be installed: %2").arg(name, reason), Log::Warning);
    });
    connect(this, &SearchPluginManager::pluginUpdateFailed, this, [](const QString &name, const QString &reason)
    {
        LogMsg(tr("Search plugin \"%1\" could not be updated: %2").arg(name, reason), Log::Warning);
    });

    // The query below runs quarn2.py from the engine folder, so the scripts must be in place by
    // then.
    installFrameworkScripts();
    // The list counts as known once the first query has ended, even if it timed out or its answer
    // could not be parsed; the registry may then be empty. The merge comes first, so receivers of
    // pluginListKnown() can already read the entries.
    schedule([this]
    {
        queryCapabilities({}, [this]
        {
            m_isPluginListKnown = true;
            emit pluginListKnown();
        });
    });
}

SearchPluginManager::~SearchPluginManager()
{
    // A query still running goes with its group, as a child of ours; so do
    // the runners' scripts. Groups told to end a moment ago end now.
    ScriptProcess::killGroupsInGrace();
}

SearchPluginManager *SearchPluginManager::instance()
{
    // The result of new is not stored here because the constructor sets m_instance itself.
    if (!m_instance)
        new SearchPluginManager;
    return m_instance;
}

void SearchPluginManager::freeInstance()
{
    delete m_instance;
}

Path SearchPluginManager::engineLocation()
{
    // Fixed for the run once computed: the profile does not change.
    static const Path location = []
    {
        // The folder is created on first use, so callers can write into it without a check of
        // their own.
        const Path path = specialFolderLocation(SpecialFolder::Data) / Path(u"quarn3"_s);
        Utils::Fs::mkpath(path);
        return path;
    }();
    return location;
}

Path SearchPluginManager::pluginsLocation()
{
    return engineLocation() / Path(u"engines"_s);
}

Path SearchPluginManager::pluginPath(const QString &name)
{
    return pluginsLocation() / Path(name + u".py");
}

QStringList SearchPluginManager::allPlugins() const
{
    QStringList names;
    names.reserve(static_cast<qsizetype>(m_plugins.size()));
    for (const auto &[name, plugin] : m_plugins)
        names.append(name);
    return names;
}

QStringList SearchPluginManager::enabledPlugins() const
{
    QStringList names;
    for (const auto &[name, plugin] : m_plugins)
    {
        if (plugin->enabled)
            names.append(name);
    }
    return names;
}

// Null for an unknown name. The pointer leads into the registry: mergeCapabilities() replaces an
// entry when its version changes and uninstallPlugin() erases it, so look it up again after either
// rather than keep it.
const PluginInfo *SearchPluginManager::pluginInfo(const QString &name) const
{
    const auto iter = m_plugins.find(name);
    return (iter != m_plugins.end()) ? iter->second.get() : nullptr;
}

QString SearchPluginManager::pluginNameBySiteURL(const QString &siteURL) const
{
    for (const auto &[name, plugin] : m_plugins)
    {
        // An exact comparison: a different case or an added trailing slash finds nothing, and the
        // result is then an empty string.
        if (plugin->url == siteURL)
            return name;
    }
    return {};
}

void SearchPluginManager::enablePlugin(const QString &name, const bool enabled)
{
    const auto iter = m_plugins.find(name);
    if (iter == m_plugins.end())
        return;

    iter->second->enabled = enabled;

    // The preferences store the disabled names, not the enabled ones, so a newly installed plug-in
    // starts enabled. mergeCapabilities() reads the same list when it builds an entry, which is
    // how the choice outlasts a restart.
    QStringList disabledPlugins = Preferences::instance()->disabledSearchEngines();
    if (enabled)
        disabledPlugins.removeAll(name);
    else if (!disabledPlugins.contains(name))
        disabledPlugins.append(name);
    Preferences::instance()->setDisabledSearchEngines(disabledPlugins);

    emit pluginEnabled(name, enabled);
}

QString SearchPluginManager::categoryFullName(const QString &categoryName)
{
    // The table is built once, so it holds untranslated texts that are only marked for
    // translation; tr() runs on each call and follows the current language.
    static const std::array<std::pair<QString, const char *>, 9> categories {{
        {u"all"_s, QT_TR_NOOP("All categories")},
        {u"anime"_s, QT_TR_NOOP("Anime")},
        {u"books"_s, QT_TR_NOOP("Books")},
        {u"games"_s, QT_TR_NOOP("Games")},
        {u"movies"_s, QT_TR_NOOP("Movies")},
        {u"music"_s, QT_TR_NOOP("Music")},
        {u"pictures"_s, QT_TR_NOOP("Pictures")},
        {u"software"_s, QT_TR_NOOP("Software")},
        {u"tv"_s, QT_TR_NOOP("TV shows")}
    }};

    for (const auto &[id, displayName] : categories)
    {
        if (id == categoryName)
            return tr(displayName);
    }
    return {};
}

SearchHandler *SearchPluginManager::startSearch(const QString &pattern, const QString &category
        , const QStringList &usedPlugins)
{
    return new SearchHandler(pattern, category, usedPlugins, this);
}

SearchDownloadHandler *SearchPluginManager::downloadTorrent(const QString &pluginName, const QString &url)
{
    return new SearchDownloadHandler(pluginName, url, this);
}

// Gives a default version when the file cannot be opened, for instance because it does not exist
// yet.
PluginVersion SearchPluginManager::getPluginVersion(const Path &filePath)
{
    QFile pluginFile;
    if (!Utils::IO::openRegularFile(pluginFile, filePath, (QIODevice::ReadOnly | QIODevice::Text)))
        return {};
    return readPluginVersion(pluginFile, filePath.filename());
}

// Takes the version from the first line that starts with the marker. For "#VERSION: 1.10" the
// blanks go first, giving "#VERSION:1.10", and what follows the nine characters of the marker,
// "1.10", is parsed.
PluginVersion SearchPluginManager::readPluginVersion(QIODevice &pluginFile, const QString &fileName)
{
    const QString marker = u"#VERSION:"_s;
    while (!pluginFile.atEnd())
    {
        // Only the first 15 bytes of a line count: the rest of a longer line
        // comes back in further pieces (readLine()'s size counts a terminator).
        QString piece = QString::fromUtf8(pluginFile.readLine(15 + 1));
        // Blanks are removed before the comparison, so "# version: 1.10" matches too. They still
        // count towards the 15 bytes read, so a generously spaced line can lose the end of its
        // version.
        piece.remove(u' ');
        if (!piece.startsWith(marker, Qt::CaseInsensitive))
            continue;

        const QString versionText = piece.mid(marker.size());
        const PluginVersion version = parsePluginVersion(versionText);
        if (version.isValid())
            return version;

        // The first marker decides: a version that cannot be parsed ends the search, and later
        // lines are not tried. A file without a marker gives the default version too, but without
        // a log line.
        LogMsg(tr("Search plugin '%1' contains invalid version string ('%2')")
                .arg(fileName, versionText.trimmed()), Log::Warning);
        return {};
    }
    return {};
}

// Python reuses cached bytecode when the recorded time and size still match the source, which a
// plug-in replaced in quick succession could satisfy. Clearing the cache makes it compile the new
// file.
void SearchPluginManager::clearPythonCache(const Path &path)
{
    // Links are left alone: a cache folder is never one, and removing what a
    // link points to could reach outside the folder.
    QStringList folders {path.data()};
    // The folders are collected before anything is removed, so the iterator does not walk a tree
    // that is being deleted under it.
    QDirIterator iter {path.data(), (QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks), QDirIterator::Subdirectories};
    while (iter.hasNext())
        folders.append(iter.next());

    // A folder inside an already removed __pycache__ is still in the list; listing it finds no
    // files, so it needs no special case.
    for (const QString &folder : folders)
    {
        if (Path(folder).filename() == u"__pycache__")
        {
            Utils::Fs::removeDirRecursively(Path(folder));
            continue;
        }

        const QDir dir {folder};
        for (const QString &file : dir.entryList({u"*.pyc"_s}, (QDir::Files | QDir::NoSymLinks | QDir::Hidden)))
            Utils::Fs::removeFile(Path(dir.filePath(file)));
    }
}

// Built anew for each call, so changed proxy settings reach the next process started, while a
// running one keeps what it was given. The inserts come after the system environment because the
// later value replaces the earlier one.
QProcessEnvironment SearchPluginManager::scriptEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto &[name, value] : m_proxyVariables)
        environment.insert(name, value);
    // Files the scripts fetch (and anything else they leave behind) go into
    // the program's own temporary folder, which is removed at exit.
    if (const Path tempFolder = Utils::Fs::tempPath(); !tempFolder.isEmpty())
        environment.insert(u"TMPDIR"_s, tempFolder.toString());
    return environment;
}

void SearchPluginManager::applyProxySettings()
{
    const Net::ProxyConfiguration proxyConfig = Net::ProxyConfigurationManager::instance()->proxyConfiguration();

    QString httpProxy;
    QString socksProxy;
    // Both conditions must hold; otherwise the two strings stay empty and the variables below
    // switch the proxy off for the scripts.
    if ((proxyConfig.type != Net::ProxyType::None) && Preferences::instance()->useProxyForMisc())
    {
        const QString port = QString::number(proxyConfig.port);
        switch (proxyConfig.type)
        {
        case Net::ProxyType::HTTP:
            // The values go into one arg() call, which replaces the markers in a single pass; with
            // chained calls, a "%1" inside a password would be taken for a marker.
            httpProxy = proxyConfig.authEnabled
                    ? u"http://%1:%2@%3:%4"_s.arg(proxyConfig.username, proxyConfig.password, proxyConfig.ip, port)
                    : u"http://%1:%2"_s.arg(proxyConfig.ip, port);
            break;
        case Net::ProxyType::SOCKS5:
            socksProxy = proxyConfig.authEnabled
                    ? u"%1:%2@%3:%4"_s.arg(proxyConfig.username, proxyConfig.password, proxyConfig.ip, port)
                    : u"%1:%2"_s.arg(proxyConfig.ip, port);
            break;
        default:
            // SOCKS4 cannot carry what the scripts do.
            break;
        }
    }

    // Always all three, empty when unused: an inherited value must not win.
    m_proxyVariables = {{u"http_proxy"_s, httpProxy}, {u"https_proxy"_s, httpProxy}, {u"sock_proxy"_s, socksProxy}};
}

void SearchPluginManager::installFrameworkScripts()
{
    const Path frameworkFolder = engineLocation();

    // Opening for writing creates the file or empties an existing one, and the temporary QFile
    // closes it at once. An empty __init__.py is enough for Python to treat the folder as a
    // package.
    QFile(Path(frameworkFolder / Path(u"__init__.py"_s)).data()).open(QIODevice::WriteOnly);

    const Path pluginFolder = pluginsLocation();
    // engineLocation() has already created the parent, so a single level is enough here.
    Utils::Fs::mkdir(pluginFolder);
    QFile(Path(pluginFolder / Path(u"__init__.py"_s)).data()).open(QIODevice::WriteOnly);

    for (const QString &script : {u"quarnutil.py"_s, u"quarn2.py"_s, u"quarn2dl.py"_s, u"quarnprinter.py"_s})
        updateFrameworkScript(frameworkFolder, script, true);
    // Carries no version of its own: always the embedded one.
    updateFrameworkScript(frameworkFolder, u"quarnproxy.py"_s, false);
}

// With compareVersions, a script on disk of the same or a newer version stays: 1.41 on disk is
// kept against an embedded 1.41, while 1.40 is replaced. Without it, the file is replaced at every
// start.
void SearchPluginManager::updateFrameworkScript(const Path &frameworkFolder, const QString &fileName
        , const bool compareVersions)
{
    const Path source = Path(FRAMEWORK_RESOURCES) / Path(fileName);
    const Path target = frameworkFolder / Path(fileName);

    if (compareVersions && (getPluginVersion(target) >= getPluginVersion(source)))
        return;

    Utils::Fs::removeFile(target);
    Utils::Fs::copyFile(source, target);
}

// Picks up plug-ins that are new on disk or have changed version. Entries whose files have
// vanished stay, because the merge does not remove any.
void SearchPluginManager::refreshCapabilities()
{
    schedule([this] { queryCapabilities({}); });
}

bool SearchPluginManager::isBusy() const
{
    return m_capabilitiesQuery || !m_scheduledTasks.empty();
}

bool SearchPluginManager::isPluginListKnown() const
{
    return m_isPluginListKnown;
}

std::chrono::milliseconds SearchPluginManager::capabilitiesTimeout()
{
    return s_capabilitiesTimeout;
}

// The value is read when a query is created, so a change takes effect with the next one.
void SearchPluginManager::setCapabilitiesTimeout(const std::chrono::milliseconds timeout)
{
    s_capabilitiesTimeout = timeout;
}

// With nothing running or waiting, the task runs before this returns, so a caller may receive its
// signals, such as pluginInstallationFailed(), during its own call.
void SearchPluginManager::schedule(std::function<void ()> task)
{
    m_scheduledTasks.push_back(std::move(task));
    runScheduledTasks();
}

// A task that starts a query ends the loop, and the handler in queryCapabilities() resumes it when
// the query finishes. A task that returns without a query lets the next one run straight away.
void SearchPluginManager::runScheduledTasks()
{
    while (!m_capabilitiesQuery && !m_scheduledTasks.empty())
    {
        // The task is taken out of the queue before it runs: it may emit signals whose receivers
        // schedule more work and so enter this loop again, which must not find the same task at
        // the front.
        const std::function<void ()> task = std::move(m_scheduledTasks.front());
        m_scheduledTasks.pop_front();
        task();
    }
}

// To be called only while no query runs, which holds for scheduled tasks. The continuation runs
// once the query has finished, whether or not it succeeded, so it has to check the registry for
// itself.
void SearchPluginManager::queryCapabilities(const QStringList &names, std::function<void ()> then)
{
    Q_ASSERT(!m_capabilitiesQuery);

    m_capabilitiesQuery = new CapabilitiesQuery(Utils::ForeignApps::pythonInfo().executableName
            , (engineLocation() / Path(u"quarn2.py"_s)).toString(), names, scriptEnvironment()
            , s_capabilitiesTimeout, this);
    connect(m_capabilitiesQuery, &CapabilitiesQuery::finished, this
            , [this, then = std::move(then)](const QString &answer, const QString &errorOutput, const bool timedOut)
    {
        // The query is still emitting the signal being handled here, so it must not be deleted
        // directly.
        m_capabilitiesQuery->deleteLater();
        // Cleared by hand, since deleteLater() acts only later and runScheduledTasks() would until
        // then take the query for a running one.
        m_capabilitiesQuery = nullptr;

        // The merge must precede the continuation: finishInstallation() judges success by the
        // version in the registry.
        mergeCapabilities(answer, errorOutput, timedOut);
        if (then)
            then();
        runScheduledTasks();
    });
}

// Adds new entries and replaces those whose version differs, but removes none. An answer that
// cannot be parsed leaves the registry as it was.
void SearchPluginManager::mergeCapabilities(const QString &answer, const QString &errorOutput, const bool timedOut)
{
    // A timeout is not a reason to stop: whatever answer came is still parsed below.
    if (timedOut)
    {
        // The cast drops fractions, so a timeout of 1500 ms is reported as 1 second.
        LogMsg(tr("Search plugins did not answer within %1 seconds: the plugins asked about are not listed.")
                .arg(std::chrono::duration_cast<std::chrono::seconds>(s_capabilitiesTimeout).count()), Log::Warning);
    }

    const auto parsed = Capabilities::parse(answer);
    if (!parsed)
    {
        if (parsed.error() == Capabilities::Error::NotWellFormed)
        {
            qWarning().noquote().nospace() << "Could not parse Quarn search engine capabilities, msg: " << answer;
            qWarning().noquote().nospace() << "Error: " << errorOutput;
        }
        else
        {
            qWarning().noquote().nospace() << "Invalid XML file for Quarn search engine capabilities, msg: " << answer;
        }
        return;
    }

    // Those that hang as they load are left out; the others are listed.
    for (const QString &name : parsed->timedOut)
        LogMsg(tr("Search plugin '%1' took too long to load and is left out.").arg(name), Log::Warning);

    const QStringList disabledPlugins = Preferences::instance()->disabledSearchEngines();
    for (const Capabilities::Engine &engine : parsed->engines)
    {
        auto plugin = std::make_unique<PluginInfo>();
        plugin->name = engine.name;
        // The version is read from the plug-in file, not from the answer, by the same rules that
        // installPluginFile() applies to a new file, so the two can be compared.
        plugin->version = getPluginVersion(pluginPath(engine.name));
        plugin->fullName = engine.fullName;
        plugin->url = engine.url;
        plugin->supportedCategories = engine.categories;
        plugin->enabled = !disabledPlugins.contains(engine.name);

        // An entry with an unchanged version is left alone without a signal, even if its address
        // or categories differ: a plug-in has to raise its version for such changes to show.
        const auto iter = m_plugins.find(engine.name);
        if (iter == m_plugins.end())
        {
            m_plugins.emplace(engine.name, std::move(plugin));
            emit pluginInstalled(engine.name);
        }
        else if (iter->second->version != plugin->version)
        {
            // The old entry ends here, and with it the validity of pointers that pluginInfo()
            // returned for this name.
            iter->second = std::move(plugin);
            emit pluginUpdated(engine.name);
        }
    }
}

// Takes an http(s) address, a file: address or a plain path. The result comes by signal: success
// as pluginInstalled() or pluginUpdated() from the merge, failure as the matching failure signal.
void SearchPluginManager::installPlugin(const QString &source)
{
    clearPythonCache(engineLocation());

    if (isHttpURL(source))
    {
        downloadPlugin(source);
        return;
    }

    Path path;
    if (source.startsWith(u"file:", Qt::CaseInsensitive))
    {
        // Going through QUrl decodes escapes, so "%20" in the address becomes a blank in the path.
        path = Path(QUrl(source).toLocalFile());
    }
    else if (Net::DownloadManager::hasSupportedScheme(source))
    {
        reportDownloadFailure(source, tr("Only http and https addresses are downloaded."));
        return;
    }
    else
    {
        path = Path(source);
    }

    const QString fileName = path.filename();
    if (!fileName.endsWith(u".py", Qt::CaseInsensitive))
    {
        emit pluginInstallationFailed(fileName, tr("Unknown search engine plugin file format."));
        return;
    }

    // The name is what precedes the last dot: "foo.PY" gives "foo" and is stored as "foo.py". The
    // last argument is false because the source is the user's own file and must not be deleted.
    installPluginFile(fileName.left(fileName.lastIndexOf(u'.')), path, source, false);
}

void SearchPluginManager::updatePlugin(const QString &name)
{
    // The parts are joined without a separator, so the base address has to end with a slash.
    installPlugin(u"%1%2.py"_s.arg(m_updateUrl, name));
}

// Works at once instead of through the queue. The signal is sent and true returned even when the
// name was not installed.
bool SearchPluginManager::uninstallPlugin(const QString &name)
{
    clearPythonCache(engineLocation());

    // The plug-in file, its backup and its icons; never a file of another
    // plug-in whose name merely starts the same.
    const QDir pluginsFolder {pluginsLocation().data()};
    // With the dot, "foo" matches "foo.py" and "foo.py.bak" but not "foobar.py".
    const QString prefix = name + u'.';
    for (const QString &file : pluginsFolder.entryList((QDir::Files | QDir::NoSymLinks)))
    {
        if (file.startsWith(prefix, Qt::CaseInsensitive))
            Utils::Fs::removeFile(Path(pluginsFolder.filePath(file)));
    }

    m_plugins.erase(name);

    emit pluginUninstalled(name);
    return true;
}

// Ends with either checkForUpdatesFinished() or checkForUpdatesFailed(); for an unsuitable address
// the failure is sent before this returns.
void SearchPluginManager::checkForUpdates()
{
    const QString url = m_updateUrl + u"versions.txt";
    if (!isHttpURL(url))
    {
        emit checkForUpdatesFailed(tr("Update server is temporarily unavailable. %1")
                .arg(tr("Only http and https addresses are downloaded.")));
        return;
    }

    Net::DownloadHandler *handler = Net::DownloadManager::instance()->download(pluginDownloadRequest(url)
            , Preferences::instance()->useProxyForMisc());
    connect(handler, &Net::DownloadHandler::finished, this, &SearchPluginManager::versionInfoDownloadFinished);
}

void SearchPluginManager::downloadPlugin(const QString &url)
{
    // Saved to a file because installPluginFile() takes a path; the version list, by contrast, is
    // read from memory.
    Net::DownloadHandler *handler = Net::DownloadManager::instance()->download(
            pluginDownloadRequest(url).setSaveToFile(true), Preferences::instance()->useProxyForMisc());
    connect(handler, &Net::DownloadHandler::finished, this, &SearchPluginManager::pluginDownloadFinished);
}

void SearchPluginManager::pluginDownloadFinished(const Net::DownloadResult &result)
{
    if (result.status != Net::DownloadStatus::Success)
    {
        reportDownloadFailure(result.url, result.errorString);
        return;
    }

    // Only the path of the address counts, so an address ending in "foo.py?x=1" still gives the
    // name "foo".
    const Path urlPath {QUrl(result.url).path(QUrl::FullyDecoded)};
    const QString name = urlPath.removeExtension().filename();
    // The downloaded file is temporary, hence true: the installation deletes it when done.
    installPluginFile(name, result.filePath, result.url, true);
}

// Without a file there is only the address to name the plug-in by: its last part less ".py". If
// that name is in the registry, the failure is reported as one of an update.
void SearchPluginManager::reportDownloadFailure(const QString &url, const QString &error)
{
    QString name = url.section(u'/', -1);
    name.remove(u".py"_s, Qt::CaseInsensitive);

    const QString reason = tr("Failed to download the plugin file. %1").arg(error);
    if (pluginInfo(name))
        emit pluginUpdateFailed(name, reason);
    else
        emit pluginInstallationFailed(name, reason);
}

void SearchPluginManager::installPluginFile(const QString &name, const Path &path, const QString &source
        , const bool removeSource)
{
    // Everything is captured by value, since the task may run long after the caller's strings are
    // gone.
    schedule([this, name, path, source, removeSource]
    {
        // The guard covers each early return as well. It fires when the task ends, before the
        // query does, which is fine because the framework loads the copy at the destination.
        const auto removeDownload = qScopeGuard([&path, removeSource]
        {
            if (removeSource)
                Utils::Fs::removeFile(path);
        });

        // Read once, and only from a regular file of a plug-in's size: a pipe
        // or a device in its place would hold everything up. A file that
        // cannot be read at all ends as a plug-in the framework cannot load.
        const auto content = Utils::IO::readFile(path, MAX_DOWNLOAD_SIZE);
        // These two errors end the attempt before anything on disk is touched, so an installed
        // version stays as it was.
        if (!content && ((content.error().kind == Utils::IO::ReadError::NotRegularFile)
                || (content.error().kind == Utils::IO::ReadError::ExceedSize)))
        {
            const QString &reason = content.error().message;
            LogMsg(reason, Log::Warning);
            if (pluginInfo(name))
                emit pluginUpdateFailed(name, reason);
            else
                emit pluginInstallationFailed(name, reason);
            return;
        }

        QBuffer buffer;
        // The version is read from the same bytes that are saved below, so a change to the source
        // file in between cannot make them differ.
        buffer.setData(content.value_or(QByteArray()));
        buffer.open(QIODevice::ReadOnly | QIODevice::Text);
        const PluginVersion newVersion = readPluginVersion(buffer, path.filename());
        // An equal version is refused too: with 1.2 installed, 1.2 is turned down and 1.3 goes on.
        // A name missing from the registry is not compared, even if its file exists.
        if (const PluginInfo *plugin = pluginInfo(name); plugin && (plugin->version >= newVersion))
        {
            LogMsg(tr("Plugin already at version %1, which is greater than %2")
                    .arg(plugin->version.toString(), newVersion.toString()), Log::Info);
            emit pluginUpdateFailed(name, tr("A more recent version of this plugin is already installed."));
            return;
        }

        const Path destPath = pluginPath(name);
        const Path backupPath = destPath + u".bak";
        // Judged by the file, not the registry: a file that the framework could not load earlier
        // is also backed up, and put back if the new one fails.
        const bool updated = destPath.exists();
        if (updated)
        {
            // The backup is made before the old file is removed, as finishInstallation() restores
            // from it.
            Utils::Fs::copyFile(destPath, backupPath);
            Utils::Fs::removeFile(destPath);
        }

        // A failed write shows as a plug-in that the framework cannot load.
        if (content)
            Utils::IO::saveToFile(destPath, content.value());
        // Only this plug-in is imported: the others are known already.
        queryCapabilities({name}, [this, name, newVersion, updated, source]
        {
            // Runs after the merge, when the registry shows whether the framework accepted the
            // file.
            finishInstallation(name, newVersion, updated, source);
        });
    });
}

// Completes what installPluginFile() began: on success the backup goes, on failure the new file
// goes and the backup, if there was one, takes its place.
void SearchPluginManager::finishInstallation(const QString &name, const PluginVersion &newVersion, const bool updated
        , const QString &source)
{
    const Path destPath = pluginPath(name);
    const Path backupPath = destPath + u".bak";

    // Only the new file counts: a registry that still holds the old version
    // means that the framework could not load the new one.
    if (const PluginInfo *plugin = pluginInfo(name); plugin && (plugin->version == newVersion))
    {
        if (updated)
        {
            LogMsg(tr("Plugin %1 has been successfully updated.").arg(name), Log::Info);
            Utils::Fs::removeFile(backupPath);
        }
        // The digest is taken from the installed file, not the source, so the log records what is
        // actually in the plug-in folder.
        LogMsg(tr("Search plugin \"%1\" installed from \"%2\". SHA-256: %3")
                .arg(name, source, sha256Of(destPath)), Log::Info);
        return;
    }

    Utils::Fs::removeFile(destPath);
    LogMsg(tr("Plugin %1 is not supported.").arg(name), Log::Info);

    if (updated)
    {
        // The registry still holds the old file's entry, so asking the
        // framework about it again would change nothing.
        Utils::Fs::copyFile(backupPath, destPath);
        Utils::Fs::removeFile(backupPath);
        emit pluginUpdateFailed(name, tr("Plugin is not supported."));
    }
    else
    {
        emit pluginInstallationFailed(name, tr("Plugin is not supported."));
    }
}

void SearchPluginManager::versionInfoDownloadFinished(const Net::DownloadResult &result)
{
    if (result.status == Net::DownloadStatus::Success)
        parseVersionInfo(result.data);
    else
        emit checkForUpdatesFailed(tr("Update server is temporarily unavailable. %1").arg(result.errorString));
}

// Compares each listed version with the installed one and passes on those that are newer. Nothing
// is downloaded here; the receiver of the signal decides what to do with them.
void SearchPluginManager::parseVersionInfo(const QByteArray &info)
{
    const VersionList versionList = VersionList::parse(info);

    QHash<QString, PluginVersion> updateInfo;
    for (const VersionList::Entry &entry : versionList.entries)
    {
        if (isUpdateNeeded(entry.name, entry.version))
        {
            LogMsg(tr("Plugin \"%1\" is outdated, updating to version %2").arg(entry.name, entry.version.toString())
                    , Log::Info);
            updateInfo[entry.name] = entry.version;
        }
    }

    // Lines that gave no entry count as incorrect: 5 lines with 4 entries make "1 out of 5". A
    // single one is enough for the failure signal, and the updates found are then not passed on.
    const qsizetype incorrect = versionList.lineCount - versionList.entries.size();
    if (incorrect > 0)
    {
        emit checkForUpdatesFailed(tr("Incorrect update info received for %1 out of %2 plugins.")
                .arg(incorrect).arg(versionList.lineCount));
        return;
    }

    // The list is empty when every installed plug-in named there is up to date.
    emit checkForUpdatesFinished(updateInfo);
}

bool SearchPluginManager::isUpdateNeeded(const QString &pluginName, const PluginVersion &newVersion) const
{
    // Only installed plug-ins are updated: a listed one the user never chose stays out.
    const PluginInfo *plugin = pluginInfo(pluginName);
    // Strictly newer, in line with installPluginFile(), which refuses an equal version: 1.2
    // against 1.2 needs no update, 1.3 does.
    return plugin && (plugin->version < newVersion);
}
