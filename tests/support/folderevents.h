#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace TestUtils
{
    // Records, in the order the system saw them, the names that appear in
    // (created or renamed in) and disappear from (deleted or renamed away)
    // a few folders: the order of writes that no polling could catch.
    class FolderEvents
    {
    public:
        enum class Kind
        {
            Appeared,
            Disappeared
        };

        struct Event
        {
            Kind kind;
            QString path;  // the folder joined with the name
        };

        explicit FolderEvents(const QStringList &folders);
        ~FolderEvents();

        FolderEvents(const FolderEvents &) = delete;
        FolderEvents &operator=(const FolderEvents &) = delete;

        // Everything recorded since construction.
        QList<Event> events();
        // Position of the first such event, or -1.
        qsizetype indexOf(Kind kind, const QString &path);

    private:
        void readPending();

        int m_fd = -1;
        QList<int> m_watches;
        QStringList m_folders;
        QList<Event> m_events;
    };
}
