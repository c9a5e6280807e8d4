/*
 * Checks that language codes give the language's own name, and that a code without such an entry
 * falls back to the English name with a warning. A Qt message handler installed around the calls
 * collects the warnings, so the test can demand silence for the known codes and exactly one
 * warning for the other.
 */
#include <utility>

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include "core/misc.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    // Global because a Qt message handler is a plain function pointer and cannot carry state.
    QStringList capturedWarnings;

    void captureWarning(const QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        if (type == QtWarningMsg)
            capturedWarnings.append(message);
    }
}

TEST(MiscLanguage, NamesLanguagesInThemselves)
{
    const std::pair<QString, QString> cases[] = {
        {u"zh_TW"_s, u"正體中文"_s},
        {u"zh_CN"_s, u"简体中文"_s},
        {u"zh_HK"_s, u"香港正體字"_s},
        {u"EO"_s, u"Esperanto"_s},
        {u"ltg_LV"_s, u"Latgalīšu volūda"_s},
        {u"en_US"_s, u"English"_s},
        {u"en_GB"_s, u"English (United Kingdom)"_s},
        {u"en_AU"_s, u"English (Australia)"_s},
        {u"pt_PT"_s, u"Português"_s},
        {u"pt_BR"_s, u"Português brasileiro"_s},
        {u"de"_s, u"Deutsch"_s},
        {u"nb"_s, u"Norsk"_s},
        {u"az@latin"_s, u"Azərbaycan dili"_s},
        {u"uz@Latn"_s, u"أۇزبېك\u200E"_s},
        {u"hi_IN"_s, u"हिन्दी, हिंदी"_s},
    };

    capturedWarnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureWarning);
    for (const auto &[code, expected] : cases)
        EXPECT_EQ(Utils::Misc::languageToLocalizedString(code), expected) << code.toStdString();
    // Copied before the unknown code runs, so its warning is not blamed on the table.
    const QStringList knownWarnings = capturedWarnings;

    const QString swahili = Utils::Misc::languageToLocalizedString(u"sw"_s);
    // Put back before the checks, so a failing one cannot leave the capturing handler installed.
    qInstallMessageHandler(previous);

    EXPECT_TRUE(knownWarnings.isEmpty()) << knownWarnings.join(u'\n').toStdString();
    EXPECT_EQ(swahili, u"Swahili"_s);
    EXPECT_EQ(capturedWarnings, QStringList {u"Unrecognized language name:  \"Swahili\""_s});
}
