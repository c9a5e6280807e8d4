#pragma once

#include <QList>

#include "rss/item.h"

namespace RSS
{
    // An inner node of the RSS tree. It owns its children and stands for its
    // whole subtree: its articles are all articles below it, newest first, and
    // every article signal and unread-count notice of a child climbs through it.
    class Folder final : public Item
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(Folder)

    public:
        explicit Folder(const QString &path = {});
        ~Folder() override;

        QList<Article *> articles() const override;
        int unreadCount() const override;
        void markAsRead() override;
        void refresh() override;
        void updateFetchDelay() override;
        QJsonValue toJsonValue(bool withData = false) const override;
        void cleanup() override;

        // In the order they were added.
        QList<Item *> childItems() const;

        // The item must not be in any folder yet; it is appended.
        void addChild(Item *item);
        // The item must be a child; it is taken out, not destroyed.
        void removeChild(Item *item);

    private slots:
        void handleItemUnreadCountChanged();

    private:
        QList<Item *> m_items;
    };
}
