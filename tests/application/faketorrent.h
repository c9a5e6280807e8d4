/*
 * Lets a test describe a torrent through plain public fields, which the overridden getters return
 * as they stand at the time of the call. Nothing is derived or checked, so a test that sets
 * related values, such as the three paths, keeps them consistent itself.
 */
#pragma once

#include <QString>

#include "core/path.h"
#include "core/tagset.h"
#include "torrent/infohash.h"
#include "torrentstub.h"

// A torrent with the properties that placeholders and mails read, all set by the test.
class FakeTorrent final : public BitTorrent::TorrentStub
{
public:
    BitTorrent::InfoHash infoHash() const override { return hash; }
    QString name() const override { return torrentName; }
    QString category() const override { return categoryName; }
    TagSet tags() const override { return tagSet; }
    Path savePath() const override { return save; }
    Path rootPath() const override { return root; }
    Path contentPath() const override { return content; }
    int filesCount() const override { return files; }
    qlonglong totalSize() const override { return total; }
    qlonglong wantedSize() const override { return wanted; }
    QString currentTracker() const override { return tracker; }
    qlonglong activeTime() const override { return active; }

    BitTorrent::InfoHash hash;
    QString torrentName;
    QString categoryName;
    TagSet tagSet;
    Path save;
    Path root;
    Path content;
    // -1 stands for a count or size not yet known, so an untouched object acts like a torrent
    // without metadata.
    int files = -1;
    qlonglong total = -1;
    qlonglong wanted = 0;
    QString tracker;
    qlonglong active = 0;
};
