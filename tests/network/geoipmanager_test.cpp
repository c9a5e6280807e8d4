/*
 * Runs Net::GeoIPManager against a local HTTP server and a settable clock, and checks when it asks
 * for a country database, which downloads it accepts and what it answers afterwards. The fixture
 * tests put a generated database on disk, on the server or both, start the manager, and read the
 * outcome from lookups, log messages, the stored file and the requests the server recorded. The
 * address and clock are overridden before initInstance(), because the month check and the first
 * request follow from the start itself. The last test calls the static country name function and
 * needs no manager instance.
 */
#include <functional>

#include <QDir>
#include <QFile>
#include <QHostAddress>

#include <gtest/gtest.h>

#include "core/gzip.h"
#include "network/geoipdatabase.h"
#include "network/geoipmanager.h"
#include "networktest.h"
#include "settings/preferences.h"
#include "settings/profile.h"
#include "support/logmessages.h"
#include "support/mmdbwriter.h"
#include "support/testhttpserver.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    // The strings passed in end in Z, so they are read as UTC. Without that suffix Qt would take
    // them as local time, and cases near a month boundary would depend on the machine's time zone.
    QDateTime utc(const QString &iso)
    {
        return QDateTime::fromString(iso, Qt::ISODate).toUTC();
    }

    QByteArray database(const QString &builtAt, const QString &code = u"DE"_s)
    {
        MmdbWriter writer;
        writer.setBuildEpoch(static_cast<quint64>(utc(builtAt).toSecsSinceEpoch()));
        writer.insertCountry(u"1.2.3.0/24"_s, code);
        return writer.build();
    }

    // LOADED and LOAD_FAILED stop where the variable part begins; tests append the build time or
    // the reason, or match the prefix alone.
    const QString LOADED = u"IP geolocation database loaded. Type: DBIP-Country-Lite. Build time: "_s;
    const QString SAVED = u"Successfully updated IP geolocation database."_s;
    const QString LOAD_FAILED = u"Couldn't load IP geolocation database. Reason: "_s;

    class GeoIPManagerTest : public NetworkTest
    {
    protected:
        // The services come up first, and the override is in place before a test creates the
        // manager. The clock lambda reads m_now at each call, so a test can still change the time
        // after SetUp(). The %1 is left in the address for the manager to fill with the month.
        void SetUp() override
        {
            NetworkTest::SetUp();
            m_server.route("/barrier", TestHttpServer::text("ok"));
            Net::GeoIPManager::overrideForTesting(m_server.url(u"/free/dbip-country-lite-%1.mmdb.gz"_s)
                    , [this] { return m_now; });
        }

        // The manager goes first, while the services and the clock it was given are still there.
        // The override has to be cleared as well, since its lambda captures this fixture and would
        // dangle in the next test.
        void TearDown() override
        {
            Net::GeoIPManager::freeInstance();
            Net::GeoIPManager::overrideForTesting({}, {});
            NetworkTest::TearDown();
        }

        static QString storedPath()
        {
            return (specialFolderLocation(SpecialFolder::Data) / Path(u"GeoDB/dbip-country-lite.mmdb"_s)).data();
        }

        // A fresh profile has no such folder, hence the mkpath(). Opening for writing truncates,
        // so a second call replaces the earlier database. A failed ASSERT_TRUE leaves only this
        // helper, not the calling test.
        static void store(const QByteArray &data)
        {
            QDir().mkpath(QFileInfo(storedPath()).path());
            QFile file {storedPath()};
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(data);
        }

        void serve(const QString &month, const QByteArray &body)
        {
            m_server.route(path(month), TestHttpServer::text(body));
        }

        // Must agree with the address pattern given in SetUp(): "2026-06" becomes
        // "/free/dbip-country-lite-2026-06.mmdb.gz".
        static QByteArray path(const QString &month)
        {
            return u"/free/dbip-country-lite-%1.mmdb.gz"_s.arg(month).toLatin1();
        }

        // Requests made so far have reached the server once a later one has been answered.
        QList<TestHttpServer::Request> requestsFor(const QString &month)
        {
            // This wait is what makes an expected count of zero meaningful; without it the check
            // would also pass while a request was still on its way.
            fetch(Net::DownloadRequest(m_server.url(u"/barrier"_s)));
            return m_server.requestsTo(path(month));
        }

        static QString lookup(const char *address)
        {
            return Net::GeoIPManager::instance()->lookup(QHostAddress(QString::fromLatin1(address)));
        }

        // Callers look up an address straight after this, so the manager is expected to have
        // reacted by the time apply() returns.
        static void setResolve(const bool resolve)
        {
            Preferences::instance()->setResolvePeerCountries(resolve);
            Preferences::instance()->apply();
        }

        TestHttpServer m_server;
        // Unless a test sets another time, the month asked for is therefore 2026-06.
        QDateTime m_now = utc(u"2026-06-20T10:00:00Z"_s);
    };
}

