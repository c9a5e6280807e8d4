/*
 * Prints the legal notice to standard output in one of two forms. Both share the heading and the
 * notice text; the interactive one then blocks on standard input, while the other names the option
 * that suppresses the message and returns at once.
 */
#include "legalnotice.h"

#include <cstdio>

#include <QCoreApplication>
#include <QString>

using namespace Qt::Literals::StringLiterals;

namespace
{
    QString tr(const char *text)
    {
        return QCoreApplication::translate("LegalNotice", text);
    }

    void writeOut(const QString &text)
    {
        // The output is UTF-8 whatever the locale's encoding is.
        const QByteArray bytes = text.toUtf8();
        std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    }
}

void printLegalNotice(const bool interactive)
{
    const QString title = tr("Legal Notice");
    const QString notice = tr("Zendrix is a file sharing program. When you run a torrent, its data will be made available to others by means of upload. Any content you share is your sole responsibility.");
    const QString heading = u"\n*** %1 ***\n"_s.arg(title);

    if (interactive)
    {
        writeOut(heading + notice + u"\n\n" + tr("No further notices will be issued.") + u"\n\n"
                + tr("Press 'Enter' key to continue..."));
        // The character read is discarded, and end of input also ends the wait, so this call
        // reports neither consent nor refusal.
        std::getchar();
    }
    else
    {
        writeOut(heading + notice + u"\n\n"
                + tr("If you have read the legal notice, you can use command line option `--confirm-legal-notice` to suppress this message.")
                + u"\n\n");
    }
}
