/*
 * Builds a table of preference keys: an entry joins an API name with a function that reads the
 * current value as JSON and one that applies a value from a request. Helpers such as boolKey make
 * the plain entries from a getter and a setter; those that convert a value or work on several
 * folders are written out by hand. behaviourKeys joins four groups in the order they are applied,
 * and three of them also take in rows from sessionRowKeys. The hand-written entries capture plain
 * pointers to the application, the session and the preferences, so these objects must outlive the
 * table.
 */
#include "behaviourkeys.h"

#include <algorithm>
#include <limits>

#include <QCoreApplication>
#include <QJsonObject>
#include <QTranslator>

#include "core/exceptions.h"
#include "core/iapplication.h"
#include "intake/torrentfileguard.h"
#include "intake/torrentfileswatcher.h"
#include "session/session.h"
#include "sessionrowkeys.h"
#include "settings/preferences.h"

using namespace Qt::Literals::StringLiterals;
using namespace PreferenceKeyBuilder;
using namespace PreferenceKeyGroups;

namespace
{
    // Switches the language of the running program and then stores it. The second parameter, the
    // whole request, is part of the writer's signature and is not needed here.
    void applyLocale(const QVariant &value, const QVariantMap &)
    {
        // The stored locale doubles as the record of what is installed: sending the same locale
        // again stops at the comparison, so repeated saves of an unchanged form do not pile up
        // translators.
        Preferences *const pref = Preferences::instance();
        const QString locale = value.toString();
        if (locale == pref->locale())
            return;

        // Texts translated from now on use the new language; a missing
        // translation leaves them as written.
        auto *translator = new QTranslator(QCoreApplication::instance());
        // The result is dropped on purpose, since a failed load is no reason to refuse the
        // setting. The application object is the translator's parent and frees it; Qt searches the
        // translator installed last first, so this one takes precedence over those installed
        // before it.
        static_cast<void>(translator->load(u":/lang/zendrix_"_s + locale));
        QCoreApplication::installTranslator(translator);

        // Stored last, after the comparison above has used the old value.
        pref->setLocale(locale);
    }

    // Only where torrents are saved travels here: 0 for the folder itself, 1
    // for the default save path, or the path.
    QJsonValue readScanDirs()
    {
        // Stays an empty object when there is no watcher, so the key is still answered with the
        // same JSON type.
        QJsonObject result;
        const TorrentFilesWatcher *const watcher = TorrentFilesWatcher::instance();
        if (!watcher)
            return result;

        // The loop walks this local value, not a container inside the watcher.
        const QHash<Path, TorrentFilesWatcher::WatchedFolderOptions> folders = watcher->folders();
        for (auto it = folders.cbegin(); it != folders.cend(); ++it)
        {
            const Path &folder = it.key();
            const Path &savePath = it.value().addTorrentParams.savePath;
            // The empty path is tested first because it stands for the default save path. For
            // example, a folder "/in" without a save path is sent as 1, with the save path "/in"
            // as 0, and with "/data" as the text "/data".
            if (savePath.isEmpty())
                result.insert(folder.toString(), 1);
            else if (savePath == folder)
                result.insert(folder.toString(), 0);
            else
                result.insert(folder.toString(), savePath.toString());
        }
        return result;
    }

    // The request names every watched folder: those it leaves out stop being
    // watched. A folder's other options are kept.
    void applyScanDirs(const QVariant &value, const QVariantMap &)
    {
        TorrentFilesWatcher *const watcher = TorrentFilesWatcher::instance();
        if (!watcher)
            return;

        // A value that is no map converts to an empty one. The loop below then keeps nothing, and
        // the last loop stops watching each folder that was there before.
        const QVariantMap request = value.toMap();
        // Taken before the first change, so that the removal at the end compares the request with
        // the folders as they were when it came in.
        const QHash<Path, TorrentFilesWatcher::WatchedFolderOptions> oldFolders = watcher->folders();
        QList<Path> keptFolders;
        for (auto it = request.cbegin(); it != request.cend(); ++it)
        {
            try
            {
                const Path folder {it.key()};
                // A folder that is already watched brings its present options along; an unknown
                // one starts from default-constructed options.
                TorrentFilesWatcher::WatchedFolderOptions options = watcher->folders().value(folder);
                bool isNumber = false;
                // The conversion tells the two forms apart: the number 0 and the text "0" both
                // count as numbers, while a text such as "/data" fails to convert and is taken as
                // a path.
                const int number = it.value().toInt(&isNumber);
                if (!isNumber)
                {
                    options.addTorrentParams.savePath = Path(it.value().toString());
                    options.addTorrentParams.useAutoTMM = false;
                }
                else if (number == 0)
                {
                    options.addTorrentParams.savePath = folder;
                    options.addTorrentParams.useAutoTMM = false;
                }

                // This call may throw, so the folder is noted as kept only after it has returned.
                // A refused folder is therefore missing from keptFolders.
                watcher->setWatchedFolder(folder, options);
                keptFolders.append(folder);
            }
            catch (const Exception &)
            {
                // A folder the service refuses (an empty or relative path) is
                // left out; the others still apply.
            }
        }

        // With "/a" and "/b" watched before and a request naming "/b" and "/c", the loop above
        // sets "/b" and "/c", and this one removes "/a". Running it after the additions means that
        // a folder named again is not dropped and watched anew.
        for (auto it = oldFolders.cbegin(); it != oldFolders.cend(); ++it)
        {
            if (!keptFolders.contains(it.key()))
                watcher->removeWatchedFolder(it.key());
        }
    }

