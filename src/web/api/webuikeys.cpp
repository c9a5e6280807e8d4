/*
 * Builds the list of preference keys for the web interface, dynamic DNS and the RSS reader. A key
 * joins a name to functions that read the setting as a JSON value and store a new one from a
 * QVariant; the two passwords are given a setter only. Plain settings come from ready-made
 * builders, and those that need a conversion of their own have their functions written in place.
 * The first two groups work on the one Preferences object they are handed, while the RSS group
 * looks up its objects at each read and write.
 */
#include "webuikeys.h"

#include <QRegularExpression>
#include <QStringList>

#include "core/net.h"
#include "core/password.h"
#include "rss/autodownloader.h"
#include "rss/session.h"
#include "settings/preferences.h"
#include "settings/settingvalue.h"

using namespace Qt::Literals::StringLiterals;
using namespace PreferenceKeyBuilder;

namespace
{
    // A setting of the RSS session. The session exists whenever the web
    // interface runs, unless it failed to start: then the key reads as null
    // and a new value is dropped.
    template <typename Getter, typename Setter, typename Convert>
    PreferenceKey rssSessionKey(const QString &name, Getter getter, Setter setter, Convert convert)
    {
        // The functions are called after this one has returned, so they capture the member
        // pointers and the converter by value. What the converter returns has to suit the
        // parameter of the setter it is paired with.
        return {name
            , [getter]
            {
                // Looked up at each read instead of being captured, so the key holds no session
                // pointer that could go stale.
                const RSS::Session *session = RSS::Session::instance();
                // Both branches are QJsonValue because the conditional needs one type. JSON null
                // lets a client tell a missing session from a real 0 or false.
                return session ? QJsonValue((session->*getter)()) : QJsonValue();
            }
            , [setter, convert](const QVariant &value, const QVariantMap &)
            {
                // Without a session the conversion is skipped too. The map parameter stays
                // unnamed, as the new value depends on this key's own value alone.
                if (RSS::Session *session = RSS::Session::instance())
                    (session->*setter)(convert(value));
            }};
    }

    // A setting of the automatic downloader, which like the session may be
    // missing when it failed to start.
    PreferenceKey autoDownloaderKey(const QString &name, bool (RSS::AutoDownloader::*getter)() const
            , void (RSS::AutoDownloader::*setter)(bool))
    {
        // These settings are bools, so no converter is passed. QVariant::toBool() also takes text:
        // empty text, "0" and "false" in either case give false, and other text gives true.
        return {name
            , [getter]
            {
                const RSS::AutoDownloader *downloader = RSS::AutoDownloader::instance();
                return downloader ? QJsonValue((downloader->*getter)()) : QJsonValue();
            }
            , [setter](const QVariant &value, const QVariantMap &)
            {
                if (RSS::AutoDownloader *downloader = RSS::AutoDownloader::instance())
                    (downloader->*setter)(value.toBool());
            }};
    }

