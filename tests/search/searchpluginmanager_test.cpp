/*
 * Drives the search plug-in manager from outside, with plug-in files written to a sandbox, a
 * Python interpreter that loads them and a local HTTP server for downloads. The manager is created
 * on its first use in a test, so whatever must exist before its start (older scripts, a hanging
 * plug-in, a wrong interpreter path) is put in place ahead of that call. Outcomes arrive through
 * the event loop: a recorder turns the manager's signals into text, and a test waits, takes the
 * text and compares it. The plug-in folder, the registry and the log are then checked against that
 * outcome.
 */
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>
#include <QUrl>

#include "core/fs.h"
#include "core/io.h"
#include "network/proxyconfigurationmanager.h"
#include "search/searchpluginmanager.h"
#include "settings/preferences.h"
#include "support/testhttpserver.h"
#include "searchtest.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    using SearchPluginManagerTest = SearchTest;

    const QStringList FRAMEWORK_SCRIPTS {u"quarn2.py"_s, u"quarn2dl.py"_s, u"quarnprinter.py"_s
        , u"quarnproxy.py"_s, u"quarnutil.py"_s};

    // A resource that cannot be opened gives an empty array, just like an empty one, so a caller
    // that compares contents has to check for emptiness first.
    QByteArray resource(const QString &fileName)
    {
        QFile file {u":/searchengine/quarn3/"_s + fileName};
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    Path frameworkFile(const QString &fileName)
    {
        return SearchPluginManager::engineLocation() / Path(fileName);
    }

    // Replaces what the file held before. The file is closed on return, so a manager started
    // afterwards reads the complete data. A failed assertion leaves this helper only, and the
    // calling test goes on.
    void writeTo(const Path &path, const QByteArray &data)
    {
        Utils::Fs::mkpath(path.parentPath());
        QFile file {path.data()};
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }

    // The signals of the plug-in manager, each as "signal(arguments)", in order
    class ManagerSignals
    {
    public:
        // The connections end with the manager, which is their context object. The lambdas hold a
        // pointer to this recorder, so it must stay at the same address and alive while the
        // manager can emit. A manager created later, after freeInstance(), is not recorded.
        explicit ManagerSignals(SearchPluginManager *manager)
        {
            // Each connection captures its own copy of this lambda, because the local one is gone
            // when the constructor returns.
            const auto record = [this](const QString &text) { m_emitted.append(text); };
            QObject::connect(manager, &SearchPluginManager::pluginInstalled, manager
                    , [record](const QString &name) { record(u"installed(%1)"_s.arg(name)); });
            QObject::connect(manager, &SearchPluginManager::pluginUpdated, manager
                    , [record](const QString &name) { record(u"updated(%1)"_s.arg(name)); });
            QObject::connect(manager, &SearchPluginManager::pluginUninstalled, manager
                    , [record](const QString &name) { record(u"uninstalled(%1)"_s.arg(name)); });
            // The flag is written as a number, so switching demo off reads "enabled(demo,0)".
            QObject::connect(manager, &SearchPluginManager::pluginEnabled, manager
                    , [record](const QString &name, bool enabled) { record(u"enabled(%1,%2)"_s.arg(name).arg(enabled)); });
            // Both texts go in with a single arg() call, so a percent sign followed by a digit
            // inside a name or reason is not taken for another placeholder.
            QObject::connect(manager, &SearchPluginManager::pluginInstallationFailed, manager
                    , [record](const QString &name, const QString &reason) { record(u"installationFailed(%1,%2)"_s.arg(name, reason)); });
            QObject::connect(manager, &SearchPluginManager::pluginUpdateFailed, manager
                    , [record](const QString &name, const QString &reason) { record(u"updateFailed(%1,%2)"_s.arg(name, reason)); });
            QObject::connect(manager, &SearchPluginManager::checkForUpdatesFailed, manager
                    , [record](const QString &reason) { record(u"checkFailed(%1)"_s.arg(reason)); });
            QObject::connect(manager, &SearchPluginManager::checkForUpdatesFinished, manager
                    , [record](const QHash<QString, PluginVersion> &info)
            {
                QStringList entries;
                for (auto iter = info.cbegin(); iter != info.cend(); ++iter)
                    entries.append(iter.key() + u'=' + iter.value().toString());
                // A hash has no dependable order. Sorting makes the text comparable, and an empty
                // hash gives "checkFinished()".
                entries.sort();
                record(u"checkFinished(%1)"_s.arg(entries.join(u',')));
            });
        }

        // Hands over what was recorded and empties the list, so the next expectation sees only the
        // signals that came after this call.
        QStringList take()
        {
            return std::exchange(m_emitted, {});
        }

        // Signals recorded earlier and not yet taken count too. Call take() between two steps, or
        // the second wait can succeed on the signals of the first.
        bool waitForCount(const qsizetype count) const
        {
            return TestUtils::waitFor([this, count] { return m_emitted.size() >= count; });
        }

    private:
        QStringList m_emitted;
    };
}

