#include <QDir>
#include <QStringList>
#include <QTranslator>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace
{
    // The locale codes of the catalogues "<prefix><locale>.qm" in a resource folder.
    QStringList localesIn(const QString &folder, const QString &prefix)
    {
        QStringList locales;
        const QStringList files = QDir(folder).entryList({prefix + u"*.qm"_s}, QDir::Files, QDir::Name);
        for (const QString &file : files)
            locales.append(file.mid(prefix.size(), (file.size() - prefix.size() - 3)));
        return locales;
    }
}

// The program and its web interface offer the same languages, and each
// catalogue, even one that translates nothing yet, loads.
TEST(Translations, BothCataloguesCoverTheSameLocalesAndLoad)
{
    const QStringList program = localesIn(u":/lang"_s, u"zendrix_"_s);
    const QStringList webui = localesIn(u":/www/translations"_s, u"webui_"_s);
    EXPECT_EQ(program.size(), 56);
    EXPECT_EQ(program, webui);
    EXPECT_TRUE(program.contains(u"pt_BR"_s));
    EXPECT_TRUE(program.contains(u"uz@Latn"_s));

    for (const QString &locale : program)
    {
        QTranslator translator;
        EXPECT_TRUE(translator.load(u":/lang/zendrix_"_s + locale)) << qPrintable(locale);
        EXPECT_TRUE(translator.load(u":/www/translations/webui_"_s + locale)) << qPrintable(locale);
    }

    // A regional locale without a catalogue of its own falls back to its language.
    QTranslator german;
    ASSERT_TRUE(german.load(u":/www/translations/webui_de_AT"_s));
    EXPECT_EQ(german.translate("Login", "Password"), u"Passwort"_s);
}
