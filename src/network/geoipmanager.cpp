#include "geoipmanager.h"

#include <QHostAddress>
#include <QLocale>
#include <QTimeZone>

#include "core/fs.h"
#include "core/gzip.h"
#include "core/io.h"
#include "core/logger.h"
#include "core/path.h"
#include "network/downloadhandler.h"
#include "network/downloadmanager.h"
#include "network/downloadrequest.h"
#include "network/geoipdatabase.h"
#include "settings/preferences.h"
#include "settings/profile.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    // DB-IP's free country file (CC BY 4.0, credited in the README), one per month.
    const QString DATABASE_URL_TEMPLATE = u"https://download.db-ip.com/free/dbip-country-lite-%1.mmdb.gz"_s;
    const QString GEODB_FOLDER = u"GeoDB"_s;
    const QString GEODB_FILENAME = u"dbip-country-lite.mmdb"_s;

    QString g_urlTemplateOverride;
    std::function<QDateTime ()> g_clockOverride;

    QString databaseUrlTemplate()
    {
        return g_urlTemplateOverride.isEmpty() ? DATABASE_URL_TEMPLATE : g_urlTemplateOverride;
    }

    QDateTime currentDateTimeUtc()
    {
        return g_clockOverride ? g_clockOverride().toUTC() : QDateTime::currentDateTimeUtc();
    }

    Path databaseFolder()
    {
        return specialFolderLocation(SpecialFolder::Data) / Path(GEODB_FOLDER);
    }

    QString loadedMessage(const GeoIPDatabase &database)
    {
        return Net::GeoIPManager::tr("IP geolocation database loaded. Type: %1. Build time: %2.")
                .arg(database.databaseType(), database.buildTime().toString());
    }
}

Net::GeoIPManager *Net::GeoIPManager::m_instance = nullptr;

Net::GeoIPManager::GeoIPManager()
{
    configure();
    connect(Preferences::instance(), &Preferences::changed, this, &GeoIPManager::configure);
}

Net::GeoIPManager::~GeoIPManager() = default;

void Net::GeoIPManager::initInstance()
{
    if (!m_instance)
        m_instance = new GeoIPManager;
}

void Net::GeoIPManager::freeInstance()
{
    delete m_instance;
    m_instance = nullptr;
}

Net::GeoIPManager *Net::GeoIPManager::instance()
{
    return m_instance;
}

void Net::GeoIPManager::overrideForTesting(const QString &urlTemplate, std::function<QDateTime ()> currentDateTime)
{
    g_urlTemplateOverride = urlTemplate;
    g_clockOverride = std::move(currentDateTime);
}

QString Net::GeoIPManager::lookup(const QHostAddress &hostAddr) const
{
    if (m_enabled && m_database)
        return m_database->lookup(hostAddr);
    return {};
}

void Net::GeoIPManager::configure()
{
    const bool enabled = Preferences::instance()->resolvePeerCountries();
    if (m_enabled == enabled)
        return;

    m_enabled = enabled;
    if (m_enabled)
    {
        if (!m_database)
            loadStoredDatabase();
    }
    else
    {
        // The stored file stays; a download under way still installs its result.
        m_database.reset();
    }
}

void Net::GeoIPManager::loadStoredDatabase()
{
    m_database.reset();

    QString error;
    m_database = GeoIPDatabase::loadFromFile((databaseFolder() / Path(GEODB_FILENAME)), error);
    if (m_database)
        LogMsg(loadedMessage(*m_database), Log::Info);
    else
        LogMsg(tr("Couldn't load IP geolocation database. Reason: %1").arg(error), Log::Warning);

    updateDatabaseIfOutdated();
}

void Net::GeoIPManager::updateDatabaseIfOutdated()
{
    if (!m_database)
    {
        requestDatabaseDownload();
        return;
    }

    // The new month's file is published during its first day, so that day
    // keeps the old one. Year and month are compared apart from each other.
    const QDate buildDate = m_database->buildTime().date();
    const QDate today = currentDateTimeUtc().date();
    if ((today.day() > 1)
            && ((buildDate.year() < today.year()) || (buildDate.month() < today.month())))
    {
        requestDatabaseDownload();
    }
}

void Net::GeoIPManager::requestDatabaseDownload()
{
    const QString month = QLocale::c().toString(currentDateTimeUtc(), u"yyyy-MM"_s);
    // The compressed file is capped like the database it holds.
    const DownloadRequest request = DownloadRequest(databaseUrlTemplate().arg(month))
            .setLimit(GeoIPDatabase::MAX_FILE_SIZE);
    DownloadHandler *handler = DownloadManager::instance()->download(request, Preferences::instance()->useProxyForMisc());
    connect(handler, &DownloadHandler::finished, this, &GeoIPManager::downloadFinished);
}

void Net::GeoIPManager::downloadFinished(const DownloadResult &result)
{
    if (result.status != DownloadStatus::Success)
    {
        LogMsg(tr("Couldn't download IP geolocation database file. Reason: %1").arg(result.errorString), Log::Warning);
        return;
    }

    // A small download may inflate to anything: stop at the size a database may have.
    bool ok = false;
    bool tooLarge = false;
    const QByteArray data = Utils::Gzip::decompress(result.data, GeoIPDatabase::MAX_FILE_SIZE, &ok, &tooLarge);
    if (tooLarge)
    {
        LogMsg(tr("Couldn't load IP geolocation database. Reason: %1")
                .arg(GeoIPDatabase::tr("Unsupported database file size.")), Log::Warning);
        return;
    }
    if (!ok)
    {
        LogMsg(tr("Could not decompress IP geolocation database file."), Log::Warning);
        return;
    }

    QString error;
    std::unique_ptr<GeoIPDatabase> database = GeoIPDatabase::loadFromBytes(data, error);
    if (!database)
    {
        LogMsg(tr("Couldn't load IP geolocation database. Reason: %1").arg(error), Log::Warning);
        return;
    }

    if (m_database && (database->buildTime() <= m_database->buildTime()))
        return;

    m_database = std::move(database);
    LogMsg(loadedMessage(*m_database), Log::Info);

    const Path folder = databaseFolder();
    if (!folder.exists())
        Utils::Fs::mkpath(folder);

    const nonstd::expected<void, QString> saved = Utils::IO::saveToFile((folder / Path(GEODB_FILENAME)), data);
    if (saved)
        LogMsg(tr("Successfully updated IP geolocation database."), Log::Info);
    else
        LogMsg(tr("Couldn't save downloaded IP geolocation database file. Reason: %1").arg(saved.error()), Log::Warning);
}
