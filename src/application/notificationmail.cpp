/*
 * Builds the subject and body of notification mails as plain translated text; sending them is left
 * to the caller.
 */
#include "notificationmail.h"

#include <QCoreApplication>

#include "core/misc.h"
#include "core/path.h"
#include "torrent/torrent.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    // The texts belong to the application object's translations.
    QString translated(const char *text, const char *disambiguation = nullptr)
    {
        // The disambiguation is part of the lookup key for a translation, so changing it detaches
        // existing translations just as changing the text does.
        return QCoreApplication::translate("Application", text, disambiguation);
    }
}

// The torrent is dereferenced without a check, so it must not be null.
NotificationMail finishedTorrentMail(const BitTorrent::Torrent *torrent)
{
    const QString subject = translated("Torrent \"%1\" has finished downloading").arg(torrent->name());
    // Under a minute reads "< 1m"; there is no upper cap.
    const QString duration = Utils::Misc::userFriendlyDuration(torrent->activeTime());
    // Each line fills its own placeholder before the lines are joined; a torrent name that
    // contains "%1" therefore cannot swallow the value of a later line.
    const QString body = translated("Torrent name: %1").arg(torrent->name()) + u'\n'
        + translated("Torrent size: %1").arg(Utils::Misc::friendlyUnit(torrent->wantedSize())) + u'\n'
        + translated("Save path: %1").arg(torrent->savePath().toString()) + u"\n\n"_s
        + translated("The torrent was downloaded in %1.", "The torrent was downloaded in 1 hour and 20 seconds").arg(duration) + u"\n\n\n"_s
        + translated("Thank you for using Zendrix.") + u'\n';
    return {subject, body};
}

NotificationMail testMail()
{
    return {translated("Test email"), (translated("This is a test email.") + u'\n' + translated("Thank you for using Zendrix.") + u'\n')};
}
