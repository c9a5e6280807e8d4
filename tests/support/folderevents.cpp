/*
 * Watches folders through one inotify descriptor and turns what the kernel queued into a growing
 * list of events. Nothing is read in the background: both queries drain the queue through
 * readPending before they look at the list. A watch and its folder share the same index in their
 * two lists, which is how an event finds its path.
 */
#include "folderevents.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <QFile>

TestUtils::FolderEvents::FolderEvents(const QStringList &folders)
    : m_fd {::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)}
    , m_folders {folders}
{
    for (const QString &folder : folders)
    {
        // A failed watch is stored as -1, so later folders keep matching indexes.
        m_watches.append(::inotify_add_watch(m_fd, QFile::encodeName(folder).constData()
                , (IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM)));
    }
}

TestUtils::FolderEvents::~FolderEvents()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QList<TestUtils::FolderEvents::Event> TestUtils::FolderEvents::events()
{
    readPending();
    return m_events;
}

qsizetype TestUtils::FolderEvents::indexOf(const Kind kind, const QString &path)
{
    readPending();
    for (qsizetype i = 0; i < m_events.size(); ++i)
    {
        if ((m_events[i].kind == kind) && (m_events[i].path == path))
            return i;
    }
    return -1;
}

void TestUtils::FolderEvents::readPending()
{
    alignas(inotify_event) char buffer[64 * 1024];
    while (true)
    {
        const ssize_t length = ::read(m_fd, buffer, sizeof(buffer));
        // The descriptor is non-blocking, so an empty queue gives -1 and ends the loop.
        if (length <= 0)
            return;

        for (ssize_t offset = 0; offset < length; )
        {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + offset);
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);

            const qsizetype folderIndex = m_watches.indexOf(event->wd);
            // Events about the watched folder itself, and queue overflow notices, carry no name.
            if ((folderIndex < 0) || (event->len == 0))
                continue;

            const Kind kind = (event->mask & (IN_CREATE | IN_MOVED_TO)) ? Kind::Appeared : Kind::Disappeared;
            m_events.append({kind, m_folders[folderIndex] + u'/' + QFile::decodeName(event->name)});
        }
    }
}