TEST_F(SearchPluginManagerTest, FreshProfileGetsTheFrameworkAndAnEmptyRegistry)
{
    // This first call to manager() is what creates the manager, and with it the files checked
    // below.
    EXPECT_TRUE(manager()->allPlugins().isEmpty());

    EXPECT_EQ(readFile(frameworkFile(u"__init__.py"_s)), QByteArray());
    // readFile() also returns nothing for a missing file, so the comparison above would pass
    // without one. Existence needs its own check.
    EXPECT_TRUE(QFile::exists(frameworkFile(u"__init__.py"_s).data()));
    EXPECT_TRUE(QFile::exists((enginesFolder() / Path(u"__init__.py"_s)).data()));
    EXPECT_EQ(pluginFiles(), QStringList {u"__init__.py"_s});
    for (const QString &script : FRAMEWORK_SCRIPTS)
    {
        // If both the resource and the installed script were unreadable, two empty arrays would
        // compare as equal. This check rules that out.
        EXPECT_FALSE(resource(script).isEmpty()) << script.toStdString();
        EXPECT_EQ(readFile(frameworkFile(script)), resource(script)) << script.toStdString();
    }
    EXPECT_TRUE(resource(u"quarnproxy.py"_s).contains("__version__ = \"1.7.1\""));
}

TEST_F(SearchPluginManagerTest, FrameworkScriptsAreReplacedWhenOlder)
{
    // The files are written before the manager exists, because it compares and replaces them as it
    // starts. A version above the shipped one keeps the user's copy.
    const QByteArray ownNewer = "#VERSION: 9.0\n# kept\n";
    writeTo(frameworkFile(u"quarn2dl.py"_s), ownNewer);
    // The number has to equal the version of the shipped quarnprinter.py. When that script gets a
    // higher version, this one has to follow, or the file counts as older and is replaced.
    writeTo(frameworkFile(u"quarnprinter.py"_s), "#VERSION: 1.54\n# kept too: same version\n");
    writeTo(frameworkFile(u"quarnutil.py"_s), "#VERSION: 1.50\n# older\n");
    // A script without a version line reads as 0.0, which is below a shipped script's version, so
    // it is replaced.
    writeTo(frameworkFile(u"quarn2.py"_s), "# no version line\n");
    writeTo(frameworkFile(u"quarnproxy.py"_s), "# replaced every time\n");
    // Both package markers are expected to be emptied again, whatever was written into them.
    writeTo(frameworkFile(u"__init__.py"_s), "x = 1\n");
    writeTo(enginesFolder() / Path(u"__init__.py"_s), "y = 2\n");

    manager();

    EXPECT_EQ(readFile(frameworkFile(u"quarn2dl.py"_s)), ownNewer);
    EXPECT_EQ(readFile(frameworkFile(u"quarnprinter.py"_s)), "#VERSION: 1.54\n# kept too: same version\n");
    for (const QString &script : {u"quarnutil.py"_s, u"quarn2.py"_s, u"quarnproxy.py"_s})
        EXPECT_EQ(readFile(frameworkFile(script)), resource(script)) << script.toStdString();
    EXPECT_EQ(readFile(frameworkFile(u"__init__.py"_s)), QByteArray());
    EXPECT_EQ(readFile(enginesFolder() / Path(u"__init__.py"_s)), QByteArray());
}

TEST_F(SearchPluginManagerTest, VersionLines)
{
    // The first version line decides, even when it is malformed: "1.2.3" followed by a valid "1.0"
    // still gives 0.0. The numbers are read as integers, so "2.05" becomes 2.5. In "#VERSION:
    // 12.345" the prefix takes 10 bytes, which leaves 5 of the 15 for "12.34".
    const struct
    {
        QByteArray content;
        QString version;
        // The rejected text as the log quotes it, or empty when nothing may be logged. A file with
        // no version line gives 0.0 silently, while an explicit "0.0" is reported as invalid.
        QString warning;
    } cases[] = {
        {"#VERSION: 1.48\n", u"1.48"_s, {}},
        {"#version : 2.05\r\n", u"2.5"_s, {}},
        {"# VERSION: 3.1", u"3.1"_s, {}},
        {"import os\n\n#VERSION: 0.1\n#VERSION: 7.0\n", u"0.1"_s, {}},
        // Only the first 15 bytes of a line count.
        {"#VERSION: 12.345\n", u"12.34"_s, {}},
        {"#VERSION: 1.2.3\n#VERSION: 1.0\n", u"0.0"_s, u"1.2.3"_s},
        {"#VERSION: 1.x\n", u"0.0"_s, u"1.x"_s},
        {"#VERSION: -1.5\n", u"0.0"_s, u"-1.5"_s},
        {"#VERSION: 0.0\n", u"0.0"_s, u"0.0"_s},
        {"x = 1\n", u"0.0"_s, {}},
        {"", u"0.0"_s, {}},
    };

    for (const auto &c : cases)
    {
        const Path path {m_files.writeFile(u"plugin.py"_s, c.content)};
        // The log grows over the whole loop, so the count before the call marks where this case's
        // messages begin.
        const qsizetype warningsBefore = logMessages(u"contains invalid version string"_s).size();
        EXPECT_EQ(SearchPluginManager::getPluginVersion(path).toString(), c.version) << c.content.toStdString();

        const QStringList warnings = logMessages(u"contains invalid version string"_s).mid(warningsBefore);
        if (c.warning.isEmpty())
            EXPECT_TRUE(warnings.isEmpty()) << c.content.toStdString();
        else
            EXPECT_EQ(warnings, QStringList {u"Search plugin 'plugin.py' contains invalid version string ('%1')"_s.arg(c.warning)});
    }
    // A file that cannot be read gives a default version and not an error.
    EXPECT_EQ(SearchPluginManager::getPluginVersion(Path(m_files.filePath(u"missing.py"_s))), PluginVersion());
}

