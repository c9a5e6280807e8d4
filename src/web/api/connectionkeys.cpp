/*
 * Builds the preference keys for ports, the proxy, speed limits with their schedule, protocol
 * options, share limits and trackers, as pairs of a reader and a writer. Several settings are
 * spread over more than one key, and their writers cooperate in two ways: some look up a partner
 * key in the whole request, which is their second argument, and the proxy writers share a working
 * copy that is loaded before them and stored after them. The order of entries is therefore part of
 * the behaviour. The entries capture plain pointers to the session, the preferences and the proxy
 * manager, which must outlive them.
 */
#include "connectionkeys.h"

#include <memory>

#include <QTime>

#include "network/portforwarder.h"
#include "network/proxyconfigurationmanager.h"
#include "session/session.h"
#include "sessionrowkeys.h"
#include "settings/preferences.h"

using namespace Qt::Literals::StringLiterals;
using namespace PreferenceKeyBuilder;
using namespace PreferenceKeyGroups;

namespace
{
    using BitTorrent::Session;

    // Two keys write one setting here, the session's port, where 0 stands for a random port. A
    // request with random_port true and listen_port 6881 sets 0 and skips the number; with
    // random_port false it sets 6881.
    PreferenceKeys portKeys(Session *session)
    {
        return PreferenceKeys {
            // Looked at before "listen_port", which it overrides.
            {u"random_port"_s, [session] { return QJsonValue(session->port() == 0); }
                , [session](const QVariant &value, const QVariantMap &)
                {
                    // False by itself changes nothing, because the key carries no port to go back
                    // to; that comes from "listen_port".
                    if (value.toBool())
                        session->setPort(0);
                }},
            {u"listen_port"_s, [session] { return QJsonValue(session->port()); }
                , [session](const QVariant &value, const QVariantMap &request)
                {
                    // The flag is taken from the request and not from the session, so the outcome
                    // depends on what the client sent and not on the port in force before. An
                    // absent flag reads as false.
                    if (request.value(u"random_port"_s).toBool())
                        return;
                    // Negative numbers are dropped and the present port stays. 0 is let through
                    // and has the same effect as random_port set to true.
                    if (const int port = SettingRange::saturatedInt(value); port >= 0)
                        session->setPort(port);
                }},
            {u"upnp"_s, [] { return QJsonValue(Net::PortForwarder::instance()->isEnabled()); }
                , [](const QVariant &value, const QVariantMap &) { Net::PortForwarder::instance()->setEnabled(value.toBool()); }},
        }
        + sessionRowKeys(session, PreferenceSection::Port);
    }

    // The proxy keys edit one working copy of the configuration, which goes
    // back to the manager once, whether or not the request held a proxy key.
    PreferenceKeys proxyKeys(Net::ProxyConfigurationManager *manager)
    {
        using Config = Net::ProxyConfiguration;
        // Shared ownership ties the copy's life to the entries: this function returns long before
        // a writer runs, and the writers must all see the same object.
        const auto copy = std::make_shared<Config>();
        // Makes an entry whose two halves work on different objects: the reader asks the manager
        // for its current configuration, the writer changes the working copy. A reader therefore
        // does not see edits that have not been stored yet.
        const auto field = [manager, copy](const QString &name, auto read, auto write) -> PreferenceKey
        {
            return {name, [manager, read] { return QJsonValue(read(manager->proxyConfiguration())); }
                , [copy, write](const QVariant &value, const QVariantMap &) { write(*copy, value); }};
        };

        // The nameless first and last entries frame the others. The first loads the manager's
        // configuration, so fields missing from the request keep their present values; the last
        // hands over the result. A field placed before the first would have its edit overwritten,
        // and one placed after the last would miss the store.
        return {
            {{}, {}, [manager, copy](const QVariant &, const QVariantMap &) { *copy = manager->proxyConfiguration(); }, true},
            field(u"proxy_type"_s, [](const Config &config) { return Utils::Enum::toKeyName(config.type); }
                , [](Config &config, const QVariant &value)
                {
                    // A name that matches no proxy type turns the proxy type to None instead of
                    // keeping the old one.
                    config.type = Utils::Enum::fromKeyName(value.toString(), Net::ProxyType::None);
                }),
            field(u"proxy_ip"_s, [](const Config &config) { return config.ip; }
                , [](Config &config, const QVariant &value) { config.ip = value.toString(); }),
            field(u"proxy_port"_s, [](const Config &config) { return config.port; }
                , [](Config &config, const QVariant &value)
                {
                    // A number that is no port leaves the one there.
                    if (const int port = SettingRange::saturatedInt(value); (port >= 1) && (port <= SettingRange::MAX_PORT))
                        config.port = static_cast<quint16>(port);
                }),
            field(u"proxy_auth_enabled"_s, [](const Config &config) { return config.authEnabled; }
                , [](Config &config, const QVariant &value) { config.authEnabled = value.toBool(); }),
            field(u"proxy_username"_s, [](const Config &config) { return config.username; }
                , [](Config &config, const QVariant &value) { config.username = value.toString(); }),
            // A secret: see PreferenceKeyBuilder::secretKey.
            field(u"proxy_password"_s, [](const Config &) { return QString(); }
                , [](Config &config, const QVariant &value)
                {
                    // Reading yields an empty text, so a client that sends back the whole form
                    // unchanged sends an empty password. Ignoring it keeps the stored one; it also
                    // means that this key cannot clear the password.
                    if (const QString password = value.toString(); !password.isEmpty())
                        config.password = password;
                }),
            field(u"proxy_hostname_lookup"_s, [](const Config &config) { return config.hostnameLookupEnabled; }
                , [](Config &config, const QVariant &value) { config.hostnameLookupEnabled = value.toBool(); }),
            {{}, {}, [manager, copy](const QVariant &, const QVariantMap &) { manager->setProxyConfiguration(*copy); }, true},
        };
    }

