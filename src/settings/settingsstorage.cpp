/*
 * Keeps the settings in memory and writes them to disk later, all together. Readers and writers
 * work on m_data under m_lock; a change sets m_dirty and starts a timer that ends in save().
 * Saving writes a complete "_new" file and then puts it in the main file's place, so that a swap
 * cut short can be finished at the next start. The Profile instance must be set up before this
 * object and freed after it, because loading and saving both go through it.
 */
#include "settingsstorage.h"

#include <memory>

#include <QFile>
#include <QSettings>
#include <QThread>

#include "core/fs.h"
#include "core/logger.h"
#include "profile.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    const QString NEW_FILE_SUFFIX = u"_new"_s;

    // The settings file itself, from the path of its "_new" twin.
    Path finalPathOf(const Path &newPath)
    {
        QString text = newPath.data();
        // The last match is the one in the file name, so a folder that contains "_new" is left
        // alone: "/a_new/Zendrix_new.conf" becomes "/a_new/Zendrix.conf".
        const qsizetype index = text.lastIndexOf(NEW_FILE_SUFFIX, -1, Qt::CaseInsensitive);
        if (index >= 0)
            text.remove(index, NEW_FILE_SUFFIX.size());
        return Path(text);
    }

    // The file holds passwords and cookies: only its owner may read it. It is
    // made (or tightened) before any data is written to it.
    void makePrivateFile(const Path &path)
    {
        const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        QFile file {path.data()};
        // The permissions given to open() count only for a file it creates, so an existing file
        // needs setPermissions().
        if (file.exists())
            file.setPermissions(ownerOnly);
        else if (file.open(QIODevice::WriteOnly, ownerOnly))
            file.close();
    }
}

SettingsStorage *SettingsStorage::m_instance = nullptr;

SettingsStorage::SettingsStorage()
    : m_name {u"Zendrix"_s}
{
    // Loading fills m_data directly and does not touch m_dirty, so reading alone causes no write.
    readNativeSettings();

    m_timer.setSingleShot(true);
    m_timer.setInterval(5000);
    connect(&m_timer, &QTimer::timeout, this, &SettingsStorage::save);
}

SettingsStorage::~SettingsStorage()
{
    // Writes changes whose timer has not run out yet.
    save();
}

void SettingsStorage::initInstance()
{
    if (!m_instance)
        m_instance = new SettingsStorage;
}

void SettingsStorage::freeInstance()
{
    delete m_instance;
    m_instance = nullptr;
}

SettingsStorage *SettingsStorage::instance()
{
    return m_instance;
}

// Returns true only when a file was written; false means either that nothing had changed or that
// writing failed.
bool SettingsStorage::save()
{
    QString error;
    {
        // Held during the whole write: a change made between writing the file and clearing m_dirty
        // would otherwise never be saved.
        const QWriteLocker locker {&m_lock};
        if (!m_dirty)
            return false;

        const nonstd::expected<void, QString> result = writeNativeSettings();
        if (result)
        {
            m_dirty = false;
            return true;
        }
        error = result.error();
    }

    // Logged after the lock is released. An empty text means that only the final rename failed.
    if (!error.isEmpty())
        LogMsg(error, Log::Critical);
    // m_dirty is still set here, so the next timeout tries again.
    armSaveTimer();
    return false;
}

QVariant SettingsStorage::loadValueImpl(const QString &key, const QVariant &defaultValue) const
{
    const QReadLocker locker {&m_lock};
    return m_data.value(key, defaultValue);
}

void SettingsStorage::storeValueImpl(const QString &key, const QVariant &value)
{
    {
        const QWriteLocker locker {&m_lock};
        // An unknown key is added with an invalid QVariant, so a first valid value counts as a
        // change.
        QVariant &current = m_data[key];
        if (current == value)
            return;

        current = value;
        m_dirty = true;
    }
    armSaveTimer();
}

bool SettingsStorage::hasKey(const QString &key) const
{
    const QReadLocker locker {&m_lock};
    return m_data.contains(key);
}