TEST_F(GeoIPManagerTest, FirstStartDownloadsSavesAndLoadsTheDatabase)
{
    // Even on the first of the month: without a database any copy helps.
    m_now = utc(u"2026-06-01T00:30:00Z"_s);
    const QByteArray db = database(u"2026-06-01T00:00:00Z"_s);
    serve(u"2026-06"_s, Utils::Gzip::compress(db));

    // The missing file is reported before initInstance() returns. The single warning and the empty
    // answer are checked here, ahead of the wait that lets the download finish.
    Net::GeoIPManager::initInstance();
    const QStringList warnings = TestUtils::logMessagesOfType(Log::Warning);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].startsWith(LOAD_FAILED + u"No such file or directory"_s)) << warnings[0].toStdString();
    EXPECT_EQ(lookup("1.2.3.4"), QString());

    ASSERT_TRUE(TestUtils::waitForLog(SAVED));
    // The file holds the inflated database, not the gzip body that was served.
    EXPECT_EQ(TestUtils::readAll(storedPath()), db);
    EXPECT_EQ(lookup("1.2.3.4"), u"DE"_s);
    const QStringList loaded = TestUtils::logMessagesContaining(LOADED);
    ASSERT_EQ(loaded.size(), 1);
    // fromSecsSinceEpoch() gives local time, so the expected text follows the time zone of the
    // machine just as the logged one does.
    EXPECT_EQ(loaded[0], LOADED + QDateTime::fromSecsSinceEpoch(utc(u"2026-06-01T00:00:00Z"_s).toSecsSinceEpoch()).toString() + u'.');

    // The next start finds this month's copy and asks for nothing.
    Net::GeoIPManager::freeInstance();
    Net::GeoIPManager::initInstance();
    EXPECT_EQ(lookup("1.2.3.4"), u"DE"_s);
    // The one request is that of the first start; a repeated download would make it two.
    EXPECT_EQ(requestsFor(u"2026-06"_s).size(), 1);
}

namespace
{
    // One stored build time and one current time, with the month that must be requested as a
    // result.
    struct MonthCase
    {
        const char *name;
        QString builtAt;
        QString now;
        QString requestedMonth;  // empty: no download
    };

    class GeoIPManagerMonth : public GeoIPManagerTest, public ::testing::WithParamInterface<MonthCase> {};
}

TEST_P(GeoIPManagerMonth, FetchesTheNewMonthOnlyWhenOutdated)
{
    const MonthCase &c = GetParam();
    store(database(c.builtAt));
    m_now = utc(c.now);
    // The database is served in every case, so a missing request comes from the manager's decision
    // and not from a missing file.
    const QString month = m_now.toString(u"yyyy-MM"_s);
    serve(month, Utils::Gzip::compress(database(c.now)));

    Net::GeoIPManager::initInstance();
    EXPECT_EQ(lookup("1.2.3.4"), u"DE"_s);
    EXPECT_EQ(requestsFor(month).size(), c.requestedMonth.isEmpty() ? 0 : 1);
    // The count above was taken for the month of the clock, so this ties it to the month written
    // in the table.
    if (!c.requestedMonth.isEmpty())
    {
        EXPECT_EQ(month, c.requestedMonth);
    }
}

