/*
 * Converts between the JSON file and the category map, handing failures back as translated text
 * instead of logging them. Loading gives up as a whole when the file cannot be read, parsed or is
 * no object, but a single bad name costs only that entry.
 */
#include "categoriesfile.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include "core/io.h"
#include "session/categorynames.h"
#include "core/logger.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    const qint64 MAX_CATEGORIES_FILE_SIZE = 1024 * 1024;

    // Free functions have no tr() of their own. The context must match the one the translations
    // are filed under, or the texts stay untranslated.
    QString tr(const char *text)
    {
        return QCoreApplication::translate("BitTorrent::SessionImpl", text);
    }
}

nonstd::expected<QMap<QString, BitTorrent::CategoryOptions>, QString>
BitTorrent::loadCategoriesFile(const Path &filePath)
{
    const auto readResult = Utils::IO::readFile(filePath, MAX_CATEGORIES_FILE_SIZE);
    if (!readResult)
        return nonstd::make_unexpected(tr("Failed to load Categories. %1").arg(readResult.error().message));

    QJsonParseError parseError;
    const QJsonDocument jsonDoc = QJsonDocument::fromJson(readResult.value(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
    {
        return nonstd::make_unexpected(tr("Failed to parse Categories configuration. File: \"%1\". Error: \"%2\"")
                .arg(filePath.toString(), parseError.errorString()));
    }

    // An array such as [] is valid JSON and passes the parser, so the top-level type needs its own
    // check.
    if (!jsonDoc.isObject())
    {
        return nonstd::make_unexpected(tr("Failed to load Categories configuration. File: \"%1\". Error: \"Invalid data format\"")
                .arg(filePath.toString()));
    }

    QMap<QString, CategoryOptions> categories;
    const QJsonObject jsonObj = jsonDoc.object();
    for (auto it = jsonObj.constBegin(); it != jsonObj.constEnd(); ++it)
    {
        if (!isValidCategoryName(it.key()))
        {
            LogMsg(tr("Skipped a category with an invalid name. Category: \"%1\"").arg(it.key()), Log::Warning);
            continue;
        }

        // toObject() gives an empty object for a value of another type, so an entry like "films":
        // 5 is kept, with the options that fromJSON() makes of an empty object.
        categories.insert(it.key(), CategoryOptions::fromJSON(it.value().toObject()));
    }
    return categories;
}

nonstd::expected<void, QString> BitTorrent::saveCategoriesFile(const Path &filePath, const QMap<QString, CategoryOptions> &categories)
{
    QJsonObject jsonObj;
    // Names are written as given: one that isValidCategoryName() refuses would be dropped at the
    // next load. An empty map writes an empty object.
    for (auto it = categories.cbegin(); it != categories.cend(); ++it)
        jsonObj[it.key()] = it.value().toJSON();

    const QByteArray data = QJsonDocument(jsonObj).toJson(QJsonDocument::Indented);
    const auto saveResult = Utils::IO::saveToFile(filePath, data);
    if (!saveResult)
    {
        return nonstd::make_unexpected(tr("Failed to save Categories configuration. File: \"%1\". Error: \"%2\"")
                .arg(filePath.toString(), saveResult.error()));
    }
    return {};
}
