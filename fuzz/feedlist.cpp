// Reads the input as the feed list file ("feeds.json") of a new RSS session.
// Whatever the session takes from it must form one tree: every item is found
// under its own path, and no two feeds share an address.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSet>

#include "core/path.h"
#include "network/downloadmanager.h"
#include "network/proxyconfigurationmanager.h"
#include "rss/feed.h"
#include "rss/folder.h"
#include "rss/item.h"
#include "rss/session.h"
#include "settings/profile.h"

#include "fuzzprofile.h"

namespace
{
    void check(const bool condition)
    {
        if (!condition)
            std::abort();
    }

    void checkTree(const RSS::Session &session, const RSS::Folder *folder, QSet<QString> &urls)
    {
        for (const RSS::Item *item : folder->childItems())
        {
            check(session.itemByPath(item->path()) == item);
            if (const auto *feed = qobject_cast<const RSS::Feed *>(item))
            {
                check(!urls.contains(feed->url()));
                urls.insert(feed->url());
                check(session.feedByURL(feed->url()) == feed);
            }
            else if (const auto *subfolder = qobject_cast<const RSS::Folder *>(item))
            {
                checkTree(session, subfolder, urls);
            }
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, const std::size_t size)
{
    FuzzProfile::instance();
    // Feeds tell the download manager how often their host may be asked.
    static const bool downloads = []
    {
        Net::ProxyConfigurationManager::initInstance();
        Net::DownloadManager::initInstance();
        return true;
    }();
    Q_UNUSED(downloads);
    const Path folder = specialFolderLocation(SpecialFolder::Config) / Path(QStringLiteral("rss"));
    static const bool made = QDir().mkpath(folder.data());
    Q_UNUSED(made);

    const Path listPath = folder / Path(QStringLiteral("feeds.json"));
    {
        QFile file {listPath.data()};
        check(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        check(file.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size)) == static_cast<qint64>(size));
    }

    {
        RSS::Session session;
        QSet<QString> urls;
        checkTree(session, session.rootFolder(), urls);
    }
    QFile::remove(listPath.data());
    return 0;
}
