// Writes generation after generation of resume data for a fixed set of
// torrents until it is killed. After each generation has been handed to the
// store and the store destroyed (so it is on disk), it prints
// "written <generation>". Each generation names the torrents after itself and
// stores a queue order of its own. The crash test kills it at random moments
// and checks what a reload finds.
//
// Usage: resumedata_writer folder|db <store path> <profile folder> <first generation>

#include <cstdio>
#include <memory>

#include <QCoreApplication>
#include <QList>
#include <QStringList>

#include "resume/bencoderesumedatastorage.h"
#include "resume/dbresumedatastorage.h"
#include "resumetestrecords.h"
#include "support/tempprofile.h"

using namespace Qt::Literals::StringLiterals;

int main(int argc, char **argv)
{
    QCoreApplication app {argc, argv};
    const QStringList args = app.arguments();
    if (args.size() != 5)
    {
        std::fputs("usage: resumedata_writer folder|db <store path> <profile folder> <first generation>\n", stderr);
        return 2;
    }

    const bool useDatabase = (args[1] == u"db");
    const Path storePath {args[2]};
    int generation = args[4].toInt();

    const TempProfile profile {{.services = TempProfile::Services::Preferences, .root = args[3]}};

    QList<BitTorrent::LoadTorrentParams> records;
    for (int i = 0; i < ResumeDataTest::CRASH_TEST_TORRENTS; ++i)
        records.append(ResumeDataTest::makeRecord(i, true));

    while (true)
    {
        {
            std::unique_ptr<BitTorrent::ResumeDataStorage> storage;
            if (useDatabase)
                storage = std::make_unique<BitTorrent::DBResumeDataStorage>(storePath);
            else
                storage = std::make_unique<BitTorrent::BencodeResumeDataStorage>(storePath);

            for (BitTorrent::LoadTorrentParams &record : records)
            {
                record.name = u"generation %1"_s.arg(generation);
                storage->store(ResumeDataTest::idOf(record), record);
            }
            storage->storeQueue(ResumeDataTest::crashTestQueue(generation));
        }

        std::printf("written %d\n", generation);
        std::fflush(stdout);
        ++generation;
    }
}