    // The functions written in place here capture pref as a bare pointer, so the object has to
    // outlive the keys.
    PreferenceKeys accessKeys(Preferences *pref)
    {
        return {
            textKey(u"web_ui_domain_list"_s, pref, &Preferences::webUIServerDomains, &Preferences::setWebUIServerDomains),
            textKey(u"web_ui_address"_s, pref, &Preferences::webUIAddress, &Preferences::setWebUIAddress),
            // 0 (or no number) would put the interface on a random port
            // that nobody knows: the owner ignores it.
            portKey(u"web_ui_port"_s, pref, &Preferences::webUIPort, &Preferences::setWebUIPort),
            boolKey(u"web_ui_upnp"_s, pref, &Preferences::useUPnPForWebUIPort, &Preferences::setUPnPForWebUIPort),
            boolKey(u"use_https"_s, pref, &Preferences::isWebUIHTTPSEnabled, &Preferences::setWebUIHTTPSEnabled),
            pathKey(u"web_ui_https_cert_path"_s, pref
                , &Preferences::webUIHTTPSCertificatePath, &Preferences::setWebUIHTTPSCertificatePath),
            pathKey(u"web_ui_https_key_path"_s, pref, &Preferences::webUIHTTPSKeyPath, &Preferences::setWebUIHTTPSKeyPath),
            textKey(u"web_ui_username"_s, pref, &Preferences::webUIUsername, &Preferences::setWebUIUsername),
            // Only its salted hash is stored, and nothing is ever sent back. An
            // empty password is ignored: the interface never takes one.
            {u"web_ui_password"_s, {}, [pref](const QVariant &value, const QVariantMap &)
                {
                    // A text value arrives here as its UTF-8 bytes, so "é" is hashed as the two
                    // bytes C3 A9; a login check has to hash the same encoding to match. A null
                    // value gives an empty array and is ignored like an empty password.
                    if (const QByteArray password = value.toByteArray(); !password.isEmpty())
                        pref->setWebUIPasswordHash(Utils::Password::PBKDF2::generate(password));
                }},
            negatedBoolKey(u"bypass_local_auth"_s, pref
                , &Preferences::isWebUILocalAuthEnabled, &Preferences::setWebUILocalAuthEnabled),
            boolKey(u"bypass_auth_subnet_whitelist_enabled"_s, pref
                , &Preferences::isWebUIAuthSubnetWhitelistEnabled, &Preferences::setWebUIAuthSubnetWhitelistEnabled),
            {u"bypass_auth_subnet_whitelist"_s, [pref]
                {
                    // The list goes out as one text with a subnet on each line, which the setter
                    // below can split again.
                    QStringList subnets;
                    for (const Utils::Net::Subnet &subnet : pref->webUIAuthSubnetWhitelist())
                        subnets.append(Utils::Net::subnetToString(subnet));
                    return QJsonValue(subnets.join(u'\n'));
                }
                , [pref](const QVariant &value, const QVariantMap &)
                {
                    // Static, so that the pattern is built on the first write and then reused.
                    static const QRegularExpression separators {u"[\\n,]"_s};
                    // Commas and line breaks both separate, and a comma followed by a line break
                    // leaves an empty piece that is dropped: "a,\nb" gives two entries, not three.
                    // Empty text passes on an empty list.
                    pref->setWebUIAuthSubnetWhitelist(value.toString().split(separators, Qt::SkipEmptyParts));
                }},
            intKey(u"web_ui_max_auth_fail_count"_s, pref
                , &Preferences::webUIMaxAuthFailCount, &Preferences::setWebUIMaxAuthFailCount),
            {u"web_ui_ban_duration"_s, [pref] { return QJsonValue(static_cast<qint64>(pref->webUIBanDuration().count())); }
                , [pref](const QVariant &value, const QVariantMap &)
                {
                    // The number is taken as seconds, so 3600 is one hour. The getter casts its
                    // count to qint64 because QJsonValue has several numeric constructors, and a
                    // plain long would be ambiguous between them.
                    pref->setWebUIBanDuration(std::chrono::seconds(SettingRange::saturatedInt(value)));
                }},
            intKey(u"web_ui_session_timeout"_s, pref, &Preferences::webUISessionTimeout, &Preferences::setWebUISessionTimeout),
        };
    }