TEST_F(SearchPluginManagerTest, InstallsLocalFilesThatTheFrameworkCanLoad)
{
    ManagerSignals emitted {manager()};

    // Capital letters in the extension: the name is what stands before it.
    const QString capsPath = writePlugin(u"caps"_s, u"1.2"_s, {}, u"caps.PY"_s);
    // The destination gets a lower-case extension: caps.PY is stored as caps.py, as the folder
    // listing below shows.
    install(capsPath);
    EXPECT_EQ(emitted.take(), QStringList {u"installed(caps)"_s});
    EXPECT_EQ(pluginFiles(), QStringList({u"__init__.py"_s, u"caps.py"_s}));
    const PluginInfo *caps = manager()->pluginInfo(u"caps"_s);
    ASSERT_NE(caps, nullptr);
    EXPECT_EQ(caps->version, PluginVersion(1, 2));
    EXPECT_EQ(caps->fullName, u"caps site"_s);
    EXPECT_EQ(caps->url, u"http://caps.example"_s);
    // The class declares "all", "tv", "Movies" and "anime" in that order. "all" is left out of the
    // record, and the rest are sorted by character code, which puts the capital M first.
    EXPECT_EQ(caps->supportedCategories, QStringList({u"Movies"_s, u"anime"_s, u"tv"_s}));
    EXPECT_TRUE(caps->enabled);

    // The installed file's source and digest are on record.
    const QByteArray digest = QCryptographicHash::hash(readFile(Path(capsPath)), QCryptographicHash::Sha256).toHex();
    EXPECT_EQ(logMessages(u"installed from"_s), QStringList {
        u"Search plugin \"caps\" installed from \"%1\". SHA-256: %2"_s.arg(capsPath, QString::fromLatin1(digest))});

    // "file:" URLs are read here, not downloaded.
    const QString viaUrl = writePlugin(u"viaurl"_s, u"1.0"_s);
    // The scheme is put in capitals to show that it is recognised regardless of case.
    install(QUrl::fromLocalFile(viaUrl).toString().replace(u"file:"_s, u"FILE:"_s));
    EXPECT_EQ(emitted.take(), QStringList {u"installed(viaurl)"_s});
    EXPECT_NE(manager()->pluginInfo(u"viaurl"_s), nullptr);
}

TEST_F(SearchPluginManagerTest, FailedInstallationLeavesNothingBehind)
{
    ManagerSignals emitted {manager()};
    // Starting the manager already creates a file here and may log messages, so both the listing
    // and the failure count are taken as a baseline after the start.
    const QStringList filesBefore = pluginFiles();
    const qsizetype failuresLogged = logMessages(u"could not be installed"_s).size();

    // The content is a valid plug-in, so only the extension can cause the refusal. Without a ".py"
    // to cut off, the failure names the whole file, "plugin.txt".
    install(m_files.writeFile(u"plugin.txt"_s, pluginSource(u"plugin"_s, u"1.0"_s)));
    EXPECT_EQ(emitted.take(), QStringList {u"installationFailed(plugin.txt,Unknown search engine plugin file format.)"_s});

    // The version line is valid, so the installation gets as far as loading the script and fails
    // on the import.
    install(m_files.writeFile(u"broken.py"_s, "#VERSION: 1.0\nimport no_such_module\n"));
    EXPECT_EQ(emitted.take(), QStringList {u"installationFailed(broken,Plugin is not supported.)"_s});
    EXPECT_EQ(logMessages(u"Plugin broken is not supported"_s), QStringList {u"Plugin broken is not supported."_s});

    // filePath() is used without writing anything, so the source does not exist. The outcome is
    // the same as for a plug-in that cannot be loaded.
    install(m_files.filePath(u"missing.py"_s));
    EXPECT_EQ(emitted.take(), QStringList {u"installationFailed(missing,Plugin is not supported.)"_s});

    // Only http(s) is fetched, whatever else the download service knows.
    install(u"data:text/plain,x/evil.py"_s);
    // The name is what follows the last slash of the source, here "evil.py" without its extension.
    EXPECT_EQ(emitted.take(), QStringList {
        u"installationFailed(evil,Failed to download the plugin file. Only http and https addresses are downloaded.)"_s});

    // The rejected files were removed again: neither the folder nor the registry shows a trace of
    // the four attempts.
    EXPECT_EQ(pluginFiles(), filesBefore);
    EXPECT_TRUE(manager()->allPlugins().isEmpty());
    EXPECT_TRUE(logMessages(u"installed from"_s).isEmpty());
    // Each failure is logged with its reason, as the web API answers before it ends.
    EXPECT_EQ(logMessages(u"could not be installed"_s).mid(failuresLogged), (QStringList {
        u"Search plugin \"plugin.txt\" could not be installed: Unknown search engine plugin file format."_s,
        u"Search plugin \"broken\" could not be installed: Plugin is not supported."_s,
        u"Search plugin \"missing\" could not be installed: Plugin is not supported."_s,
        u"Search plugin \"evil\" could not be installed: Failed to download the plugin file. Only http and https addresses are downloaded."_s}));
}

