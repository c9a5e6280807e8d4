/*
 * Builds the argument list of a program to run for a torrent: the command is split, each argument
 * loses its outer quotes, and its placeholders are then filled in from the torrent. The torrent is
 * only read, and it is dereferenced as soon as a known placeholder occurs, so it must not be null
 * then.
 */
#include "externalprogram.h"

#include <algorithm>
#include <optional>

#include "core/path.h"
#include "core/string.h"
#include "core/tagset.h"
#include "torrent/infohash.h"
#include "torrent/torrent.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    // The value of a placeholder letter, or nothing for a letter that is none.
    std::optional<QString> placeholderValue(const QChar letter, const BitTorrent::Torrent *torrent)
    {
        // Letters are case-sensitive. For an unknown one the caller leaves the "%" and the letter
        // in the text.
        switch (letter.unicode())
        {
        case u'C':
            return QString::number(torrent->filesCount());
        case u'D':
            return torrent->savePath().toString();
        case u'F':
            return torrent->contentPath().toString();
        case u'G':
            return joinTags(torrent->tags(), u","_s);
        case u'I':
            {
                // A torrent without a valid v1 hash gives "-", so the argument does not become
                // empty.
                const BitTorrent::SHA1Hash hash = torrent->infoHash().v1();
                return hash.isValid() ? hash.toString() : u"-"_s;
            }
        case u'J':
            {
                const BitTorrent::SHA256Hash hash = torrent->infoHash().v2();
                return hash.isValid() ? hash.toString() : u"-"_s;
            }
        case u'K':
            return torrent->id().toString();
        case u'L':
            return torrent->category();
        case u'N':
            return torrent->name();
        case u'R':
            return torrent->rootPath().toString();
        case u'T':
            return torrent->currentTracker();
        case u'Z':
            return QString::number(torrent->totalSize());
        default:
            return std::nullopt;
        }
    }
}

QString expandPlaceholders(const QString &text, const BitTorrent::Torrent *torrent)
{
    QString result = text;
    // Starting at size - 2 keeps result[i + 1] in range, and texts shorter than two characters
    // skip the loop. A replacement moves only the text from i onwards, so lower positions stay
    // valid: in "%N%L" the pair at 2 is replaced first, then the one at 0.
    for (qsizetype i = (result.size() - 2); i >= 0; --i)
    {
        if (result[i] != u'%')
            continue;

        if (const std::optional<QString> value = placeholderValue(result[i + 1], torrent))
            result.replace(i, 2, *value);
        // The character in front of a "%" is never examined, so "%%N" keeps one "%".
        --i;
    }
    return result;
}

QString unquoteArgument(const QString &argument)
{
    // A lone quote both starts and ends the text; max() turns the length of -1 into 0, and the
    // result is empty.
    if ((argument.size() >= 1) && argument.startsWith(u'"') && argument.endsWith(u'"'))
        return argument.sliced(1, std::max<qsizetype>(0, (argument.size() - 2)));
    return argument;
}

QStringList externalProgramArguments(const QString &program, const BitTorrent::Torrent *torrent)
{
    QStringList arguments = Utils::String::splitCommand(program);
    // Unquoting comes before expanding, so quotes that belong to a torrent's name are kept.
    for (QString &argument : arguments)
        argument = expandPlaceholders(unquoteArgument(argument), torrent);
    return arguments;
}
