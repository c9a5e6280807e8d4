/*
 * Writes byte counts, speeds and durations as short translated texts, and tells the versions of
 * the libraries in use. friendlyUnit scales the count down step by step and passes the unit it
 * reaches to friendlyUnitPrecision and unitString, so the loop, the enum and the table of unit
 * texts depend on one order. The version texts are built on first use and kept in function
 * statics.
 */
#include "misc.h"

#include <array>

#include <boost/version.hpp>
#include <libtorrent/version.hpp>
#include <openssl/crypto.h>
#include <zlib.h>

#include <QCoreApplication>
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

    // Indexed by the value of SizeUnit, so the order must follow the enum. The macro only marks
    // the texts for extraction; tr looks up the translation at each call.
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
    // 1536 bytes go round once: value 1.5, unit KiB, one decimal. The second condition stops at
    // EiB, the last entry of unitTexts, so the index stays within the table.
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
    // The cap itself already counts as endless: with maxCap 100, 99 seconds are still written out
    // and 100 give the infinity sign.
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

    // From here on two units are shown and the rest is cut off: 11100 seconds are 185 minutes and
    // 3 hours, and 185 - 180 leaves "3h 5m".
    const qint64 hours = seconds / 3600;
    if (hours < 24)
        return tr("%1h %2m", "e.g: 3 hours 5 minutes").arg(hours).arg(minutes - (60 * hours));

    const qint64 days = seconds / 86400;
    if (days < 365)
        return tr("%1d %2h", "e.g: 2 days 10 hours").arg(days).arg(hours - (24 * days));

    // A year is a flat 365 days, without leap days: 740 days give 2 years, and 740 - 730 leaves 10
    // days.
    const qint64 years = seconds / 31536000;
    return tr("%1y %2d", "e.g: 2 years 10 days").arg(years).arg(days - (365 * years));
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
    // BOOST_VERSION packs the three parts into one number: 108300 gives 1, 83 and 0. It is a
    // macro, so this is the version compiled against.
    static const QString version = u"%1.%2.%3"_s
        .arg(QString::number(BOOST_VERSION / 100000)
            , QString::number((BOOST_VERSION / 100) % 1000)
            , QString::number(BOOST_VERSION % 100));
    return version;
}

void Utils::Misc::shutdownComputer([[maybe_unused]] const PowerAction action)
{
}