TEST_F(SearchPluginManagerTest, UpdatesReplaceOnlyWithANewerLoadableFile)
{
    install(writePlugin(u"demo"_s, u"1.0"_s));
    ManagerSignals emitted {manager()};
    const Path installed = SearchPluginManager::pluginPath(u"demo"_s);

    // An equal version is refused like an older one. The extra comment line makes the new file
    // differ from the installed one, so the content check below can tell whether it was
    // overwritten.
    install(writePlugin(u"demo"_s, u"1.0"_s, "# same version\n"));
    EXPECT_EQ(emitted.take(), QStringList {u"updateFailed(demo,A more recent version of this plugin is already installed.)"_s});
    EXPECT_EQ(logMessages(u"Plugin already at version"_s), QStringList {u"Plugin already at version 1.0, which is greater than 1.0"_s});
    EXPECT_EQ(readFile(installed), pluginSource(u"demo"_s, u"1.0"_s));

    // Without a version line the file reads as 0.0, which is below the installed 1.0.
    install(writePlugin(u"demo"_s, {}, "# no version\n"));
    EXPECT_EQ(emitted.take(), QStringList {u"updateFailed(demo,A more recent version of this plugin is already installed.)"_s});

    install(writePlugin(u"demo"_s, u"1.1"_s));
    EXPECT_EQ(emitted.take(), QStringList {u"updated(demo)"_s});
    EXPECT_EQ(manager()->pluginInfo(u"demo"_s)->version, PluginVersion(1, 1));
    EXPECT_EQ(logMessages(u"successfully updated"_s), QStringList {u"Plugin demo has been successfully updated."_s});
    EXPECT_EQ(pluginFiles(), QStringList({u"__init__.py"_s, u"demo.py"_s}));

    // A newer file that the framework cannot load: the old one comes back.
    const QByteArray working = readFile(installed);
    // Version 1.2 is above the installed 1.1, so the file passes the version check and replaces
    // the old one before loading fails. Only then is there something to restore.
    install(m_files.writeFile(u"demo.py"_s, "#VERSION: 1.2\nraise ImportError('nope')\n"));
    EXPECT_EQ(emitted.take(), QStringList {u"updateFailed(demo,Plugin is not supported.)"_s});
    EXPECT_EQ(readFile(installed), working);
    // The copy kept for restoring must be gone as well, so just the two expected files remain.
    EXPECT_EQ(pluginFiles(), QStringList({u"__init__.py"_s, u"demo.py"_s}));
    EXPECT_EQ(manager()->pluginInfo(u"demo"_s)->version, PluginVersion(1, 1));
}

TEST_F(SearchPluginManagerTest, DownloadsPluginsOverHttpOnly)
{
    TestHttpServer server;
    server.route("/engines/web.py", TestHttpServer::text(pluginSource(u"web"_s, u"1.0"_s)));
    // This route exists, yet its download is expected to fail. demo.py and my.pyramid.py have no
    // route at all and fail for that reason.
    server.route("/engines/huge.py", TestHttpServer::chunked(64 * 1024, 11 * 1024 * 1024));
    install(writePlugin(u"demo"_s, u"1.0"_s));
    ManagerSignals emitted {manager()};

    // install() is not enough for a download, because the manager does not count as busy until the
    // file has arrived. The test waits for the signal instead.
    manager()->installPlugin(server.url(u"/engines/web.py"_s));
    ASSERT_TRUE(emitted.waitForCount(1));
    EXPECT_EQ(emitted.take(), QStringList {u"installed(web)"_s});
    EXPECT_EQ(readFile(SearchPluginManager::pluginPath(u"web"_s)), pluginSource(u"web"_s, u"1.0"_s));

    // A failed download is an update failure for a registered name; the name
    // is what follows the last "/" with every ".py" taken out.
    for (const QString &path : {u"/engines/demo.py"_s, u"/engines/my.pyramid.py"_s, u"/engines/huge.py"_s})
        manager()->installPlugin(server.url(path));
    // The three downloads may finish in any order, so the outcomes are sorted before they are
    // compared by index. The size assertion keeps the indexing within bounds.
    ASSERT_TRUE(emitted.waitForCount(3));
    QStringList outcomes = emitted.take();
    outcomes.sort();
    ASSERT_EQ(outcomes.size(), 3);
    // Only the start is compared, since the rest is the download service's own reason.
    EXPECT_TRUE(outcomes[0].startsWith(u"installationFailed(huge,Failed to download the plugin file. "_s)) << outcomes[0].toStdString();
    // Taking both ".py" out of "my.pyramid.py" leaves "my" and "ramid", hence "myramid".
    EXPECT_TRUE(outcomes[1].startsWith(u"installationFailed(myramid,Failed to download the plugin file. "_s)) << outcomes[1].toStdString();
    EXPECT_TRUE(outcomes[2].startsWith(u"updateFailed(demo,Failed to download the plugin file. "_s)) << outcomes[2].toStdString();

    // The failed download of demo.py leaves the installed demo.py where it was.
    EXPECT_EQ(pluginFiles(), QStringList({u"__init__.py"_s, u"demo.py"_s, u"web.py"_s}));
    // The downloaded copy is gone once installed.
    EXPECT_TRUE(QDir(Utils::Fs::tempPath().data()).entryList(QDir::Files).isEmpty());
}