    // Nearly all of these pair a getter with its setter. The password for dynamic DNS is given no
    // getter, so the key has no means of reading the stored value.
    PreferenceKeys servingKeys(Preferences *pref)
    {
        return {
            boolKey(u"alternative_webui_enabled"_s, pref, &Preferences::isAltWebUIEnabled, &Preferences::setAltWebUIEnabled),
            pathKey(u"alternative_webui_path"_s, pref, &Preferences::webUIRootFolder, &Preferences::setWebUIRootFolder),
            boolKey(u"web_ui_clickjacking_protection_enabled"_s, pref
                , &Preferences::isWebUIClickjackingProtectionEnabled, &Preferences::setWebUIClickjackingProtectionEnabled),
            boolKey(u"web_ui_csrf_protection_enabled"_s, pref
                , &Preferences::isWebUICSRFProtectionEnabled, &Preferences::setWebUICSRFProtectionEnabled),
            boolKey(u"web_ui_secure_cookie_enabled"_s, pref
                , &Preferences::isWebUISecureCookieEnabled, &Preferences::setWebUISecureCookieEnabled),
            boolKey(u"web_ui_host_header_validation_enabled"_s, pref
                , &Preferences::isWebUIHostHeaderValidationEnabled, &Preferences::setWebUIHostHeaderValidationEnabled),
            boolKey(u"web_ui_use_custom_http_headers_enabled"_s, pref
                , &Preferences::isWebUICustomHTTPHeadersEnabled, &Preferences::setWebUICustomHTTPHeadersEnabled),
            textKey(u"web_ui_custom_http_headers"_s, pref
                , &Preferences::webUICustomHTTPHeaders, &Preferences::setWebUICustomHTTPHeaders),
            boolKey(u"web_ui_reverse_proxy_enabled"_s, pref
                , &Preferences::isWebUIReverseProxySupportEnabled, &Preferences::setWebUIReverseProxySupportEnabled),
            textKey(u"web_ui_reverse_proxies_list"_s, pref
                , &Preferences::webUITrustedReverseProxiesList, &Preferences::setWebUITrustedReverseProxiesList),
            boolKey(u"dyndns_enabled"_s, pref, &Preferences::isDynDNSEnabled, &Preferences::setDynDNSEnabled),
            enumValueKey<DNS::Service>(u"dyndns_service"_s, pref, &Preferences::dynDNSService, &Preferences::setDynDNSService),
            textKey(u"dyndns_username"_s, pref, &Preferences::dynDNSUsername, &Preferences::setDynDNSUsername),
            secretKey(u"dyndns_password"_s, pref, &Preferences::setDynDNSPassword),
            textKey(u"dyndns_domain"_s, pref, &Preferences::dynDNSDomainName, &Preferences::setDynDNSDomainName),
        };
    }

    // Takes no Preferences pointer, since these settings belong to the RSS session and the
    // downloader.
    PreferenceKeys rssKeys()
    {
        // The fetch delay has a 64-bit converter where the other numbers use the int one. The
        // converters are passed by bare name, which compiles only while each name stands for a
        // single function.
        return {
            rssSessionKey(u"rss_refresh_interval"_s, &RSS::Session::refreshInterval, &RSS::Session::setRefreshInterval
                , SettingRange::saturatedInt),
            rssSessionKey(u"rss_fetch_delay"_s, &RSS::Session::fetchDelay, &RSS::Session::setFetchDelay
                , SettingRange::saturatedInt64),
            rssSessionKey(u"rss_max_articles_per_feed"_s
                , &RSS::Session::maxArticlesPerFeed, &RSS::Session::setMaxArticlesPerFeed, SettingRange::saturatedInt),
            rssSessionKey(u"rss_processing_enabled"_s, &RSS::Session::isProcessingEnabled, &RSS::Session::setProcessingEnabled
                , [](const QVariant &value) { return value.toBool(); }),
            autoDownloaderKey(u"rss_auto_downloading_enabled"_s
                , &RSS::AutoDownloader::isProcessingEnabled, &RSS::AutoDownloader::setProcessingEnabled),
            autoDownloaderKey(u"rss_download_repack_proper_episodes"_s
                , &RSS::AutoDownloader::downloadRepacks, &RSS::AutoDownloader::setDownloadRepacks),
            // Unlike the other lists here, empty lines survive as empty filters.
            {u"rss_smart_episode_filters"_s
                , []
                {
                    const RSS::AutoDownloader *downloader = RSS::AutoDownloader::instance();
                    // An empty list reads as empty text, whereas a missing downloader reads as
                    // null.
                    return downloader ? QJsonValue(downloader->smartEpisodeFilters().join(u'\n')) : QJsonValue();
                }
                , [](const QVariant &value, const QVariantMap &)
                {
                    // "a\n\nb" gives three filters, the middle one empty, and empty text gives a
                    // list of one empty filter.
                    if (RSS::AutoDownloader *downloader = RSS::AutoDownloader::instance())
                        downloader->setSmartEpisodeFilters(value.toString().split(u'\n'));
                }},
        };
    }
}

PreferenceKeys PreferenceKeyGroups::webUIKeys()
{
    Preferences *const pref = Preferences::instance();
    // The order of the operands is the order of the result, so moving a group changes when its
    // settings are applied.
    return accessKeys(pref) + servingKeys(pref) + rssKeys();
}
