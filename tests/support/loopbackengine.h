#pragma once

// Helpers for tests that run a bare libtorrent session. Header-only so that
// only test programs that use the engine pay for its headers.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/file_storage.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_info.hpp>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace TestUtils
{
    // Only loopback is reachable: every discovery and port-mapping feature off,
    // listening on 127.0.0.1 on a port the system picks.
    inline lt::settings_pack loopbackSettings()
    {
        lt::settings_pack pack;
        pack.set_bool(lt::settings_pack::enable_dht, false);
        pack.set_bool(lt::settings_pack::enable_lsd, false);
        pack.set_bool(lt::settings_pack::enable_upnp, false);
        pack.set_bool(lt::settings_pack::enable_natpmp, false);
        pack.set_str(lt::settings_pack::listen_interfaces, "127.0.0.1:0");
        pack.set_str(lt::settings_pack::outgoing_interfaces, "127.0.0.1");
        pack.set_str(lt::settings_pack::dht_bootstrap_nodes, "");
        pack.set_int(lt::settings_pack::alert_mask, lt::alert_category::all);
        return pack;
    }

    struct TestFile
    {
        QString path;  // relative to the torrent's root
        QByteArray data;
    };

    // Writes the files under saveFolder and returns metadata describing them.
    inline std::shared_ptr<lt::torrent_info> makeTorrent(const QString &saveFolder, const QString &name
        , const std::vector<TestFile> &files, const int pieceSize = 16 * 1024)
    {
        lt::file_storage fileStorage;
        for (const TestFile &file : files)
        {
            const QString fullPath = saveFolder + u'/' + name + u'/' + file.path;
            QDir().mkpath(QFileInfo(fullPath).absolutePath());
            QFile out {fullPath};
            if (out.open(QIODevice::WriteOnly))
                out.write(file.data);
            fileStorage.add_file(QString(name + u'/' + file.path).toStdString(), file.data.size());
        }

        lt::create_torrent creator {fileStorage, pieceSize, lt::create_torrent::v1_only};
        lt::set_piece_hashes(creator, saveFolder.toStdString());
        std::vector<char> buffer;
        lt::bencode(std::back_inserter(buffer), creator.generate());
        return std::make_shared<lt::torrent_info>(buffer, lt::from_span);
    }

    inline QByteArray patternData(const int size, const char seed)
    {
        QByteArray data;
        data.reserve(size);
        for (int i = 0; i < size; ++i)
            data.append(static_cast<char>((seed + i * 7) & 0x7F));
        return data;
    }

    inline QByteArray readAll(const QString &path)
    {
        QFile file {path};
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
}