TEST_F(SearchPluginManagerTest, UninstallRemovesThatPluginsFilesOnly)
{
    install(writePlugin(u"demo"_s, u"1.0"_s));
    ManagerSignals emitted {manager()};
    // What goes is a file whose name starts with "demo." in any case, so demo.py.bak, demo.png and
    // Demo.ICO are removed along with demo.py. The others contain the name but continue it or have
    // something in front of it.
    for (const QString &name : {u"demo.py.bak"_s, u"demo.png"_s, u"Demo.ICO"_s, u"demo2.py"_s, u"demonstration.py"_s
            , u".demo.x"_s, u"other.demo.py"_s})
    {
        writeTo(enginesFolder() / Path(name), "x");
    }

    EXPECT_TRUE(manager()->uninstallPlugin(u"demo"_s));
    EXPECT_EQ(emitted.take(), QStringList {u"uninstalled(demo)"_s});
    EXPECT_EQ(pluginFiles(), QStringList({u".demo.x"_s, u"__init__.py"_s, u"demo2.py"_s, u"demonstration.py"_s
        , u"other.demo.py"_s}));
    EXPECT_EQ(manager()->pluginInfo(u"demo"_s), nullptr);

    // An unknown name and an empty one succeed and are announced too, but must not delete
    // anything. With an empty name the prefix would be a lone dot, which .demo.x would match, so
    // the count of 5 covers that as well.
    EXPECT_TRUE(manager()->uninstallPlugin(u"nosuch"_s));
    EXPECT_TRUE(manager()->uninstallPlugin({}));
    EXPECT_EQ(emitted.take(), QStringList({u"uninstalled(nosuch)"_s, u"uninstalled()"_s}));
    EXPECT_EQ(pluginFiles().size(), 5);
}

TEST_F(SearchPluginManagerTest, EnablingAndDisabling)
{
    install(writePlugin(u"demo"_s, u"1.0"_s));
    ManagerSignals emitted {manager()};
    // Enabling has to drop both entries for demo and leave the name of a plug-in that is not
    // installed.
    Preferences::instance()->setDisabledSearchEngines({u"gone"_s, u"demo"_s, u"demo"_s});
    manager()->enablePlugin(u"demo"_s, true);
    EXPECT_EQ(Preferences::instance()->disabledSearchEngines(), QStringList {u"gone"_s});

    // Disabling twice stores the name once but emits the signal both times.
    manager()->enablePlugin(u"demo"_s, false);
    manager()->enablePlugin(u"demo"_s, false);
    EXPECT_EQ(Preferences::instance()->disabledSearchEngines(), QStringList({u"gone"_s, u"demo"_s}));
    EXPECT_FALSE(manager()->pluginInfo(u"demo"_s)->enabled);
    EXPECT_TRUE(manager()->enabledPlugins().isEmpty());
    EXPECT_EQ(manager()->allPlugins(), QStringList {u"demo"_s});

    // A name that is not registered emits nothing, so the list below ends with the two signals for
    // demo.
    manager()->enablePlugin(u"nosuch"_s, false);
    EXPECT_EQ(emitted.take(), QStringList({u"enabled(demo,1)"_s, u"enabled(demo,0)"_s, u"enabled(demo,0)"_s}));

    // Read at the next start
    SearchPluginManager::freeInstance();
    // The call creates a new manager, whose registry is empty until its first query has finished.
    // Looking up demo before that would give a null pointer.
    waitUntilIdle();
    ASSERT_NE(manager()->pluginInfo(u"demo"_s), nullptr);
    EXPECT_FALSE(manager()->pluginInfo(u"demo"_s)->enabled);
}

