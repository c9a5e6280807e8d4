#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QJsonValue;

namespace RSS
{
    class Article;

    // A node of the RSS tree: a folder or a feed, addressed by its path (the
    // names from the top of the tree down to the node, joined by
    // PathSeparator). The root folder alone has the empty path. Items have no
    // QObject parent: a folder owns its children, the session owns the root.
    class Item : public QObject
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(Item)

    public:
        ~Item() override = default;

        static const QChar PathSeparator;
        // Names in the path of an item below the root: each level is a
        // nested object in the saved tree, which must stay readable.
        static constexpr int MaxDepth = 100;

        // Newest first.
        virtual QList<Article *> articles() const = 0;
        virtual int unreadCount() const = 0;
        virtual void markAsRead() = 0;
        virtual void refresh() = 0;
        // Applies the session's current per-host fetch delay.
        virtual void updateFetchDelay() = 0;
        virtual QJsonValue toJsonValue(bool withData = false) const = 0;
        // Deletes the item's stored files before it is removed for good.
        virtual void cleanup() = 0;

        QString path() const;
        // The last component of the path; empty for the root folder.
        QString name() const;
        // Only this item changes: the session re-paths what lies below a folder.
        void setPath(const QString &path);

        // These work on the text alone and validate nothing.
        static QString joinPath(const QString &path1, const QString &path2);
        static QString parentPath(const QString &path);
        static QString relativeName(const QString &path);
        static bool isValidPath(const QString &path);
        static QStringList pathPrefixes(const QString &path);
        // The number of names in the path; none for the root.
        static int depth(const QString &path);

    signals:
        void pathChanged(Item *item = nullptr);
        void unreadCountChanged(Item *item = nullptr);
        void aboutToBeDestroyed(Item *item = nullptr);
        void newArticle(Article *article);
        void articleRead(Article *article);
        void articleAboutToBeRemoved(Article *article);

    protected:
        explicit Item(const QString &path);

    private:
        QString m_path;
    };
}
