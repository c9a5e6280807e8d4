#pragma once

#include <optional>

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include "core/path.h"
#include "torrent/addtorrentparams.h"

// The options, torrent sources and add options of one command line, with
// the environment variables applied underneath.
struct CommandLineParameters
{
    bool showHelp = false;
    bool showVersion = false;
    bool confirmLegalNotice = false;
    bool relativeFastresume = false;
    bool shouldDaemonize = false;
    int webUIPort = -1;
    int torrentingPort = -1;
    std::optional<bool> skipDialog;
    Path profileDir;
    QString configurationName;
    QStringList torrentSources;
    BitTorrent::AddTorrentParams addTorrentParams;
    QString unknownParameter;

    static CommandLineParameters fromEnvironment(const QProcessEnvironment &env);
};

// Throws CommandLineParameterError for a bad command line. An option that is
// not known stops parsing and lands in unknownParameter instead.
CommandLineParameters parseCommandLineArguments(const QStringList &args
        , const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());

QString stripMatchingQuotes(const QString &text, QStringView quoteChars = u"'\"");

QString padUsageColumn(const QString &text);
QString wrapUsageText(const QString &text, int indentation = 31, int wrapColumn = 80);
QString buildUsageText(const QString &programName);
void printUsage(const QString &programName);