TEST_F(SearchPluginManagerTest, SameVersionKeepsTheRecordANewOneReplacesIt)
{
    install(writePlugin(u"demo"_s, u"1.0"_s));
    ManagerSignals emitted {manager()};
    const Path installed = SearchPluginManager::pluginPath(u"demo"_s);

    // The site name changes but the version stays 1.0, so the refresh keeps the existing record
    // and emits nothing. The single signal checked further down belongs to version 2.0.
    writeTo(installed, pluginSource(u"demo"_s, u"1.0"_s).replace("demo site", "renamed"));
    manager()->refreshCapabilities();
    waitUntilIdle();
    EXPECT_EQ(manager()->pluginInfo(u"demo"_s)->fullName, u"demo site"_s);

    writeTo(installed, pluginSource(u"demo"_s, u"2.0"_s).replace("demo site", "renamed"));
    manager()->refreshCapabilities();
    waitUntilIdle();
    EXPECT_EQ(manager()->pluginInfo(u"demo"_s)->fullName, u"renamed"_s);
    EXPECT_EQ(emitted.take(), QStringList {u"updated(demo)"_s});

    // Gone from the answer: still registered until uninstalled
    QFile::remove(installed.data());
    manager()->refreshCapabilities();
    waitUntilIdle();
    EXPECT_NE(manager()->pluginInfo(u"demo"_s), nullptr);
    // The address is compared exactly: a trailing slash or a capital letter in the host gives an
    // empty name.
    EXPECT_EQ(manager()->pluginNameBySiteURL(u"http://demo.example"_s), u"demo"_s);
    EXPECT_EQ(manager()->pluginNameBySiteURL(u"http://demo.example/"_s), QString());
    EXPECT_EQ(manager()->pluginNameBySiteURL(u"http://Demo.example"_s), QString());
}

TEST_F(SearchPluginManagerTest, ScriptsGetTheProxyInTheirOwnEnvironment)
{
    using Net::ProxyType;
    // http is the value expected for both http_proxy and https_proxy, and socks the one for
    // sock_proxy. SOCKS4, a disabled proxy and one not used for miscellaneous traffic leave all
    // three empty.
    const struct
    {
        ProxyType type;
        bool auth;
        bool forMisc;
        QString http;
        QString socks;
    } cases[] = {
        {ProxyType::HTTP, false, true, u"http://proxy.example:3128"_s, {}},
        {ProxyType::HTTP, true, true, u"http://us%er:p@ss@proxy.example:3128"_s, {}},
        {ProxyType::SOCKS5, false, true, {}, u"proxy.example:3128"_s},
        {ProxyType::SOCKS5, true, true, {}, u"us%er:p@ss@proxy.example:3128"_s},
        {ProxyType::SOCKS4, true, true, {}, {}},
        {ProxyType::HTTP, true, false, {}, {}},
        {ProxyType::None, true, true, {}, {}},
    };

    // The manager is started before the settings change, so each case shows that a running manager
    // picks up the new configuration.
    manager();
    for (const auto &c : cases)
    {
        Preferences::instance()->setUseProxyForMisc(c.forMisc);
        Net::ProxyConfiguration config;
        config.type = c.type;
        config.ip = u"proxy.example"_s;
        config.port = 3128;
        config.authEnabled = c.auth;
        config.username = u"us%er"_s;
        config.password = u"p@ss"_s;
        Net::ProxyConfigurationManager::instance()->setProxyConfiguration(config);
        emit Preferences::instance()->changed();

        const QProcessEnvironment environment = manager()->scriptEnvironment();
        // value() returns an empty string for an unset variable as well, so only contains() shows
        // that the variable is set even when it is empty.
        for (const QString &name : {u"http_proxy"_s, u"https_proxy"_s, u"sock_proxy"_s})
            EXPECT_TRUE(environment.contains(name)) << name.toStdString();
        EXPECT_EQ(environment.value(u"http_proxy"_s), c.http);
        EXPECT_EQ(environment.value(u"https_proxy"_s), c.http);
        EXPECT_EQ(environment.value(u"sock_proxy"_s), c.socks);
        // The rest of the environment is inherited, so scripts still find their programs.
        EXPECT_EQ(environment.value(u"PATH"_s), qEnvironmentVariable("PATH"));
    }
    // The program's own environment keeps no credentials.
    EXPECT_FALSE(qEnvironmentVariableIsSet("sock_proxy"));
    EXPECT_FALSE(qEnvironmentVariableIsSet("http_proxy"));
}

