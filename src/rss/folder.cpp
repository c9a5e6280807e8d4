/*
 * Folds a whole subtree into one item: queries and commands go down to the children, signals come
 * back up. A nested folder answers through the same interface, so each call recurses. Neither
 * articles nor counts are cached here. addChild() and removeChild() keep the child list and the
 * signal connections in step.
 */
#include "folder.h"

#include <algorithm>

#include <QJsonObject>
#include <QJsonValue>

#include "rss/article.h"

RSS::Folder::Folder(const QString &path)
    : Item(path)
{
}

RSS::Folder::~Folder()
{
    // Sent while the children still exist, so that a directly connected slot can still walk the
    // subtree.
    emit aboutToBeDestroyed(this);

    // No removal or unread-count notices: the whole subtree goes at once.
    const QList<Item *> items = m_items;
    for (Item *item : items)
        delete item;
}

QList<RSS::Article *> RSS::Folder::articles() const
{
    QList<Article *> result;
    for (const Item *item : m_items)
    {
        // Each child's list is newest first already: merging keeps the whole
        // list so, and equal dates keep earlier children first.
        const qsizetype middle = result.size();
        result.append(item->articles());
        // For example, dates 9, 4 merged with 7, 4 give 9, 7, 4, 4.
        std::inplace_merge(result.begin(), (result.begin() + middle), result.end()
                , [](const Article *a, const Article *b) { return Article::isNewer(a->date(), b->date()); });
    }
    return result;
}

int RSS::Folder::unreadCount() const
{
    int count = 0;
    for (const Item *item : m_items)
        count += item->unreadCount();
    return count;
}

// The walks below go over a copy: a child may be added or removed meanwhile.

void RSS::Folder::markAsRead()
{
    const QList<Item *> items = m_items;
    for (Item *item : items)
        item->markAsRead();
}

void RSS::Folder::refresh()
{
    const QList<Item *> items = m_items;
    for (Item *item : items)
        item->refresh();
}

void RSS::Folder::updateFetchDelay()
{
    const QList<Item *> items = m_items;
    for (Item *item : items)
        item->updateFetchDelay();
}

QJsonValue RSS::Folder::toJsonValue(const bool withData) const
{
    // Keyed by name: of two children with the same name, only the later one would be kept.
    QJsonObject jsonObj;
    for (const Item *item : m_items)
        jsonObj.insert(item->name(), item->toJsonValue(withData));
    return jsonObj;
}

void RSS::Folder::cleanup()
{
    const QList<Item *> items = m_items;
    for (Item *item : items)
        item->cleanup();
}

QList<RSS::Item *> RSS::Folder::childItems() const
{
    return m_items;
}

void RSS::Folder::addChild(Item *item)
{
    Q_ASSERT(item);
    Q_ASSERT(!m_items.contains(item));

    // Listed and connected before the articles are announced, so that a slot asking this folder
    // for its articles finds the new ones included.
    m_items.append(item);
    connect(item, &Item::newArticle, this, &Item::newArticle, Qt::DirectConnection);
    connect(item, &Item::articleRead, this, &Item::articleRead, Qt::DirectConnection);
    connect(item, &Item::articleAboutToBeRemoved, this, &Item::articleAboutToBeRemoved, Qt::DirectConnection);
    connect(item, &Item::unreadCountChanged, this, &Folder::handleItemUnreadCountChanged, Qt::DirectConnection);

    const QList<Article *> itemArticles = item->articles();
    for (Article *article : itemArticles)
        emit newArticle(article);

    if (item->unreadCount() > 0)
        emit unreadCountChanged(this);
}

void RSS::Folder::removeChild(Item *item)
{
    Q_ASSERT(m_items.contains(item));

    const QList<Article *> itemArticles = item->articles();
    for (Article *article : itemArticles)
        emit articleAboutToBeRemoved(article);

    item->disconnect(this);
    m_items.removeOne(item);

    // The count is the item's own, but the notice follows the removal: if 3 of 10 unread articles
    // leave, listeners read 7.
    if (item->unreadCount() > 0)
        emit unreadCountChanged(this);
}

void RSS::Folder::handleItemUnreadCountChanged()
{
    // The folder names itself, not the child, so each ancestor in turn reports its own total.
    emit unreadCountChanged(this);
}
