/*
 * Converts the save options of one category to and from JSON. The download path packs three states
 * into one key: absent for unset, false for disabled, and a string for enabled with that path,
 * which may be empty.
 */
#include "categoryoptions.h"

#include <QJsonObject>
#include <QJsonValue>

using namespace Qt::Literals::StringLiterals;

namespace
{
    const QString KEY_SAVEPATH = u"save_path"_s;
    const QString KEY_DOWNLOADPATH = u"download_path"_s;
}

BitTorrent::CategoryOptions BitTorrent::CategoryOptions::fromJSON(const QJsonObject &jsonObj)
{
    CategoryOptions options;
    options.savePath = Path(jsonObj.value(KEY_SAVEPATH).toString());

    // A value that is neither boolean nor string, a missing key included, leaves the option unset
    // and so inherited.
    const QJsonValue downloadPathValue = jsonObj.value(KEY_DOWNLOADPATH);
    if (downloadPathValue.isBool())
        options.downloadPath = {downloadPathValue.toBool(), {}};
    else if (downloadPathValue.isString())
        options.downloadPath = {true, Path(downloadPathValue.toString())};

    return options;
}

QJsonObject BitTorrent::CategoryOptions::toJSON() const
{
    QJsonObject jsonObj {{KEY_SAVEPATH, savePath.data()}};
    if (downloadPath)
    {
        // "true" is never written: an enabled option always carries its path,
        // so the reader can tell it from the disabled one.
        jsonObj[KEY_DOWNLOADPATH] = downloadPath->enabled
                ? QJsonValue(downloadPath->path.data()) : QJsonValue(false);
    }
    return jsonObj;
}
