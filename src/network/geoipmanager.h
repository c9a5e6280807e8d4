#pragma once

#include <functional>
#include <memory>

#include <QDateTime>
#include <QObject>
#include <QString>

class QHostAddress;
class GeoIPDatabase;

namespace Net
{
    struct DownloadResult;

    // Tells which country an address belongs to, from a country database kept
    // in the profile and fetched anew when it is missing or from an earlier
    // month. Answers only while peer-country resolution is on. Main thread only.
    class GeoIPManager final : public QObject
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(GeoIPManager)

    public:
        static void initInstance();
        static void freeInstance();
        static GeoIPManager *instance();

        // The ISO 3166-1 alpha-2 code as the database holds it; empty when
        // resolution is off, no database is loaded or the address is unknown.
        QString lookup(const QHostAddress &hostAddr) const;

        // The English (translated) name of an upper-case ISO code; "N/A" otherwise.
        static QString countryName(const QString &countryISOCode);

        // Tests only: the download location (with %1 for the month) and the
        // clock; empty arguments restore the real ones.
        static void overrideForTesting(const QString &urlTemplate, std::function<QDateTime ()> currentDateTime);

    private slots:
        void configure();
        void downloadFinished(const Net::DownloadResult &result);

    private:
        GeoIPManager();
        ~GeoIPManager() override;

        void loadStoredDatabase();
        void updateDatabaseIfOutdated();
        void requestDatabaseDownload();

        static GeoIPManager *m_instance;

        bool m_enabled = false;
        std::unique_ptr<GeoIPDatabase> m_database;
    };
}
