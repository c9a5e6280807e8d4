// Makes a .torrent file for content that already exists, for the black-box
// tests, which have no torrent creator of their own. Prints its magnet link.
//   e2e_maketorrent <out.torrent> <parent folder> <name> [--hybrid] [--private] [--tracker=URL] [--piece-size=BYTES]
// <parent folder>/<name> is the file or folder to describe.

#include <cstdio>
#include <exception>
#include <string>

#include <libtorrent/magnet_uri.hpp>
#include <libtorrent/torrent_info.hpp>

#include <QFile>
#include <QString>

#include "support/torrentfixtures.h"

int main(int argc, char *argv[])
{
    if (argc < 4)
    {
        std::fprintf(stderr, "usage: %s <out.torrent> <parent folder> <name> [--hybrid] [--private] [--tracker=URL] [--piece-size=BYTES]\n", argv[0]);
        return 2;
    }

    const QString outPath = QString::fromLocal8Bit(argv[1]);
    const QString parent = QString::fromLocal8Bit(argv[2]);
    TorrentFixtures::Spec spec = TorrentFixtures::existingContent(parent, QString::fromLocal8Bit(argv[3]));
    spec.pieceLength = 0;
    for (int i = 4; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--hybrid")
            spec.format = TorrentFixtures::Format::Hybrid;
        else if (arg == "--private")
            spec.isPrivate = true;
        else if (arg.starts_with("--tracker="))
        {
            // All in the first tier.
            if (spec.trackerTiers.isEmpty())
                spec.trackerTiers.append(QStringList());
            spec.trackerTiers[0].append(QString::fromStdString(arg.substr(10)));
        }
        else if (arg.starts_with("--piece-size="))
            spec.pieceLength = std::stoi(arg.substr(13));
    }

    try
    {
        const QByteArray data = TorrentFixtures::createFromExisting(spec, parent);
        QFile out {outPath};
        if (!out.open(QIODevice::WriteOnly) || (out.write(data) != data.size()) || !out.flush())
            return 1;

        const lt::torrent_info info {lt::span<const char>(data.constData(), data.size()), lt::from_span};
        std::printf("%s\n", lt::make_magnet_uri(info).c_str());
        return 0;
    }
    catch (const std::exception &err)
    {
        std::fprintf(stderr, "%s\n", err.what());
        return 1;
    }
}
