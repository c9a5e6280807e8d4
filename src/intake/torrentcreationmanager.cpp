/*
 * Turns creation requests into tasks and runs them on a private thread pool. createTask() makes
 * room, pairs a creator with a task and queues the creator; the task then records what the creator
 * reports. The list and the id table hold the same tasks, so additions and removals touch both.
 * Dropping the last pointer to a task interrupts its creator, which is how deleting a task also
 * stops its work.
 */
#include "torrentcreationmanager.h"

#include <algorithm>

#include <QThreadPool>
#include <QUuid>

#include "torrentcreationtask.h"

using namespace Qt::Literals::StringLiterals;

BitTorrent::TorrentCreationManager::TorrentCreationManager(IApplication *app, QObject *parent)
    : ApplicationComponent(app, parent)
    , m_maxTasks {SettingDecl<int> {u"TorrentCreator/Manager/MaxTasks"_s, 256}}
    , m_numThreads {SettingDecl<int> {u"TorrentCreator/Manager/NumThreads"_s, 1}}
    , m_threadPool {new QThreadPool(this)}
{
    m_threadPool->setObjectName(u"TorrentCreationManager m_threadPool"_s);
    // Zero or a negative number leaves the pool's own default, which follows the number of
    // processor cores.
    if (m_numThreads.get() > 0)
        m_threadPool->setMaxThreadCount(m_numThreads.get());
}

BitTorrent::TorrentCreationManager::~TorrentCreationManager()
{
    stopCreations();
    // Waits for the creations that were running, while their tasks still
    // exist; the tasks go after that.
    delete m_threadPool;
    m_threadPool = nullptr;
    m_tasksById.clear();
    m_tasks.clear();
}

std::shared_ptr<BitTorrent::TorrentCreationTask> BitTorrent::TorrentCreationManager::createTask(
        const TorrentCreatorParams &params, const bool startSeeding)
{
    if (isFull())
    {
        // tasks() returns a sorted copy, so removing from m_tasks does not disturb the loop. With
        // a limit of 10 and 12 tasks, the three oldest finished ones go, which leaves 9 and room
        // for the new one.
        for (const std::shared_ptr<TorrentCreationTask> &task : tasks())
        {
            if (!isFull())
                break;
            if (task->isFinished())
                removeTask(task);
        }
        if (isFull())
            return nullptr;
    }

    const QString id = newTaskId();
    auto *creator = new TorrentCreator(params, this);
    const auto task = std::make_shared<TorrentCreationTask>(app(), id, creator, startSeeding);
    // A task that goes stops its creation at the next check point.
    connect(task.get(), &QObject::destroyed, creator, &TorrentCreator::requestInterruption);

    m_tasks.append(task);
    m_tasksById.insert(id, task);
    // Last, because the creator may start at once: the task has connected its handlers by now and
    // misses no signal.
    m_threadPool->start(creator);
    return task;
}

std::shared_ptr<BitTorrent::TorrentCreationTask> BitTorrent::TorrentCreationManager::getTask(const QString &id) const
{
    return m_tasksById.value(id);
}

bool BitTorrent::TorrentCreationManager::deleteTask(const QString &id)
{
    const std::shared_ptr<TorrentCreationTask> task = m_tasksById.value(id);
    if (!task)
        return false;

    removeTask(task);
    return true;
}

QList<std::shared_ptr<BitTorrent::TorrentCreationTask>> BitTorrent::TorrentCreationManager::tasks() const
{
    QList<std::shared_ptr<TorrentCreationTask>> result = m_tasks;
    std::stable_sort(result.begin(), result.end(), [](const auto &left, const auto &right)
    {
        const bool leftFinished = left->isFinished();
        const bool rightFinished = right->isFinished();
        if (leftFinished != rightFinished)
            return !leftFinished;
        return left->timeAdded() < right->timeAdded();
    });
    return result;
}

void BitTorrent::TorrentCreationManager::stopCreations()
{
    // Creators that never started stay children of the manager until it goes.
    m_threadPool->clear();
    for (TorrentCreator *creator : findChildren<TorrentCreator *>(Qt::FindDirectChildrenOnly))
        creator->requestInterruption();
}

QString BitTorrent::TorrentCreationManager::newTaskId() const
{
    QString id;
    do
    {
        id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    }
    while (m_tasksById.contains(id));
    return id;
}

// A negative limit counts as full, so then no task is accepted.
bool BitTorrent::TorrentCreationManager::isFull() const
{
    const int maxTasks = m_maxTasks.get();
    return (maxTasks < 0) || (m_tasks.size() >= maxTasks);
}

// Callers pass a pointer of their own, not the element in m_tasks, so the task outlives both
// removals.
void BitTorrent::TorrentCreationManager::removeTask(const std::shared_ptr<TorrentCreationTask> &task)
{
    m_tasksById.remove(task->id());
    m_tasks.removeOne(task);
}
