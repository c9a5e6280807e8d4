/*
 * Selects torrents by testing them against one state class and up to four optional criteria that
 * must all hold. Both constructors only store the criteria; the one taking a name turns it into a
 * type through setTypeByName, which in turn goes through setType. match then rejects a null
 * torrent and asks the private matchers one after the other, stopping at the first that says no.
 * The state matcher holds no state knowledge of its own but forwards to the torrent's queries. The
 * ready-made constants restrict the state class alone.
 */
#include "torrentfilter.h"

#include "torrent/torrent.h"

using namespace Qt::Literals::StringLiterals;

// Defaults of both constructors: an optional without a value makes its matcher accept the torrent
// without asking it anything.
const std::optional<QString> TorrentFilter::AnyCategory;
const std::optional<Tag> TorrentFilter::AnyTag;
const std::optional<BitTorrent::TorrentIDSet> TorrentFilter::AnyID;

const TorrentFilter TorrentFilter::DownloadingTorrent {TorrentFilter::Downloading};
const TorrentFilter TorrentFilter::SeedingTorrent {TorrentFilter::Seeding};
const TorrentFilter TorrentFilter::CompletedTorrent {TorrentFilter::Completed};
const TorrentFilter TorrentFilter::RunningTorrent {TorrentFilter::Running};
const TorrentFilter TorrentFilter::StoppedTorrent {TorrentFilter::Stopped};
const TorrentFilter TorrentFilter::ActiveTorrent {TorrentFilter::Active};
const TorrentFilter TorrentFilter::InactiveTorrent {TorrentFilter::Inactive};
const TorrentFilter TorrentFilter::StalledTorrent {TorrentFilter::Stalled};
const TorrentFilter TorrentFilter::StalledUploadingTorrent {TorrentFilter::StalledUploading};
const TorrentFilter TorrentFilter::StalledDownloadingTorrent {TorrentFilter::StalledDownloading};
const TorrentFilter TorrentFilter::CheckingTorrent {TorrentFilter::Checking};
const TorrentFilter TorrentFilter::MovingTorrent {TorrentFilter::Moving};
const TorrentFilter TorrentFilter::ErroredTorrent {TorrentFilter::Errored};

TorrentFilter::TorrentFilter(const Type type, const std::optional<BitTorrent::TorrentIDSet> &idSet
        , const std::optional<QString> &category, const std::optional<Tag> &tag, const std::optional<bool> isPrivate)
    : m_type {type}
    , m_category {category}
    , m_tag {tag}
    , m_idSet {idSet}
    , m_private {isPrivate}
{
}

TorrentFilter::TorrentFilter(const QString &filter, const std::optional<BitTorrent::TorrentIDSet> &idSet
        , const std::optional<QString> &category, const std::optional<Tag> &tag, const std::optional<bool> isPrivate)
    : m_category {category}
    , m_tag {tag}
    , m_idSet {idSet}
    , m_private {isPrivate}
{
    // m_type already holds All from its initializer in the class, so an unknown name leaves a
    // filter on every state. The result, whether the type changed, has no use here.
    setTypeByName(filter);
}

TorrentFilter::Type TorrentFilter::type() const
{
    return m_type;
}

// Returns whether the type differs from before, so a caller can tell a real change from a repeated
// setting.
bool TorrentFilter::setType(const Type type)
{
    if (m_type == type)
        return false;

    m_type = type;
    return true;
}

// Names are compared exactly, case included. A false result means "same type as before", not
// "unknown name": on a Seeding filter "foo" sets All and returns true, while on an All filter it
// returns false.
bool TorrentFilter::setTypeByName(const QString &filter)
{
    Type type = All;

    if (filter == u"downloading")
        type = Downloading;
    else if (filter == u"seeding")
        type = Seeding;
    else if (filter == u"completed")
        type = Completed;
    else if (filter == u"stopped")
        type = Stopped;
    else if (filter == u"running")
        type = Running;
    else if (filter == u"active")
        type = Active;
    else if (filter == u"inactive")
        type = Inactive;
    else if (filter == u"stalled")
        type = Stalled;
    else if (filter == u"stalled_uploading")
        type = StalledUploading;
    else if (filter == u"stalled_downloading")
        type = StalledDownloading;
    else if (filter == u"checking")
        type = Checking;
    else if (filter == u"moving")
        type = Moving;
    else if (filter == u"errored")
        type = Errored;

    return setType(type);
}

bool TorrentFilter::match(const BitTorrent::Torrent *const torrent) const
{
    if (!torrent)
        return false;

    // The pointer is checked once above; the matchers dereference it without a check of their own,
    // so they must be reached through here.
    return matchState(torrent) && matchHash(torrent) && matchCategory(torrent) && matchTag(torrent)
            && matchPrivate(torrent);
}

bool TorrentFilter::matchState(const BitTorrent::Torrent *const torrent) const
{
    using BitTorrent::TorrentState;

    // Deferred in a lambda so that the state is fetched only by the cases that compare it.
    const auto state = [torrent] { return torrent->state(); };
    switch (m_type)
    {
    case All:
        return true;
    case Downloading:
        return torrent->isDownloading();
    case Seeding:
        return torrent->isUploading();
    case Completed:
        return torrent->isCompleted();
    case Running:
        return torrent->isRunning();
    case Stopped:
        return torrent->isStopped();
    case Active:
        return torrent->isActive();
    case Inactive:
        return torrent->isInactive();
    // Covers both directions, so it selects the union of what the two narrower stalled types
    // select.
    case Stalled:
    {
        const TorrentState value = state();
        return (value == TorrentState::StalledUploading) || (value == TorrentState::StalledDownloading);
    }
    case StalledUploading:
        return state() == TorrentState::StalledUploading;
    case StalledDownloading:
        return state() == TorrentState::StalledDownloading;
    case Checking:
    {
        const TorrentState value = state();
        return (value == TorrentState::CheckingUploading) || (value == TorrentState::CheckingDownloading)
                || (value == TorrentState::CheckingResumeData);
    }
    case Moving:
        return torrent->isMoving();
    case Errored:
        return torrent->isErrored();
    }
    // Reached only if m_type holds a value outside the enumeration; such a filter matches nothing.
    return false;
}

bool TorrentFilter::matchHash(const BitTorrent::Torrent *const torrent) const
{
    return !m_idSet || m_idSet->contains(torrent->id());
}

bool TorrentFilter::matchCategory(const BitTorrent::Torrent *const torrent) const
{
    return !m_category || torrent->belongsToCategory(*m_category);
}

bool TorrentFilter::matchTag(const BitTorrent::Torrent *const torrent) const
{
    if (!m_tag)
        return true;

    // The empty tag stands for "no tag at all".
    if (m_tag->isEmpty())
        return torrent->tags().empty();

    return torrent->hasTag(*m_tag);
}

bool TorrentFilter::matchPrivate(const BitTorrent::Torrent *const torrent) const
{
    if (!m_private)
        return true;

    // Without metadata a torrent is taken as public.
    const bool isPrivate = torrent->hasMetadata() && torrent->isPrivate();
    // Plain equality, so a filter for false also selects torrents still without metadata, and one
    // for true leaves them out until the metadata arrives.
    return isPrivate == *m_private;
}