    // Joins keys from three owners: the preferences, the application for the log file, and the
    // session through its General rows, which come last in this group.
    PreferenceKeys generalKeys(IApplication *app, BitTorrent::Session *session, Preferences *pref)
    {
        return PreferenceKeys {
            {u"locale"_s, [pref] { return QJsonValue(pref->locale()); }, applyLocale},
            boolKey(u"status_bar_external_ip"_s, pref
                , &Preferences::isStatusbarExternalIPDisplayed, &Preferences::setStatusbarExternalIPDisplayed),
            boolKey(u"confirm_torrent_deletion"_s, pref
                , &Preferences::confirmTorrentDeletion, &Preferences::setConfirmTorrentDeletion),
            boolKey(u"file_log_enabled"_s, app, &IApplication::isFileLoggerEnabled, &IApplication::setFileLoggerEnabled),
            pathKey(u"file_log_path"_s, app, &IApplication::fileLoggerPath, &IApplication::setFileLoggerPath),
            boolKey(u"file_log_backup_enabled"_s, app, &IApplication::isFileLoggerBackup, &IApplication::setFileLoggerBackup),
            // KiB on the API, bytes in the application.
            {u"file_log_max_size"_s, [app] { return QJsonValue(app->fileLoggerMaxSize() / 1024); }
                , [app](const QVariant &value, const QVariantMap &)
                {
                    // Computed wide: a large KiB count must not overflow on its
                    // way to the owner, which clamps it anyway.
                    const qint64 bytes = static_cast<qint64>(SettingRange::saturatedInt(value)) * 1024;
                    // The clamp comes before the narrowing cast. A request of 65 gives 66560 bytes
                    // and passes unchanged; 3000000 gives 3072000000, more than an int holds, and
                    // becomes the largest int. Reading divides by 1024 and drops the remainder, so
                    // a size that is no whole number of KiB is shown rounded down.
                    app->setFileLoggerMaxSize(static_cast<int>(std::clamp<qint64>(bytes
                        , std::numeric_limits<int>::min(), std::numeric_limits<int>::max())));
                }},
            boolKey(u"file_log_delete_old"_s, app, &IApplication::isFileLoggerDeleteOld, &IApplication::setFileLoggerDeleteOld),
            intKey(u"file_log_age"_s, app, &IApplication::fileLoggerAge, &IApplication::setFileLoggerAge),
            intKey(u"file_log_age_type"_s, app, &IApplication::fileLoggerAgeType, &IApplication::setFileLoggerAgeType),
            boolKey(u"delete_torrent_content_files"_s, pref
                , &Preferences::deleteTorrentFilesAsDefault, &Preferences::setDeleteTorrentFilesAsDefault),
        }
        + sessionRowKeys(session, PreferenceSection::General);
    }

