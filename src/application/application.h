#pragma once

#include <atomic>

#include <QCoreApplication>
#include <QList>
#include <QPointer>
#include <QTranslator>

#include "core/iapplication.h"
#include "core/path.h"
#include "core/poweraction.h"
#include "settings/settingvalue.h"
#include "commandlineparameters.h"

class ApplicationInstanceManager;
class FileLogger;

namespace BitTorrent
{
    class Torrent;
    class TorrentCreationManager;
}

using BaseIApplication = IApplication;

// The one application object of the process. It fixes the order in which the
// program's components are created at start-up and destroyed at the end.
class Application final : public QCoreApplication, public BaseIApplication
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Application)

public:
    Application(int &argc, char **argv);
    ~Application() override;

    int exec();

    // Throws RuntimeError when the single-instance lock could be neither
    // taken nor found held by another process.
    bool isRunning();
    // On failure, errorString (when given) says why.
    bool callMainInstance(QString *errorString = nullptr);
    const CommandLineParameters &commandLineArgs() const;

    QString instanceName() const override;
    void setInstanceName(const QString &name) override;

    bool isFileLoggerEnabled() const override;
    void setFileLoggerEnabled(bool value) override;
    Path fileLoggerPath() const override;
    void setFileLoggerPath(const Path &path) override;
    bool isFileLoggerBackup() const override;
    void setFileLoggerBackup(bool value) override;
    bool isFileLoggerDeleteOld() const override;
    void setFileLoggerDeleteOld(bool value) override;
    int fileLoggerMaxSize() const override;
    void setFileLoggerMaxSize(int bytes) override;
    int fileLoggerAge() const override;
    void setFileLoggerAge(int value) override;
    int fileLoggerAgeType() const override;
    void setFileLoggerAgeType(int value) override;

    int memoryWorkingSetLimit() const override;
    void setMemoryWorkingSetLimit(int size) override;
    void applyMemoryWorkingSetLimit() const;

    AddTorrentManager *addTorrentManager() const override;
    BitTorrent::TorrentCreationManager *torrentCreationManager() const override;
    WebUI *webUI() const override;

    void sendTestEmail() override;

private slots:
    void processMessage(const QString &message);
    void torrentAdded(BitTorrent::Torrent *torrent) const;
    void torrentFinished(BitTorrent::Torrent *torrent);
    void allTorrentsFinished();
    void cleanup();

private:
    void sessionRestored();
    void processParams(const CommandLineParameters &params);
    void initializeTranslation();
    void createFileLogger();
    // Starts the program detached and logs the run or its failure.
    void runExternalProgram(const QString &program, const BitTorrent::Torrent *torrent) const;
    void sendNotificationEmail(const BitTorrent::Torrent *torrent);
    void handOverMail(const QString &subject, const QString &body);

    ApplicationInstanceManager *m_instanceManager = nullptr;
    std::atomic_bool m_cleanupStarted = false;
    bool m_paramsProcessingAllowed = false;
    PowerAction m_powerAction = PowerAction::None;
    CommandLineParameters m_commandLineArgs;
    QPointer<FileLogger> m_fileLogger;
    QTranslator m_qtTranslator;
    QTranslator m_translator;
    // Torrent sources that arrived before the session was ready, in order.
    QList<CommandLineParameters> m_paramsQueue;

    SettingValue<QString> m_storeInstanceName;
    SettingValue<bool> m_storeFileLoggerEnabled;
    SettingValue<bool> m_storeFileLoggerBackup;
    SettingValue<bool> m_storeFileLoggerDeleteOld;
    SettingValue<int> m_storeFileLoggerMaxSize;
    SettingValue<int> m_storeFileLoggerAge;
    SettingValue<int> m_storeFileLoggerAgeType;
    SettingValue<Path> m_storeFileLoggerPath;
    SettingValue<int> m_storeMemoryWorkingSetLimit;

    AddTorrentManager *m_addTorrentManager = nullptr;
    // One for the process, whatever becomes of the web interface.
    BitTorrent::TorrentCreationManager *m_torrentCreationManager = nullptr;
    WebUI *m_webUI = nullptr;
};
