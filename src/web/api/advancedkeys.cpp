/*
 * Builds the table of advanced preferences, in which a record pairs a JSON name with a lambda that
 * reads the value and another that applies it. advancedKeys() fetches the session and the
 * preferences object once, then joins a program, a disk and a network group; these mix records
 * written out here with rows from sessionRowKeys(). The lambdas written here touch a setting when
 * the caller runs them, not while the table is built. They hold plain pointers, so the table must
 * not outlive the objects behind them. Position in the list matters, because records are applied
 * from first to last.
 */
#include "advancedkeys.h"

#include <QHostAddress>
#include <QNetworkInterface>

#include "core/iapplication.h"
#include "session/session.h"
#include "sessionrowkeys.h"
#include "settings/preferences.h"

using namespace Qt::Literals::StringLiterals;
using namespace PreferenceKeyBuilder;
using namespace PreferenceKeyGroups;

namespace
{
    using BitTorrent::Session;

    // An address in its canonical text form; anything that is no address,
    // the empty text included, becomes the empty text (no address).
    QString normalizedAddress(const QVariant &value)
    {
        // Parsing and printing again gives one spelling per address: " 0:0:0:0:0:0:0:1 " is
        // trimmed, parsed and returned as "::1". Bad input raises no error here; the setter simply
        // receives the empty text.
        QHostAddress address;
        return address.setAddress(value.toString().trimmed()) ? address.toString() : QString();
    }

    PreferenceKey addressKey(const QString &name, Session *session
        , QString (Session::*getter)() const, void (Session::*setter)(const QString &))
    {
        // Both lambdas capture by value because they run after this function has returned, when
        // references to its parameters would dangle. The second argument of the writer, the whole
        // request, is not needed for an address.
        return {name, [session, getter] { return QJsonValue((session->*getter)()); }
            , [session, setter](const QVariant &value, const QVariantMap &) { (session->*setter)(normalizedAddress(value)); }};
    }

    // The interface's human-readable name goes along with its system name;
    // a name that no interface with addresses has leaves the stored one.
    void applyNetworkInterface(Session *session, const QVariant &value)
    {
        const QString ifaceValue = value.toString();
        QString ifaceName;
        for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces())
        {
            // An interface without addresses is passed over even if its name matches, so ifaceName
            // then stays empty and the stored readable name is kept.
            if (iface.addressEntries().isEmpty())
                continue;
            if (iface.name() == ifaceValue)
            {
                ifaceName = iface.humanReadableName();
                break;
            }
        }

