#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "torrent/loadtorrentparams.h"
#include "resume/resumedatastorage.h"
#include "torrent/torrentid.h"
#include "helpers/resumetestrecords.h"

// What the resume-data tests share besides the records: comparing records,
// running a store's start-up loading to the end. The test
// process runs with the log, a profile (with profile-relative paths) in a
// temporary folder, the settings and the preferences.
namespace ResumeDataTest
{
    // The permission bits of a file, -1 when there is none.
    int fileMode(const QString &path);

    // Records that together take every field through a store and back:
    // with and without metadata, stopped under automatic management without
    // tags and SSL data, and forced with other limits and key names.
    QList<BitTorrent::LoadTorrentParams> roundTripRecords();

    // Compares every field that a store keeps.
    void expectSameRecord(const BitTorrent::LoadTorrentParams &expected, const BitTorrent::LoadTorrentParams &actual);

    // Runs loadAll and fetches until loadFinished; `announced` gets the list
    // sent with loadStarted.
    QList<BitTorrent::LoadedResumeData> loadAll(BitTorrent::ResumeDataStorage &storage
            , QList<BitTorrent::TorrentID> *announced = nullptr);
}