    // The layout and the stop condition travel as enum names, with Original and None passed along
    // as fallbacks, while auto_delete_mode travels as the number of its enum value.
    PreferenceKeys addingKeys(BitTorrent::Session *session)
    {
        using BitTorrent::Session;
        return PreferenceKeys {
            enumNameKey(u"torrent_content_layout"_s, session, &Session::torrentContentLayout
                , &Session::setTorrentContentLayout, BitTorrent::TorrentContentLayout::Original),
            enumNameKey(u"torrent_stop_condition"_s, session, &Session::torrentStopCondition
                , &Session::setTorrentStopCondition, BitTorrent::Torrent::StopCondition::None),
            {u"auto_delete_mode"_s, [] { return QJsonValue(static_cast<int>(TorrentFileGuard::autoDeleteMode())); }
                , [](const QVariant &value, const QVariantMap &)
                {
                    // The mode belongs to TorrentFileGuard and is reached through static
                    // functions, so this entry captures neither the session nor the preferences.
                    TorrentFileGuard::setAutoDeleteMode(static_cast<TorrentFileGuard::AutoDeleteMode>(
                        SettingRange::saturatedInt(value)));
                }},
        }
        + sessionRowKeys(session, PreferenceSection::Adding);
    }

    // The session rows stand first here, unlike in the two groups before, so they are applied
    // ahead of the watched folders and the excluded names.
    PreferenceKeys savingKeys(BitTorrent::Session *session)
    {
        using BitTorrent::Session;
        return sessionRowKeys(session, PreferenceSection::Saving) + PreferenceKeys {
            {u"scan_dirs"_s, readScanDirs, applyScanDirs},
            {u"excluded_file_names"_s, [session] { return QJsonValue(session->excludedFileNames().join(u'\n')); }
                , [session](const QVariant &value, const QVariantMap &)
                {
                    // The names travel as one text with a name on each line. Splitting keeps empty
                    // lines, so "a\n\nb" reaches the session as three entries, the middle one
                    // empty.
                    session->setExcludedFileNames(value.toString().split(u'\n'));
                }},
        };
    }

    PreferenceKeys notificationKeys(Preferences *pref)
    {
        // Two things are easy to mix up in this list. The password entry is given a setter and no
        // getter, so it has no means of reading the stored secret. And "autorun_enabled" with
        // "autorun_program" belong to finished torrents, while the program for added torrents has
        // keys that say so.
        return {
            boolKey(u"mail_notification_enabled"_s, pref
                , &Preferences::isMailNotificationEnabled, &Preferences::setMailNotificationEnabled),
            textKey(u"mail_notification_sender"_s, pref
                , &Preferences::mailNotificationSender, &Preferences::setMailNotificationSender),
            textKey(u"mail_notification_email"_s, pref
                , &Preferences::mailNotificationEmail, &Preferences::setMailNotificationEmail),
            textKey(u"mail_notification_smtp"_s, pref
                , &Preferences::mailNotificationSMTPServer, &Preferences::setMailNotificationSMTPServer),
            boolKey(u"mail_notification_ssl_enabled"_s, pref
                , &Preferences::mailNotificationSMTPSSL, &Preferences::setMailNotificationSMTPSSL),
            boolKey(u"mail_notification_auth_enabled"_s, pref
                , &Preferences::mailNotificationSMTPAuth, &Preferences::setMailNotificationSMTPAuth),
            textKey(u"mail_notification_username"_s, pref
                , &Preferences::mailNotificationSMTPUsername, &Preferences::setMailNotificationSMTPUsername),
            secretKey(u"mail_notification_password"_s, pref, &Preferences::setMailNotificationSMTPPassword),
            boolKey(u"autorun_on_torrent_added_enabled"_s, pref
                , &Preferences::isAutoRunOnTorrentAddedEnabled, &Preferences::setAutoRunOnTorrentAddedEnabled),
            textKey(u"autorun_on_torrent_added_program"_s, pref
                , &Preferences::autoRunOnTorrentAddedProgram, &Preferences::setAutoRunOnTorrentAddedProgram),
            boolKey(u"autorun_enabled"_s, pref
                , &Preferences::isAutoRunOnTorrentFinishedEnabled, &Preferences::setAutoRunOnTorrentFinishedEnabled),
            textKey(u"autorun_program"_s, pref
                , &Preferences::autoRunOnTorrentFinishedProgram, &Preferences::setAutoRunOnTorrentFinishedProgram),
        };
    }
}

PreferenceKeys PreferenceKeyGroups::behaviourKeys(IApplication *app)
{
    // The instances are looked up when the table is built and captured by its entries, so they
    // must exist before this call.
    BitTorrent::Session *const session = BitTorrent::Session::instance();
    Preferences *const pref = Preferences::instance();
    // The sum fixes the order of application across the groups; moving a group changes what is
    // already set when its writers run.
    return generalKeys(app, session, pref) + addingKeys(session) + savingKeys(session) + notificationKeys(pref);
}
