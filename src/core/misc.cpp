#include "misc.h"

#include <array>

#include <boost/version.hpp>
#include <libtorrent/version.hpp>
#include <openssl/crypto.h>
#include <zlib.h>

#include <QCoreApplication>
#include <QDebug>
#include <QLocale>
#include <QString>

#include "string.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    struct UnitText
    {
        const char *text;
        const char *comment;
    };

    const std::array<UnitText, 7> unitTexts {{
        QT_TRANSLATE_NOOP3("misc", "B", "bytes"),
        QT_TRANSLATE_NOOP3("misc", "KiB", "kibibytes (1024 bytes)"),
        QT_TRANSLATE_NOOP3("misc", "MiB", "mebibytes (1024 kibibytes)"),
        QT_TRANSLATE_NOOP3("misc", "GiB", "gibibytes (1024 mibibytes)"),
        QT_TRANSLATE_NOOP3("misc", "TiB", "tebibytes (1024 gibibytes)"),
        QT_TRANSLATE_NOOP3("misc", "PiB", "pebibytes (1024 tebibytes)"),
        QT_TRANSLATE_NOOP3("misc", "EiB", "exbibytes (1024 pebibytes)"),
    }};

    QString tr(const char *text, const char *comment)
    {
        return QCoreApplication::translate("misc", text, comment);
    }

    // The interface's languages, each named in itself; empty for others.
    QString nativeLanguageName(const QLocale &locale)
    {
        switch (locale.language())
        {
        case QLocale::Arabic: return u"عربي"_s;
        case QLocale::Armenian: return u"Հայերեն"_s;
        case QLocale::Azerbaijani: return u"Azərbaycan dili"_s;
        case QLocale::Basque: return u"Euskara"_s;
        case QLocale::Belarusian: return u"Беларуская"_s;
        case QLocale::Bulgarian: return u"Български"_s;
        case QLocale::Catalan: return u"Català"_s;
        case QLocale::Chinese:
            switch (locale.territory())
            {
            case QLocale::China: return u"简体中文"_s;
            case QLocale::HongKong: return u"香港正體字"_s;
            default: return u"正體中文"_s;
            }
        case QLocale::Croatian: return u"Hrvatski"_s;
        case QLocale::Czech: return u"Čeština"_s;
        case QLocale::Danish: return u"Dansk"_s;
        case QLocale::Dutch: return u"Nederlands"_s;
        case QLocale::English:
            switch (locale.territory())
            {
            case QLocale::Australia: return u"English (Australia)"_s;
            case QLocale::UnitedKingdom: return u"English (United Kingdom)"_s;
            default: return u"English"_s;
            }
        case QLocale::Estonian: return u"Eesti, eesti keel"_s;
        case QLocale::Finnish: return u"Suomi"_s;
        case QLocale::French: return u"Français"_s;
        case QLocale::Galician: return u"Galego"_s;
        case QLocale::Georgian: return u"ქართული"_s;
        case QLocale::German: return u"Deutsch"_s;
        case QLocale::Greek: return u"Ελληνικά"_s;
        case QLocale::Hebrew: return u"עברית"_s;
        case QLocale::Hindi: return u"हिन्दी, हिंदी"_s;
        case QLocale::Hungarian: return u"Magyar"_s;
        case QLocale::Icelandic: return u"Íslenska"_s;
        case QLocale::Indonesian: return u"Bahasa Indonesia"_s;
        case QLocale::Italian: return u"Italiano"_s;
        case QLocale::Japanese: return u"日本語"_s;
        case QLocale::Korean: return u"한국어"_s;
        case QLocale::Latvian: return u"Latviešu valoda"_s;
        case QLocale::Lithuanian: return u"Lietuvių"_s;
        case QLocale::Malay: return u"بهاس ملايو"_s;
        case QLocale::Mongolian: return u"Монгол хэл"_s;
        case QLocale::NorwegianBokmal: return u"Norsk"_s;
        case QLocale::Occitan: return u"lenga d'òc"_s;
        case QLocale::Persian: return u"فارسی"_s;
        case QLocale::Polish: return u"Polski"_s;
        case QLocale::Portuguese:
            if (locale.territory() == QLocale::Brazil)
                return u"Português brasileiro"_s;
            return u"Português"_s;
        case QLocale::Romanian: return u"Română"_s;
        case QLocale::Russian: return u"Русский"_s;
        case QLocale::Serbian: return u"Српски"_s;
        case QLocale::Slovak: return u"Slovenčina"_s;
        case QLocale::Slovenian: return u"Slovenščina"_s;
        case QLocale::Spanish: return u"Español"_s;
        case QLocale::Swedish: return u"Svenska"_s;
        case QLocale::Thai: return u"ไทย"_s;
        case QLocale::Turkish: return u"Türkçe"_s;
        case QLocale::Ukrainian: return u"Українська"_s;
        case QLocale::Uzbek: return u"أۇزبېك\u200E"_s;
        case QLocale::Vietnamese: return u"Tiếng Việt"_s;
        default: return {};
        }
    }
}

