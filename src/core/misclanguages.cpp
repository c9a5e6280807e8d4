/*
 * Finds the name a language uses for itself from a locale string. Two languages are matched on the
 * text of the code; for the others QLocale parses the string, and a switch on its language, in a
 * few cases also on its territory, picks the name. An empty name from the switch is the signal to
 * fall back to Qt's English name and log a warning, so a new language needs a case there to be
 * shown in its own words.
 */
#include "misc.h"

#include <QDebug>
#include <QLocale>
#include <QString>

using namespace Qt::Literals::StringLiterals;

namespace
{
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
            // The territory alone decides here, the script is not looked at: zh_CN gives the first
            // name, zh_HK the second, zh_TW the default. QLocale fills in a territory when the
            // string has none, so a bare code lands in one of these branches too.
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
        // Covers Bokmål only: Nynorsk is a separate language in QLocale and takes the default
        // branch.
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
        // The escape is an invisible left-to-right mark. It closes the right-to-left run, so that
        // punctuation placed after the name keeps its left-to-right order.
        case QLocale::Uzbek: return u"أۇزبېك\u200E"_s;
        case QLocale::Vietnamese: return u"Tiếng Việt"_s;
        default: return {};
        }
    }
}

QString Utils::Misc::languageToLocalizedString(const QString &localeStr)
{
    // Tested before QLocale is asked, so these two names do not depend on what it makes of the
    // codes. The prefix also accepts a code with a territory after it, and plain "lt" does not
    // match "ltg", so Lithuanian still reaches the switch.
    if (localeStr.startsWith(u"eo"_s, Qt::CaseInsensitive))
        return u"Esperanto"_s;
    if (localeStr.startsWith(u"ltg"_s, Qt::CaseInsensitive))
        return u"Latgalīšu volūda"_s;

    const QLocale locale {localeStr};
    if (const QString name = nativeLanguageName(locale); !name.isEmpty())
        return name;

    // This names the language QLocale settled on, not localeStr itself: a string it cannot parse
    // becomes the C locale, and both the warning and the result then carry that locale's name.
    const QString englishName = QLocale::languageToString(locale.language());
    qWarning() << "Unrecognized language name: " << englishName;
    return englishName;
}
