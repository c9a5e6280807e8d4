#pragma once

#include <QString>
#include <QStringList>

namespace BitTorrent
{
    class Torrent;
}

// The command line of a program run for a torrent: "%" and a letter stand
// for the torrent's properties (N name, L category, G tags, F content path,
// R root path, D save path, C file count, Z total size, T current tracker,
// I v1 hash, J v2 hash, K torrent id). Replaced from the end of the text
// backwards, so a value is never examined again.
QString expandPlaceholders(const QString &text, const BitTorrent::Torrent *torrent);

// An argument wholly in double quotes loses that one pair; any other
// quotes stay.
QString unquoteArgument(const QString &argument);

// The program and its arguments: split first and then expanded, so a value
// with spaces or quotes stays inside its argument. No shell is involved.
QStringList externalProgramArguments(const QString &program, const BitTorrent::Torrent *torrent);