// A build of 10 May is kept on 1 June and replaced from 2 June on, which leaves a day for the new
// file to appear. The cases across a new year go from month 12 to 1 and from 11 to 3, where
// comparing month numbers for "greater" would miss the update. In the last case the build of
// January 2027 lies ahead of a clock in December 2026, and the month of the clock is still
// requested.
INSTANTIATE_TEST_SUITE_P(Cases, GeoIPManagerMonth, ::testing::Values(
    MonthCase {"FirstOfJuneKeepsMay", u"2026-05-10T12:00:00Z"_s, u"2026-06-01T12:00:00Z"_s, {}},
    MonthCase {"SecondOfJuneFetchesJune", u"2026-05-10T12:00:00Z"_s, u"2026-06-02T12:00:00Z"_s, u"2026-06"_s},
    MonthCase {"CurrentMonthIsKept", u"2026-06-03T12:00:00Z"_s, u"2026-06-20T12:00:00Z"_s, {}},
    MonthCase {"DecemberToJanuary", u"2025-12-10T12:00:00Z"_s, u"2026-01-05T12:00:00Z"_s, u"2026-01"_s},
    MonthCase {"NovemberToNextMarch", u"2025-11-10T12:00:00Z"_s, u"2026-03-03T12:00:00Z"_s, u"2026-03"_s},
    MonthCase {"ClockBehindTheBuild", u"2027-01-10T12:00:00Z"_s, u"2026-12-03T12:00:00Z"_s, u"2026-12"_s}
), [](const auto &info) { return std::string(info.param.name); });

namespace
{
    struct DownloadCase
    {
        const char *name;
        std::function<void (TestHttpServer &server, const QByteArray &path)> serve;
        QString message;  // empty: none at all
        // Read only when a message is expected; the silent cases just need some value here.
        Log::MsgType type;
    };

    class GeoIPManagerDownload : public GeoIPManagerTest, public ::testing::WithParamInterface<DownloadCase> {};

    TestHttpServer::Handler body(const QByteArray &data)
    {
        return TestHttpServer::text(data);
    }
}

TEST_P(GeoIPManagerDownload, AFailedUpdateKeepsTheWorkingDatabase)
{
    const QByteArray working = database(u"2026-05-10T12:00:00Z"_s);
    store(working);
    // The second of June with a build from May makes the manager ask for an update.
    m_now = utc(u"2026-06-02T12:00:00Z"_s);
    GetParam().serve(m_server, path(u"2026-06"_s));

    Net::GeoIPManager::initInstance();
    ASSERT_EQ(requestsFor(u"2026-06"_s).size(), 1);
    // The stored database has already logged LOADED once, so a second such message would mean that
    // the download was installed.
    if (GetParam().message.isEmpty())
    {
        // Give a wrongly accepted download the time to be installed.
        EXPECT_FALSE(TestUtils::waitForLog(LOADED, 2, std::chrono::milliseconds(500)));
        EXPECT_TRUE(TestUtils::logMessagesOfType(Log::Warning).isEmpty());
    }
    else
    {
        ASSERT_TRUE(TestUtils::waitForLog(GetParam().message));
        // The wait finds the text under any type; this also requires the right type and rules out
        // a repeat.
        EXPECT_EQ(TestUtils::logMessagesOfType(GetParam().type).filter(GetParam().message).size(), 1);
    }

    // The builds in the silent cases carry FR, so an accepted one would show here.
    EXPECT_EQ(lookup("1.2.3.4"), u"DE"_s);
    EXPECT_EQ(TestUtils::readAll(storedPath()), working);
    EXPECT_TRUE(TestUtils::logMessagesContaining(SAVED).isEmpty());
}

