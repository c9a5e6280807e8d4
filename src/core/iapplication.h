#pragma once

#include <QString>

class AddTorrentManager;
class Path;
class WebUI;

namespace BitTorrent
{
    class TorrentCreationManager;
}

// What the components see of the application object: its own settings (the
// instance name, the log file and the memory limit), the components it owns
// and the test mail.
class IApplication
{
public:
    virtual ~IApplication() = default;

    virtual QString instanceName() const = 0;
    virtual void setInstanceName(const QString &name) = 0;

    virtual bool isFileLoggerEnabled() const = 0;
    virtual void setFileLoggerEnabled(bool value) = 0;
    virtual Path fileLoggerPath() const = 0;
    virtual void setFileLoggerPath(const Path &path) = 0;
    virtual bool isFileLoggerBackup() const = 0;
    virtual void setFileLoggerBackup(bool value) = 0;
    virtual bool isFileLoggerDeleteOld() const = 0;
    virtual void setFileLoggerDeleteOld(bool value) = 0;
    virtual int fileLoggerMaxSize() const = 0;
    virtual void setFileLoggerMaxSize(int bytes) = 0;
    virtual int fileLoggerAge() const = 0;
    virtual void setFileLoggerAge(int value) = 0;
    virtual int fileLoggerAgeType() const = 0;
    virtual void setFileLoggerAgeType(int value) = 0;

    virtual int memoryWorkingSetLimit() const = 0;
    virtual void setMemoryWorkingSetLimit(int size) = 0;

    virtual AddTorrentManager *addTorrentManager() const = 0;
    virtual BitTorrent::TorrentCreationManager *torrentCreationManager() const = 0;
    virtual WebUI *webUI() const = 0;

    // Sends the test mail while mail notification is on; delivery failures
    // go to the log.
    virtual void sendTestEmail() = 0;
};