QString Utils::Misc::unitString(const SizeUnit unit, const bool isSpeed)
{
    const UnitText &unitText = unitTexts[static_cast<int>(unit)];
    QString result = tr(unitText.text, unitText.comment);
    if (isSpeed)
        result += tr("/s", "per second");
    return result;
}

int Utils::Misc::friendlyUnitPrecision(const SizeUnit unit)
{
    switch (unit)
    {
    case SizeUnit::Byte:
        return 0;
    case SizeUnit::KibiByte:
    case SizeUnit::MebiByte:
        return 1;
    case SizeUnit::GibiByte:
        return 2;
    default:
        return 3;
    }
}

QString Utils::Misc::friendlyUnit(const qint64 bytes, const bool isSpeed, const int precision)
{
    if (bytes < 0)
        return tr("Unknown", "Unknown (size)");

    auto value = static_cast<double>(bytes);
    int unit = static_cast<int>(SizeUnit::Byte);
    while ((value >= 1024) && (unit < static_cast<int>(SizeUnit::ExbiByte)))
    {
        value *= 1.0 / 1024;
        ++unit;
    }

    const auto sizeUnit = static_cast<SizeUnit>(unit);
    const int decimals = (precision < 0) ? friendlyUnitPrecision(sizeUnit) : precision;
    return Utils::String::fromDouble(value, decimals) + QChar::Nbsp + unitString(sizeUnit, isSpeed);
}

QString Utils::Misc::userFriendlyDuration(const qint64 seconds, const qint64 maxCap, const TimeResolution resolution)
{
    if ((seconds < 0) || ((maxCap >= 0) && (seconds >= maxCap)))
        return u"∞"_s;

    if (seconds == 0)
        return u"0"_s;

    if (seconds < 60)
    {
        if (resolution == TimeResolution::Minutes)
            return tr("< 1m", "< 1 minute");
        return tr("%1s", "e.g: 10 seconds").arg(seconds);
    }

    const qint64 minutes = seconds / 60;
    if (minutes < 60)
        return tr("%1m", "e.g: 10 minutes").arg(minutes);

    const qint64 hours = seconds / 3600;
    if (hours < 24)
        return tr("%1h %2m", "e.g: 3 hours 5 minutes").arg(hours).arg(minutes - (60 * hours));

    const qint64 days = seconds / 86400;
    if (days < 365)
        return tr("%1d %2h", "e.g: 2 days 10 hours").arg(days).arg(hours - (24 * days));

    const qint64 years = seconds / 31536000;
    return tr("%1y %2d", "e.g: 2 years 10 days").arg(years).arg(days - (365 * years));
}

QString Utils::Misc::languageToLocalizedString(const QString &localeStr)
{
    if (localeStr.startsWith(u"eo"_s, Qt::CaseInsensitive))
        return u"Esperanto"_s;
    if (localeStr.startsWith(u"ltg"_s, Qt::CaseInsensitive))
        return u"Latgalīšu volūda"_s;

    const QLocale locale {localeStr};
    if (const QString name = nativeLanguageName(locale); !name.isEmpty())
        return name;

    const QString englishName = QLocale::languageToString(locale.language());
    qWarning() << "Unrecognized language name: " << englishName;
    return englishName;
}

QString Utils::Misc::libtorrentVersionString()
{
    static const QString version = QString::fromLatin1(lt::version());
    return version;
}

QString Utils::Misc::zlibVersionString()
{
    static const QString version = QString::fromLatin1(::zlibVersion());
    return version;
}

QString Utils::Misc::opensslVersionString()
{
    // "OpenSSL 3.0.15 3 Sep 2024" -> "3.0.15"
    static const QString version = QString::fromLatin1(::OpenSSL_version(OPENSSL_VERSION)).section(u' ', 1, 1);
    return version;
}

QString Utils::Misc::boostVersionString()
{
    static const QString version = u"%1.%2.%3"_s
        .arg(QString::number(BOOST_VERSION / 100000)
            , QString::number((BOOST_VERSION / 100) % 1000)
            , QString::number(BOOST_VERSION % 100));
    return version;
}

void Utils::Misc::shutdownComputer([[maybe_unused]] const PowerAction action)
{
}