// NotFound registers no route and relies on the server's 404. NotGzip sends a valid database
// without compression, so only the missing gzip layer can make it fail.
INSTANTIATE_TEST_SUITE_P(Cases, GeoIPManagerDownload, ::testing::Values(
    DownloadCase {"NotFound", [](TestHttpServer &, const QByteArray &) {},
            u"Couldn't download IP geolocation database file. Reason: The remote content was not found at the server (404)"_s, Log::Warning},
    DownloadCase {"EmptyBody", [](TestHttpServer &s, const QByteArray &p) { s.route(p, body({})); },
            u"Could not decompress IP geolocation database file."_s, Log::Warning},
    DownloadCase {"NotGzip", [](TestHttpServer &s, const QByteArray &p) { s.route(p, body(database(u"2026-06-01T12:00:00Z"_s))); },
            u"Could not decompress IP geolocation database file."_s, Log::Warning},
    DownloadCase {"NotADatabase", [](TestHttpServer &s, const QByteArray &p) { s.route(p, body(Utils::Gzip::compress("no database"))); },
            LOAD_FAILED + u"Metadata error: 'binary_format_major_version' entry not found."_s, Log::Warning},
    DownloadCase {"InflatesPast64MiB", [](TestHttpServer &s, const QByteArray &p) {
            // One byte above the limit once inflated. Zeros compress very well, so the body on the
            // wire stays far below the limit and only the inflated size can cause the refusal.
            s.route(p, body(Utils::Gzip::compress(QByteArray(GeoIPDatabase::MAX_FILE_SIZE + 1, '\0')))); },
            LOAD_FAILED + u"Unsupported database file size."_s, Log::Warning},
    DownloadCase {"SameBuild", [](TestHttpServer &s, const QByteArray &p) {
            // The build time equals that of the stored database to the second, so the download
            // must be strictly newer to be taken.
            s.route(p, body(Utils::Gzip::compress(database(u"2026-05-10T12:00:00Z"_s, u"FR"_s)))); }, {}, Log::Normal},
    DownloadCase {"OlderBuild", [](TestHttpServer &s, const QByteArray &p) {
            s.route(p, body(Utils::Gzip::compress(database(u"2026-04-10T12:00:00Z"_s, u"FR"_s)))); }, {}, Log::Normal}
), [](const auto &info) { return std::string(info.param.name); });

TEST_F(GeoIPManagerTest, ANewerDownloadReplacesTheDatabaseAndItsFile)
{
    store(database(u"2026-05-10T12:00:00Z"_s));
    m_now = utc(u"2026-06-02T12:00:00Z"_s);
    // Built on 1 June, after the stored 10 May, which is what separates this from the SameBuild
    // and OlderBuild cases.
    const QByteArray newer = database(u"2026-06-01T12:00:00Z"_s, u"FR"_s);
    serve(u"2026-06"_s, Utils::Gzip::compress(newer));

    Net::GeoIPManager::initInstance();
    ASSERT_TRUE(TestUtils::waitForLog(SAVED));
    EXPECT_EQ(lookup("1.2.3.4"), u"FR"_s);
    EXPECT_EQ(TestUtils::readAll(storedPath()), newer);
}

TEST_F(GeoIPManagerTest, AFailedSaveKeepsTheNewDatabaseInUse)
{
    // A file where the folder should be.
    QDir().mkpath(specialFolderLocation(SpecialFolder::Data).data());
    // The path is that of the GeoDB folder itself. With a plain file of that name the folder can't
    // be created, so saving fails while downloading and parsing still work.
    QFile blocker {QFileInfo(storedPath()).path()};
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    serve(u"2026-06"_s, Utils::Gzip::compress(database(u"2026-06-01T12:00:00Z"_s)));

    Net::GeoIPManager::initInstance();
    ASSERT_TRUE(TestUtils::waitForLog(u"Couldn't save downloaded IP geolocation database file. Reason: "_s));
    // The answer comes from the database in memory, as nothing could be written to disk.
    EXPECT_EQ(lookup("1.2.3.4"), u"DE"_s);
}

