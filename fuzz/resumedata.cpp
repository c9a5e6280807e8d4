// Reads the input as a torrent's record in the bencoded folder store: the
// part before the first "\n--\n" as its .fastresume file, the rest (when the
// separator is there) as its .torrent file. A record the store accepts must
// come back from the store's own writing of it, and the name, category, tags
// and save path must survive that round.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include <QByteArray>
#include <QDir>
#include <QEventLoop>
#include <QFile>

#include "core/path.h"
#include "resume/bencoderesumedatastorage.h"
#include "resume/resumerecord.h"
#include "torrent/torrentid.h"

#include "fuzzprofile.h"

namespace
{
    const QString ID = QStringLiteral("0123456789abcdef0123456789abcdef01234567");

    void check(const bool condition)
    {
        if (!condition)
            std::abort();
    }

    void writeFile(const Path &path, const QByteArray &data)
    {
        QFile file {path.data()};
        check(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        check(file.write(data) == data.size());
    }
}

// Qt keeps 80 bytes once per process after the store's writer thread has
// run (seen with any number of inputs); they are not the program's.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt6Core.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, const std::size_t size)
{
    const FuzzProfile &profile = FuzzProfile::instance();
    const Path folder = profile.root() / Path(QStringLiteral("BT_backup"));
    static const bool made = QDir().mkpath(folder.data());
    Q_UNUSED(made);

    const QByteArray input {reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)};
    const qsizetype separator = input.indexOf("\n--\n");
    const Path fastresumePath = folder / Path(ID + u".fastresume");
    const Path torrentPath = folder / Path(ID + u".torrent");
    writeFile(fastresumePath, (separator < 0) ? input : input.first(separator));
    QFile::remove(torrentPath.data());
    if (separator >= 0)
        writeFile(torrentPath, input.sliced(separator + 4));

    // A store of its own per input, as the program has one per start.
    const auto store = std::make_unique<BitTorrent::BencodeResumeDataStorage>(folder);
    const BitTorrent::TorrentID id = BitTorrent::TorrentID::fromString(ID);
    const BitTorrent::LoadResumeDataResult first = store->load(id);
    if (first)
    {
        store->store(id, first.value());
        // The writes happen on the store's own thread; its report says when
        // they are on disk.
        QEventLoop written;
        QObject::connect(store.get(), &BitTorrent::ResumeDataStorage::flushed, &written, &QEventLoop::quit);
        store->flush();
        written.exec();
        const BitTorrent::LoadResumeDataResult second = store->load(id);
        check(second.has_value());
        check(second->name == first->name);
        check(second->category == first->category);
        check(second->tags == first->tags);
        check(second->savePath == first->savePath);
        check(second->downloadPath == first->downloadPath);
        check(second->stopped == first->stopped);
        check(second->stopCondition == first->stopCondition);
        // The ratio is kept in thousandths.
        check(BitTorrent::ResumeRecord::encodeRatioLimit(second->ratioLimit)
                == BitTorrent::ResumeRecord::encodeRatioLimit(first->ratioLimit));
        check(second->seedingTimeLimit == first->seedingTimeLimit);
        check(second->inactiveSeedingTimeLimit == first->inactiveSeedingTimeLimit);
    }

    QFile::remove(fastresumePath.data());
    QFile::remove(torrentPath.data());
    return 0;
}