        // The system name is stored whether or not the loop found a match. For the readable name,
        // a match writes the one found, an empty value clears it, and an unmatched "tun0" skips
        // the call, since ifaceName is empty while ifaceValue is not.
        session->setNetworkInterface(ifaceValue);
        if (!ifaceName.isEmpty() || ifaceValue.isEmpty())
            session->setNetworkInterfaceName(ifaceName);
    }

    PreferenceKeys programKeys(IApplication *app, Session *session, Preferences *pref)
    {
        using BitTorrent::ResumeDataStorageType;
        using BitTorrent::TorrentContentRemoveOption;
        // Keep the order of these records when adding to them. "current_interface_name" has an
        // empty writer, so it is reported but passed over when settings are applied; its value
        // follows from applying "current_network_interface".
        return PreferenceKeys {
            enumNameKey(u"resume_data_storage_type"_s, session, &Session::resumeDataStorageType
                , &Session::setResumeDataStorageType, ResumeDataStorageType::Legacy),
            enumNameKey(u"torrent_content_remove_option"_s, session, &Session::torrentContentRemoveOption
                , &Session::setTorrentContentRemoveOption, TorrentContentRemoveOption::MoveToTrash),
            intKey(u"memory_working_set_limit"_s, app, &IApplication::memoryWorkingSetLimit, &IApplication::setMemoryWorkingSetLimit),
            {u"current_network_interface"_s, [session] { return QJsonValue(session->networkInterface()); }
                , [session](const QVariant &value, const QVariantMap &) { applyNetworkInterface(session, value); }},
            {u"current_interface_name"_s, [session] { return QJsonValue(session->networkInterfaceName()); }, {}},
            addressKey(u"current_interface_address"_s, session
                , &Session::networkInterfaceAddress, &Session::setNetworkInterfaceAddress),
            // 64 bits both ways: a limit at or above 2 GiB comes back as sent.
            {u"torrent_file_size_limit"_s, [pref] { return QJsonValue(pref->torrentFileSizeLimit()); }
                , [pref](const QVariant &value, const QVariantMap &)
                {
                    // A 32-bit int ends at 2147483647, while 3 GiB is 3221225472 bytes, so this
                    // record is written out with a 64-bit conversion instead of using intKey().
                    pref->setTorrentFileSizeLimit(SettingRange::saturatedInt64(value));
                }},
            boolKey(u"confirm_torrent_recheck"_s, pref, &Preferences::confirmTorrentRecheck, &Preferences::setConfirmTorrentRecheck),
            boolKey(u"recheck_completed_torrents"_s, pref
                , &Preferences::recheckTorrentsOnCompletion, &Preferences::setRecheckTorrentsOnCompletion),
            textKey(u"app_instance_name"_s, app, &IApplication::instanceName, &IApplication::setInstanceName),
            boolKey(u"resolve_peer_countries"_s, pref, &Preferences::resolvePeerCountries, &Preferences::setResolvePeerCountries),
            // The tracker's port and forwarding come first, so that switching
            // it on in the same request starts it with them.
            portKey(u"embedded_tracker_port"_s, pref, &Preferences::trackerPort, &Preferences::setTrackerPort),
            boolKey(u"embedded_tracker_port_forwarding"_s, pref
                , &Preferences::isTrackerPortForwardingEnabled, &Preferences::setTrackerPortForwardingEnabled),
            boolKey(u"mark_of_the_web"_s, pref, &Preferences::isMarkOfTheWebEnabled, &Preferences::setMarkOfTheWebEnabled),
            boolKey(u"ignore_ssl_errors"_s, pref, &Preferences::ignoreSSLErrors, &Preferences::setIgnoreSSLErrors),
            pathKey(u"python_executable_path"_s, pref, &Preferences::pythonExecutablePath, &Preferences::setPythonExecutablePath),
            intKey(u"bdecode_depth_limit"_s, pref, &Preferences::bdecodeDepthLimit, &Preferences::setBdecodeDepthLimit),
            intKey(u"bdecode_token_limit"_s, pref, &Preferences::bdecodeTokenLimit, &Preferences::setBdecodeTokenLimit),
        }
        + sessionRowKeys(session, PreferenceSection::Program);
    }

    PreferenceKeys diskKeys(Session *session)
    {
        // The session rows come first here, so the queue size is applied after them.
        return sessionRowKeys(session, PreferenceSection::Disk) + PreferenceKeys {
            {u"disk_queue_size"_s, [session] { return QJsonValue(session->diskQueueSize()); }
                , [session](const QVariant &value, const QVariantMap &)
                {
                    session->setDiskQueueSize(SettingRange::saturatedInt64(value));
                }},
        };
    }

    PreferenceKeys networkKeys(Session *session)
    {
        // Unlike in the disk group, the record written out here precedes the session rows, so the
        // announce address is applied before them.
        return PreferenceKeys {
            addressKey(u"announce_ip"_s, session, &Session::announceIP, &Session::setAnnounceIP),
        }
        + sessionRowKeys(session, PreferenceSection::Network);
    }
}

PreferenceKeys PreferenceKeyGroups::advancedKeys(IApplication *app)
{
    Session *const session = Session::instance();
    // C++ leaves open which operand is evaluated first, but + still joins the groups in the order
    // written: program records are applied before disk records, and those before network records.
    return programKeys(app, session, Preferences::instance()) + diskKeys(session) + networkKeys(session);
}