TEST_F(SearchPluginManagerTest, ClearsThePythonCachesOnly)
{
    install(writePlugin(u"demo"_s, u"1.0"_s));
    writeTo(enginesFolder() / Path(u"__pycache__/demo.cpython-311.pyc"_s), "x");
    // A compiled file outside a cache folder goes too, and its extension matches in any case.
    writeTo(enginesFolder() / Path(u"OLD.PYC"_s), "x");
    writeTo(SearchPluginManager::engineLocation() / Path(u"deep/er/__pycache__/x.pyc"_s), "x");
    writeTo(SearchPluginManager::engineLocation() / Path(u"deep/keep.py"_s), "x");

    // The search goes down from the given folder to any depth. The plug-in folder lies below the
    // framework folder, so this one call covers both.
    SearchPluginManager::clearPythonCache(SearchPluginManager::engineLocation());

    EXPECT_EQ(pluginFiles(), QStringList({u"__init__.py"_s, u"demo.py"_s}));
    // pluginFiles() lists files only, so a leftover cache folder would not show up in it.
    EXPECT_FALSE(QFile::exists((enginesFolder() / Path(u"__pycache__"_s)).data()));
    EXPECT_FALSE(QFile::exists((SearchPluginManager::engineLocation() / Path(u"deep/er/__pycache__"_s)).data()));
    EXPECT_TRUE(QFile::exists((SearchPluginManager::engineLocation() / Path(u"deep/keep.py"_s)).data()));
    EXPECT_TRUE(QFile::exists(frameworkFile(u"quarn2.py"_s).data()));
}

TEST_F(SearchPluginManagerTest, ChecksForUpdatesOfInstalledPluginsOnly)
{
    TestHttpServer server;
    QByteArray versions;
    // The handler refers to the variable, so each case changes the server's answer by assigning a
    // new list, without another route.
    server.route("/quarn3/engines/versions.txt", [&versions](const TestHttpServer::Request &, QTcpSocket *socket)
    {
        TestHttpServer::reply(socket, 200, versions);
    });
    server.route("/quarn3/engines/demo.py", TestHttpServer::text(pluginSource(u"demo"_s, u"1.5"_s)));
    // The list and the plug-in files are requested directly below this address: "versions.txt" for
    // the check and "demo.py" for the update.
    Preferences::instance()->setSearchEnginesUpdateBaseURL(server.url(u"/quarn3/engines/"_s));

    install(writePlugin(u"demo"_s, u"1.0"_s));
    install(writePlugin(u"other"_s, u"2.0"_s));
    ManagerSignals emitted {manager()};

    // With demo 1.0 and other 2.0 installed, the first list reports only demo: 2.0 is not newer,
    // and the third name is not installed. One unreadable line makes the whole check fail, even
    // beside a valid newer version. In the last list the first line lacks its colon and the second
    // has no number.
    const struct
    {
        QByteArray list;
        QString outcome;
    } cases[] = {
        {"demo: 1.5\nother: 2.0\nnotinstalled: 9.9\n", u"checkFinished(demo=1.5)"_s},
        {"demo: 1.0\nother: 1.9\n", u"checkFinished()"_s},
        {"demo: 1.5\n# a comment\n", u"checkFailed(Incorrect update info received for 1 out of 2 plugins.)"_s},
        {"demo 1.5\r\nother: x\n", u"checkFailed(Incorrect update info received for 2 out of 2 plugins.)"_s},
    };
    for (const auto &c : cases)
    {
        versions = c.list;
        manager()->checkForUpdates();
        ASSERT_TRUE(emitted.waitForCount(1));
        EXPECT_EQ(emitted.take(), QStringList {c.outcome}) << c.list.toStdString();
    }
    // The two messages come from the first and third lists. The third logs demo as outdated
    // although that check ends as failed.
    EXPECT_EQ(logMessages(u"is outdated"_s), QStringList({u"Plugin \"demo\" is outdated, updating to version 1.5"_s
        , u"Plugin \"demo\" is outdated, updating to version 1.5"_s}));

    manager()->updatePlugin(u"demo"_s);
    ASSERT_TRUE(emitted.waitForCount(1));
    EXPECT_EQ(emitted.take(), QStringList {u"updated(demo)"_s});
    EXPECT_EQ(manager()->pluginInfo(u"demo"_s)->version, PluginVersion(1, 5));

    // Setting the same path again replaces the earlier handler, so the next check meets a 404.
    server.route("/quarn3/engines/versions.txt", [](const TestHttpServer::Request &, QTcpSocket *socket)
    {
        TestHttpServer::reply(socket, 404);
    });
    manager()->checkForUpdates();
    ASSERT_TRUE(emitted.waitForCount(1));
    EXPECT_TRUE(emitted.take().value(0).startsWith(u"checkFailed(Update server is temporarily unavailable. "_s));
}