    // Says which kinds of traffic use the proxy that proxyKeys configured just before, and adds
    // the banned addresses.
    PreferenceKeys proxyUseKeys(Session *session, Preferences *pref)
    {
        return sessionRowKeys(session, PreferenceSection::Proxy) + PreferenceKeys {
            boolKey(u"proxy_bittorrent"_s, pref, &Preferences::useProxyForBT, &Preferences::setUseProxyForBT),
            boolKey(u"proxy_rss"_s, pref, &Preferences::useProxyForRSS, &Preferences::setUseProxyForRSS),
            boolKey(u"proxy_misc"_s, pref, &Preferences::useProxyForMisc, &Preferences::setUseProxyForMisc),
            {u"banned_IPs"_s, [session] { return QJsonValue(session->bannedIPs().join(u'\n')); }
                , [session](const QVariant &value, const QVariantMap &)
                {
                    // Empty lines are skipped, so "a\n\nb\n" gives two entries and an empty text
                    // gives an empty list, which lifts the bans.
                    session->setBannedIPs(value.toString().split(u'\n', Qt::SkipEmptyParts));
                }},
        };
    }

    // One end of the alternative-speed window: applied only when both its hour and its minute are present.
    PreferenceKeys scheduleTimeKeys(Preferences *pref, const QString &prefix
        , QTime (Preferences::*getter)() const, void (Preferences::*setter)(const QTime &))
    {
        // The prefix "schedule_from" gives "schedule_from_hour" and "schedule_from_min".
        const QString hourKey = prefix + u"_hour";
        const QString minuteKey = prefix + u"_min";
        // The hour's writer does the work for both keys, since the setter takes a whole time; the
        // minute has a reader and an empty writer. With hour 8 and minute 30 the hour's entry sets
        // 08:30 once. The names are captured by value because the writer runs after this function
        // has returned.
        return {
            {hourKey, [pref, getter] { return QJsonValue((pref->*getter)().hour()); }
                , [pref, setter, minuteKey](const QVariant &value, const QVariantMap &request)
                {
                    if (const auto minute = request.constFind(minuteKey); minute != request.cend())
                        (pref->*setter)(QTime(SettingRange::saturatedInt(value), SettingRange::saturatedInt(*minute)));
                }},
            {minuteKey, [pref, getter] { return QJsonValue((pref->*getter)().minute()); }, {}},
        };
    }

