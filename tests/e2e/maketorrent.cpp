// Makes a .torrent file for content that already exists, for the black-box
// tests, which have no torrent creator of their own. Prints its magnet link.
//   e2e_maketorrent <out.torrent> <parent folder> <name> [--hybrid] [--private] [--tracker=URL] [--piece-size=BYTES]
// <parent folder>/<name> is the file or folder to describe.

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/file_storage.hpp>
#include <libtorrent/magnet_uri.hpp>
#include <libtorrent/torrent_info.hpp>

int main(int argc, char *argv[])
{
    if (argc < 4)
    {
        std::fprintf(stderr, "usage: %s <out.torrent> <parent folder> <name> [--hybrid] [--private] [--tracker=URL] [--piece-size=BYTES]\n", argv[0]);
        return 2;
    }

    const std::string outPath = argv[1];
    const std::string parent = argv[2];
    const std::string name = argv[3];
    lt::create_flags_t flags = lt::create_torrent::v1_only;
    std::vector<std::string> trackers;
    int pieceSize = 0;
    bool isPrivate = false;
    for (int i = 4; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--hybrid")
            flags = {};
        else if (arg == "--private")
            isPrivate = true;
        else if (arg.rfind("--tracker=", 0) == 0)
            trackers.push_back(arg.substr(10));
        else if (arg.rfind("--piece-size=", 0) == 0)
            pieceSize = std::stoi(arg.substr(13));
    }

    try
    {
        lt::file_storage fileStorage;
        lt::add_files(fileStorage, parent + "/" + name);
        lt::create_torrent creator {fileStorage, pieceSize, flags};
        creator.set_priv(isPrivate);
        for (const std::string &tracker : trackers)
            creator.add_tracker(tracker);
        lt::set_piece_hashes(creator, parent);

        std::vector<char> buffer;
        lt::bencode(std::back_inserter(buffer), creator.generate());
        std::ofstream out {outPath, std::ios::binary};
        out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        if (!out)
            return 1;

        const lt::torrent_info info {buffer, lt::from_span};
        std::printf("%s\n", lt::make_magnet_uri(info).c_str());
        return 0;
    }
    catch (const std::exception &err)
    {
        std::fprintf(stderr, "%s\n", err.what());
        return 1;
    }
}