TEST_F(SearchPluginManagerTest, InstallationAnswersAtOnceAndImportsTheNewPluginOnly)
{
    const QString imports = m_files.filePath(u"imports"_s);
    // Python runs this line once per import of the module, so the length of the file is the number
    // of imports.
    const QByteArray countImport = "open('" + imports.toUtf8() + "', 'a').write('x')\n";
    install(writePlugin(u"counted"_s, u"1.0"_s, countImport));
    ASSERT_EQ(TestUtils::readAll(imports), "x");
    ManagerSignals emitted {manager()};

    // A plug-in that takes its time to load holds up nobody.
    manager()->installPlugin(writePlugin(u"slow"_s, u"1.0"_s, "import time\ntime.sleep(3)\n"));
    // installPlugin() has returned while the script still sleeps: the manager is busy and the
    // plug-in is not yet registered.
    EXPECT_TRUE(manager()->isBusy());
    EXPECT_EQ(manager()->pluginInfo(u"slow"_s), nullptr);
    bool timerRan = false;
    // A zero timer fires only if the event loop is running. That it fires while "slow" is still
    // missing shows that loading does not block the thread. The 3 seconds of sleep are the margin
    // for this.
    QTimer::singleShot(0, [&timerRan] { timerRan = true; });
    ASSERT_TRUE(TestUtils::waitFor([&timerRan] { return timerRan; }));
    EXPECT_EQ(manager()->pluginInfo(u"slow"_s), nullptr);

    // Installations wait their turn.
    manager()->installPlugin(writePlugin(u"next"_s, u"1.0"_s));
    waitUntilIdle();
    EXPECT_EQ(emitted.take(), QStringList({u"installed(slow)"_s, u"installed(next)"_s}));
    // Still a single "x": installing the two other plug-ins did not import this one again.
    EXPECT_EQ(TestUtils::readAll(imports), "x");
}

// The first query, as the manager starts, over a plug-in that hangs as it
// loads: that one is named in the log and left out, the others are listed.
TEST_F(SearchPluginManagerTest, PluginThatHangsAsItLoadsIsNamedAndLeftOut)
{
    const std::chrono::milliseconds timeout = SearchPluginManager::capabilitiesTimeout();
    // The timeout is static and would carry over to later tests. The guard also restores it when
    // an assertion leaves the test early.
    const auto restore = qScopeGuard([timeout] { SearchPluginManager::setCapabilitiesTimeout(timeout); });
    SearchPluginManager::setCapabilitiesTimeout(std::chrono::seconds(6));

    ASSERT_TRUE(QDir().mkpath(enginesFolder().data()));
    // By name these sort before and after "hang", so the result shows that a plug-in on either
    // side of the hanging one is still listed.
    for (const QString &name : {u"early"_s, u"late"_s})
        ASSERT_TRUE(Utils::IO::saveToFile(enginesFolder() / Path(name + u".py"), pluginSource(name, u"1.0"_s)));
    // The sleep stands before the class, so the module does not get as far as defining it within
    // the 6 seconds.
    ASSERT_TRUE(Utils::IO::saveToFile(enginesFolder() / Path(u"hang.py"_s)
            , "import time\ntime.sleep(600)\n" + pluginSource(u"hang"_s, u"1.0"_s)));

    EXPECT_FALSE(manager()->isPluginListKnown());
    // The spy is attached before the event loop runs again, so the signal cannot slip past it.
    QSignalSpy known {manager(), &SearchPluginManager::pluginListKnown};
    ASSERT_TRUE(TestUtils::waitFor([&known] { return !known.isEmpty(); }, std::chrono::seconds(60)));
    EXPECT_TRUE(manager()->isPluginListKnown());
    QStringList names = manager()->allPlugins();
    names.sort();
    EXPECT_EQ(names, (QStringList {u"early"_s, u"late"_s}));
    EXPECT_EQ(logMessages(u"Search plugin 'hang' took too long to load and is left out."_s).size(), 1);
    // The limit for the whole query must not be reported as well: the hanging plug-in alone is
    // blamed, and the list is announced once.
    EXPECT_TRUE(logMessages(u"did not answer within"_s).isEmpty());
    EXPECT_EQ(known.size(), 1);
}

TEST_F(SearchPluginManagerTest, WithoutPythonNothingIsSupported)
{
    // The path has to be set before the manager is created on the next line. The plug-in itself is
    // valid, so the missing interpreter is the only cause of the failure.
    Preferences::instance()->setPythonExecutablePath(Path(m_files.filePath(u"no-python"_s)));
    ManagerSignals emitted {manager()};
    EXPECT_TRUE(manager()->allPlugins().isEmpty());

    install(writePlugin(u"demo"_s, u"1.0"_s));
    EXPECT_EQ(emitted.take(), QStringList {u"installationFailed(demo,Plugin is not supported.)"_s});
    EXPECT_EQ(pluginFiles(), QStringList {u"__init__.py"_s});
}

// Needs no fixture, since the lookup is static. Ids are case-sensitive: "movies" has a name, while
// "Movies", an unknown id and an empty one give an empty string.
TEST(SearchPluginManagerCategories, DisplayNames)
{
    const std::pair<QString, QString> names[] = {
        {u"all"_s, u"All categories"_s}, {u"anime"_s, u"Anime"_s}, {u"books"_s, u"Books"_s}, {u"games"_s, u"Games"_s},
        {u"movies"_s, u"Movies"_s}, {u"music"_s, u"Music"_s}, {u"pictures"_s, u"Pictures"_s},
        {u"software"_s, u"Software"_s}, {u"tv"_s, u"TV shows"_s}, {u"Movies"_s, {}}, {u"films"_s, {}}, {{}, {}}};
    for (const auto &[id, name] : names)
        EXPECT_EQ(SearchPluginManager::categoryFullName(id), name) << id.toStdString();
}