TEST_F(GeoIPManagerTest, AnswersOnlyWhileResolutionIsOn)
{
    // Built in the month of the default clock, so this start requests nothing.
    store(database(u"2026-06-10T12:00:00Z"_s));
    Net::GeoIPManager::initInstance();
    ASSERT_EQ(lookup("1.2.3.4"), u"DE"_s);

    setResolve(false);
    EXPECT_EQ(lookup("1.2.3.4"), QString());

    // Switching on again reads the stored file anew and checks its month.
    store(database(u"2026-05-10T12:00:00Z"_s, u"FR"_s));
    serve(u"2026-06"_s, Utils::Gzip::compress(database(u"2026-06-11T12:00:00Z"_s, u"US"_s)));
    setResolve(true);
    // FR must be there before the download has had time to finish, which shows that it was read
    // from the stored file; US follows once the newer build is saved.
    EXPECT_EQ(lookup("1.2.3.4"), u"FR"_s);
    ASSERT_TRUE(TestUtils::waitForLog(SAVED));
    EXPECT_EQ(lookup("1.2.3.4"), u"US"_s);
}

TEST_F(GeoIPManagerTest, StartsOffWhenResolutionIsOff)
{
    // Set without apply(), because no manager exists yet; it has to find the preference when it
    // starts.
    Preferences::instance()->setResolvePeerCountries(false);
    store(database(u"2026-06-10T12:00:00Z"_s));

    Net::GeoIPManager::initInstance();
    EXPECT_EQ(lookup("1.2.3.4"), QString());
    EXPECT_TRUE(TestUtils::logMessagesContaining(LOADED).isEmpty());
    // No route is needed for this: the server also records requests it answers with 404, as the
    // NotFound case above shows.
    EXPECT_TRUE(requestsFor(u"2026-06"_s).isEmpty());
}

TEST(GeoIPManagerCountryName, GivesEnglishNamesForUpperCaseCodes)
{
    // Lower case, an empty code, and XK and EU, which ISO 3166-1 doesn't assign to a country, must
    // all give the fallback "N/A".
    const std::pair<QString, QString> cases[] = {
        {u"US"_s, u"United States"_s},
        {u"GB"_s, u"United Kingdom"_s},
        {u"TW"_s, u"Taiwan"_s},
        {u"VN"_s, u"Vietnam"_s},
        {u"CI"_s, u"Cote d'Ivoire"_s},
        {u"DE"_s, u"Germany"_s},
        {u"BS"_s, u"Bahamas"_s},
        {u"AE"_s, u"United Arab Emirates"_s},
        {u"us"_s, u"N/A"_s},
        {QString(), u"N/A"_s},
        {u"XK"_s, u"N/A"_s},
        {u"EU"_s, u"N/A"_s},
    };
    for (const auto &[code, name] : cases)
        EXPECT_EQ(Net::GeoIPManager::countryName(code), name) << code.toStdString();

    // Every ISO 3166-1 code has a plain-ASCII name of its own.
    int named = 0;
    // Tries all 26 * 26 = 676 pairs. With 249 assigned codes the other 427 must give "N/A", so a
    // missing or an extra entry in the table changes the count.
    for (char first = 'A'; first <= 'Z'; ++first)
    {
        for (char second = 'A'; second <= 'Z'; ++second)
        {
            const QString name = Net::GeoIPManager::countryName(QString(QLatin1Char(first)) + QLatin1Char(second));
            if (name == u"N/A")
                continue;
            ++named;
            for (const QChar c : name)
                EXPECT_LT(c.unicode(), 128) << name.toStdString();
        }
    }
    EXPECT_EQ(named, 249);
}