    // Both ends of the window use the same builder with different accessors, so each end can be
    // sent without the other.
    PreferenceKeys speedKeys(Session *session, Preferences *pref)
    {
        return sessionRowKeys(session, PreferenceSection::Speed)
        + scheduleTimeKeys(pref, u"schedule_from"_s, &Preferences::schedulerStartTime, &Preferences::setSchedulerStartTime)
        + scheduleTimeKeys(pref, u"schedule_to"_s, &Preferences::schedulerEndTime, &Preferences::setSchedulerEndTime)
        + PreferenceKeys {
            enumValueKey<Scheduler::Days>(u"scheduler_days"_s, pref, &Preferences::schedulerDays, &Preferences::setSchedulerDays),
        };
    }

    // Made up of session rows alone; as a group of its own it keeps its place between speed and
    // share limits.
    PreferenceKeys protocolKeys(Session *session)
    {
        return sessionRowKeys(session, PreferenceSection::Protocol);
    }

    // A share limit is driven by its flag alone: on takes the limit's own key
    // (0 when absent), off removes the limit; the limit's key by itself does nothing.
    template <typename T>
    PreferenceKeys shareLimitKeys(Session *session, const QString &limitKey
        , T (Session::*getter)() const, void (Session::*setter)(T), T (*convert)(const QVariant &))
    {
        // The sign of the stored value holds the on or off state, so no separate flag is kept:
        // anything from 0 up is a limit, -1 is none. Enabled with max_ratio 2.5 stores 2.5;
        // disabled stores -1, whatever max_ratio says. Reading a removed limit gives false for the
        // flag and -1 for the limit.
        return {
            {limitKey + u"_enabled", [session, getter] { return QJsonValue((session->*getter)() >= 0); }
                , [session, setter, convert, limitKey](const QVariant &value, const QVariantMap &request)
                {
                    (session->*setter)(value.toBool() ? convert(request.value(limitKey)) : T(-1));
                }},
            {limitKey, [session, getter] { return QJsonValue((session->*getter)()); }, {}},
        };
    }

    PreferenceKeys shareAndTrackerKeys(Session *session)
    {
        using BitTorrent::ShareLimitAction;
        // The type is spelled out because it cannot be deduced from a lambda; with T given, the
        // captureless lambda converts to the function pointer the template expects.
        return shareLimitKeys<qreal>(session, u"max_ratio"_s
                , &Session::globalMaxRatio, &Session::setGlobalMaxRatio, [](const QVariant &value) { return value.toDouble(); })
            + shareLimitKeys<int>(session, u"max_seeding_time"_s
                , &Session::globalMaxSeedingMinutes, &Session::setGlobalMaxSeedingMinutes, SettingRange::saturatedInt)
            + shareLimitKeys<int>(session, u"max_inactive_seeding_time"_s
                , &Session::globalMaxInactiveSeedingMinutes, &Session::setGlobalMaxInactiveSeedingMinutes
                , SettingRange::saturatedInt)
            + PreferenceKeys {
            {u"max_ratio_act"_s, [session] { return QJsonValue(static_cast<int>(session->shareLimitAction())); }
                , [session](const QVariant &value, const QVariantMap &)
                {
                    // The number is checked against the known actions before the cast, so the
                    // session receives a value that the enum names. Any other number becomes Stop,
                    // which is also how Stop's own number gets there: it needs no test here.
                    const int action = SettingRange::saturatedInt(value);
                    const bool isKnown = (action == static_cast<int>(ShareLimitAction::Remove))
                        || (action == static_cast<int>(ShareLimitAction::EnableSuperSeeding))
                        || (action == static_cast<int>(ShareLimitAction::RemoveWithContent));
                    session->setShareLimitAction(isKnown ? static_cast<ShareLimitAction>(action) : ShareLimitAction::Stop);
                }},
            // What was last fetched from that address: there is nothing to set.
            {u"add_trackers_url_list"_s, [session] { return QJsonValue(session->additionalTrackersFromURL()); }, {}},
        }
        + sessionRowKeys(session, PreferenceSection::Trackers);
    }
}

PreferenceKeys PreferenceKeyGroups::connectionKeys()
{
    // Looked up once per table and captured by the entries, so the session and the preferences
    // must exist before this call.
    Session *const session = Session::instance();
    Preferences *const pref = Preferences::instance();
    // The groups are joined in the order they are applied. Within proxyKeys the neighbours matter
    // as well, so that list must go in as one block.
    return portKeys(session) + proxyKeys(Net::ProxyConfigurationManager::instance()) + proxyUseKeys(session, pref)
        + speedKeys(session, pref) + protocolKeys(session) + shareAndTrackerKeys(session);
}
