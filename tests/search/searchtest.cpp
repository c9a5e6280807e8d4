/*
 * Builds a fresh profile and its services around each test and takes them down in reverse order.
 * The manager itself is not started in SetUp() but by the first manager() call, which leaves a
 * test room to prepare files and settings. The helpers write plug-in sources, install them and
 * read back the folder and the log.
 */
#include "searchtest.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include "core/fs.h"
#include "network/downloadmanager.h"
#include "network/proxyconfigurationmanager.h"
#include "search/searchpluginmanager.h"
#include "settings/preferences.h"
#include "settings/profile.h"
#include "settings/settingsstorage.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    // The sandbox is static so that the folder and its path last for the whole process.
    const QString &profileRoot()
    {
        static const TestUtils::Sandbox sandbox;
        static const QString root = sandbox.path();
        return root;
    }
}

void SearchTest::SetUp()
{
    QCoreApplication::setApplicationName(u"Zendrix"_s);
    QDir(profileRoot()).removeRecursively();
    QDir().mkpath(profileRoot());

    Logger::initInstance();
    Profile::initInstance(Path(profileRoot()), {}, false);
    SettingsStorage::initInstance();
    Preferences::initInstance();
    // Must be set before the manager starts; a test that wants another interpreter overrides it
    // first.
    Preferences::instance()->setPythonExecutablePath(Path(u"/usr/bin/python3"_s));
    Net::ProxyConfigurationManager::initInstance();
    Net::DownloadManager::initInstance();

    // Computed by the first test of the process; made again for each.
    Utils::Fs::mkpath(SearchPluginManager::engineLocation());
}

void SearchTest::TearDown()
{
    // The manager uses the other services, so it goes first.
    SearchPluginManager::freeInstance();
    Net::DownloadManager::freeInstance();
    Net::ProxyConfigurationManager::freeInstance();
    Preferences::freeInstance();
    SettingsStorage::freeInstance();
    Profile::freeInstance();
    Logger::freeInstance();
}

SearchPluginManager *SearchTest::manager()
{
    return SearchPluginManager::instance();
}

void SearchTest::waitUntilIdle()
{
    // A failed wait ends only this helper, not the calling test.
    ASSERT_TRUE(TestUtils::waitFor([] { return !manager()->isBusy(); }, std::chrono::seconds(120)));
}

void SearchTest::install(const QString &source)
{
    manager()->installPlugin(source);
    waitUntilIdle();
}

// The name becomes a Python class name, so it must be a valid identifier. The extra text follows
// the class at module level and therefore runs on import.
QByteArray SearchTest::pluginSource(const QString &name, const QString &version, const QByteArray &extra)
{
    QByteArray source;
    if (!version.isEmpty())
        source += "#VERSION: " + version.toUtf8() + "\n";
    source += "from quarnprinter import prettyPrinter\n"
              "\n"
              "class " + name.toUtf8() + ":\n"
              "    name = \"" + name.toUtf8() + " site\"\n"
              "    url = \"http://" + name.toUtf8() + ".example\"\n"
              "    supported_categories = {\"all\": \"0\", \"tv\": \"1\", \"Movies\": \"2\", \"anime\": \"3\"}\n"
              "\n"
              "    def search(self, what, cat=\"all\"):\n"
              "        for word in what.split(\"%20\"):\n"
              "            prettyPrinter({\"link\": \"magnet:?xt=\" + word, \"name\": word, \"size\": \"1 KB\",\n"
              "                           \"seeds\": 1, \"leech\": 2, \"engine_url\": self.url})\n"
            + extra;
    return source;
}

QString SearchTest::writePlugin(const QString &name, const QString &version, const QByteArray &extra
        , const QString &fileName) const
{
    // Another file name does not change the class name inside.
    return m_files.writeFile((fileName.isEmpty() ? (name + u".py") : fileName), pluginSource(name, version, extra));
}

Path SearchTest::enginesFolder()
{
    return SearchPluginManager::pluginsLocation();
}

QStringList SearchTest::pluginFiles()
{
    // Hidden files are included, folders are not.
    return QDir(enginesFolder().data()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

QByteArray SearchTest::readFile(const Path &path)
{
    QFile file {path.data()};
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QStringList SearchTest::logMessages(const QString &text)
{
    QStringList result;
    for (const Log::Msg &msg : Logger::instance()->getMessages())
    {
        if (msg.message.contains(text))
            result.append(msg.message);
    }
    return result;
}

bool processEnded(const qint64 pid)
{
    QFile stat {u"/proc/%1/stat"_s.arg(pid)};
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray fields = stat.readAll();
    // The process name stands in parentheses and may itself contain some, so the state is found
    // from the last one: in "42 (a) b) Z 1" it is the letter two places further on.
    return fields.mid(fields.lastIndexOf(')') + 2, 1) == "Z";
}