void SettingsStorage::removeValue(const QString &key)
{
    {
        const QWriteLocker locker {&m_lock};
        if (!m_data.remove(key))
            return;

        m_dirty = true;
    }
    armSaveTimer();
}

bool SettingsStorage::isEmpty() const
{
    const QReadLocker locker {&m_lock};
    return m_data.isEmpty();
}

// Starting a running timer begins its wait again: changes at 0 and 3 seconds are written together
// at about 8 seconds.
void SettingsStorage::armSaveTimer()
{
    // The timer belongs to the thread that made the store; changes from other
    // threads ask that thread to (re)start it.
    if (QThread::currentThread() == m_timer.thread())
        m_timer.start();
    else
        QMetaObject::invokeMethod(&m_timer, qOverload<>(&QTimer::start), Qt::QueuedConnection);
}

void SettingsStorage::readNativeSettings()
{
    Path fallbackPath;
    {
        // A "_new" file that holds keys is what an interrupted write left behind:
        // it is newer than the main file.
        const std::unique_ptr<QSettings> fallback = Profile::instance()->applicationSettings(m_name + NEW_FILE_SUFFIX);
        const QStringList keys = fallback->allKeys();
        // The keys decide, not the file's existence: a missing or empty "_new" file gives none,
        // and the main file is read.
        if (!keys.isEmpty())
        {
            for (const QString &key : keys)
                m_data.insert(key, fallback->value(key));
            fallbackPath = Path(fallback->fileName());
        }
    }

    if (fallbackPath.isEmpty())
    {
        const std::unique_ptr<QSettings> settings = Profile::instance()->applicationSettings(m_name);
        const QStringList keys = settings->allKeys();
        for (const QString &key : keys)
            m_data.insert(key, settings->value(key));
        return;
    }

    LogMsg(tr("Detected unclean program exit. Using fallback file to restore settings: %1")
            .arg(fallbackPath.toString()), Log::Warning);

    // The values are already in memory. The swap makes the fallback the main file, so the next
    // start does not take this path again.
    const Path finalPath = finalPathOf(fallbackPath);
    Utils::Fs::removeFile(finalPath);
    Utils::Fs::renameFile(fallbackPath, finalPath);
}

// Walks m_data without locking, so the caller must hold m_lock, as save() does.
nonstd::expected<void, QString> SettingsStorage::writeNativeSettings() const
{
    std::unique_ptr<QSettings> settings = Profile::instance()->applicationSettings(m_name + NEW_FILE_SUFFIX);
    const Path newPath {settings->fileName()};
    makePrivateFile(newPath);

    // A leftover "_new" file must not bring back keys that were removed since.
    settings->clear();
    for (auto it = m_data.cbegin(); it != m_data.cend(); ++it)
        settings->setValue(it.key(), it.value());

    // setValue() may only change QSettings' own memory; sync() forces the write, so that status()
    // reports its result.
    settings->sync();
    const QSettings::Status status = settings->status();
    // Ends the QSettings object before its file is removed or renamed.
    settings.reset();

    QString error;
    switch (status)
    {
    case QSettings::NoError:
        break;
    case QSettings::AccessError:
        error = tr("An access error occurred while trying to write the configuration file.");
        break;
    case QSettings::FormatError:
        error = tr("A format error occurred while trying to write the configuration file.");
        break;
    default:
        error = tr("An unknown error occurred while trying to write the configuration file.");
        break;
    }
    if (!error.isEmpty())
    {
        // A failed file must not pass for a newer one at the next start. The main file has not
        // been touched yet.
        Utils::Fs::removeFile(newPath);
        return nonstd::make_unexpected(error);
    }

    const Path finalPath = finalPathOf(newPath);
    // Until the rename succeeds only the "_new" file exists, so it must be complete by now.
    Utils::Fs::removeFile(finalPath);
    // A failed rename leaves a complete "_new" file, which the next start takes up.
    if (!Utils::Fs::renameFile(newPath, finalPath))
        return nonstd::make_unexpected(QString());
    return {};
}
