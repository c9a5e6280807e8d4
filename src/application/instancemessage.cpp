/*
 * Turns command line parameters into a single text and back, so that one process can pass them to
 * another. serializeParams() writes only options that are set, as "@key=value" or a bare "@key",
 * and then the torrent sources without a key. parseParamsMessage() splits at "|" and takes each
 * piece that matches no key as a source. Both sides share the key constants, so a new option needs
 * a constant and a branch in each function.
 */
#include "instancemessage.h"

#include <QStringList>

#include "commandlineparameters.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    // Both processes must agree on these texts: a key the reader does not know ends up among the
    // torrent sources.
    const QString PARAM_SAVEPATH = u"@savePath"_s;
    const QString PARAM_ADDSTOPPED = u"@addStopped"_s;
    const QString PARAM_SKIPCHECKING = u"@skipChecking"_s;
    const QString PARAM_CATEGORY = u"@category"_s;
    const QString PARAM_SEQUENTIAL = u"@sequential"_s;
    const QString PARAM_FIRSTLASTPIECEPRIORITY = u"@firstLastPiecePriority"_s;
    const QString PARAM_SKIPDIALOG = u"@skipDialog"_s;

    QString boolText(const bool value)
    {
        return value ? u"1"_s : u"0"_s;
    }

    bool boolFromText(const QString &value)
    {
        // Anything but a non-zero decimal number reads as false.
        return value.toInt() != 0;
    }
}

QString serializeParams(const CommandLineParameters &params)
{
    QStringList items;
    const BitTorrent::AddTorrentParams &addParams = params.addTorrentParams;

    if (!addParams.savePath.isEmpty())
        items.append(PARAM_SAVEPATH + u'=' + addParams.savePath.data());
    // An unset optional is left out, which keeps "not specified" distinct from an explicit "0" at
    // the reader.
    if (addParams.addStopped.has_value())
        items.append(PARAM_ADDSTOPPED + u'=' + boolText(*addParams.addStopped));
    // Plain flags travel as a bare key; its presence alone means true.
    if (addParams.skipChecking)
        items.append(PARAM_SKIPCHECKING);
    if (!addParams.category.isEmpty())
        items.append(PARAM_CATEGORY + u'=' + addParams.category);
    if (addParams.sequential)
        items.append(PARAM_SEQUENTIAL);
    if (addParams.firstLastPiecePriority)
        items.append(PARAM_FIRSTLASTPIECEPRIORITY);
    if (params.skipDialog.has_value())
        items.append(PARAM_SKIPDIALOG + u'=' + boolText(*params.skipDialog));

    items.append(params.torrentSources);
    // A save path of /data, addStopped set to true and one source a.torrent give
    // "@savePath=/data|@addStopped=1|a.torrent".
    return items.join(u'|');
}

CommandLineParameters parseParamsMessage(const QString &message)
{
    CommandLineParameters params;
    BitTorrent::AddTorrentParams &addParams = params.addTorrentParams;

    for (const QString &rawPiece : message.split(u'|', Qt::SkipEmptyParts))
    {
        const QString piece = rawPiece.trimmed();
        // A piece of blanks names no torrent; as a source it would fail to add.
        if (piece.isEmpty())
            continue;
        // Only the first "=" separates, so "@savePath=/a=b" yields the value "/a=b". A magnet link
        // also contains "=", but its key part matches no constant and the whole piece is kept as a
        // source.
        const qsizetype separator = piece.indexOf(u'=');
        const QString key = (separator < 0) ? piece : piece.first(separator);
        const QString value = (separator < 0) ? QString() : piece.sliced(separator + 1);

        // Pieces are applied in order, so a repeated key with a value overwrites the earlier one.
        if (key == PARAM_SAVEPATH)
            addParams.savePath = Path(value);
        else if (key == PARAM_ADDSTOPPED)
            addParams.addStopped = boolFromText(value);
        else if (key == PARAM_SKIPCHECKING)
            addParams.skipChecking = true;
        else if (key == PARAM_CATEGORY)
            addParams.category = value;
        else if (key == PARAM_SEQUENTIAL)
            addParams.sequential = true;
        else if (key == PARAM_FIRSTLASTPIECEPRIORITY)
            addParams.firstLastPiecePriority = true;
        else if (key == PARAM_SKIPDIALOG)
            params.skipDialog = boolFromText(value);
        else
            params.torrentSources.append(piece);
    }

    return params;
}
