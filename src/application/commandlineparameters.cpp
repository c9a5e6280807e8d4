/*
 * Turns the command line and the ZDX_ environment variables into one CommandLineParameters, and
 * builds the usage text from the same option objects. Each option is a constant that can recognize
 * its argument, read its value and format its usage column. Parsing fills the result from the
 * environment first and then lets the arguments overwrite it from left to right, so the last of
 * several values for one option wins. A malformed argument throws out of the parser, whereas a
 * flag or number that cannot be read from the environment quietly counts as not given.
 */
#include "commandlineparameters.h"

#include <cstdio>

#include <QCoreApplication>
#include <QFileInfo>

#include "core/exceptions.h"
#include "core/fs.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    QString tr(const char *text)
    {
        return QCoreApplication::translate("CMD Options", text);
    }

    // Being [[noreturn]], it can end a function that must return a value, as in
    // TriStateFlagOption::valueFromArgument(). For the WebUI port the text reads "Parameter
    // '--webui-port' must follow syntax '--webui-port=<integer value>'", since %1 is filled in
    // twice.
    [[noreturn]] void throwSyntaxError(const QString &longForm, const QString &valueHint)
    {
        throw CommandLineParameterError(tr("Parameter '%1' must follow syntax '%1=%2'").arg(longForm, valueHint));
    }

    // Shared name handling. Nothing here or in the derived classes is virtual: IntegerOption hides
    // the TextOption methods of the same name, so an option has to be used through its own type.
    // The name is kept as a pointer and must outlive the object, which string literals do.
    class CommandLineOption
    {
    public:
        QString longForm() const
        {
            return u"--"_s + QLatin1StringView(m_name);
        }

        // "webui-port" becomes "ZDX_WEBUI_PORT". The usage text describes this mapping to the
        // user, so the two must change together.
        QString environmentVariableName() const
        {
            return u"ZDX_"_s + QString::fromLatin1(m_name).toUpper().replace(u'-', u'_');
        }

    protected:
        explicit constexpr CommandLineOption(const char *name)
            : m_name {name}
        {
        }

    private:
        const char *m_name;
    };

    class FlagOption final : public CommandLineOption
    {
    public:
        explicit constexpr FlagOption(const char *name, const char shortcut = 0)
            : CommandLineOption(name)
            , m_shortcut {shortcut}
        {
        }

        // A flag takes no value: "--daemon" and "-d" match, but "--daemon=1" does not and ends up
        // as an unknown parameter. A shortcut of 0 means there is no short form.
        bool matches(const QString &arg) const
        {
            if (arg == longForm())
                return true;
            return (m_shortcut != 0) && (arg.size() == 2) && (arg[0] == u'-') && (arg[1] == QLatin1Char(m_shortcut));
        }

        // Only "1" and "true", in any letter case, switch the flag on; an unset variable, an empty
        // one or other text gives false.
        bool valueFromEnvironment(const QProcessEnvironment &env) const
        {
            const QString value = env.value(environmentVariableName());
            return (value == u"1") || (value.toUpper() == u"TRUE");
        }

        QString usageColumn() const
        {
            if (m_shortcut == 0)
                return longForm();
            return u'-' + QLatin1Char(m_shortcut) + u" | " + longForm();
        }

    private:
        char m_shortcut;
    };

    class TextOption : public CommandLineOption
    {
    public:
        explicit constexpr TextOption(const char *name)
            : CommandLineOption(name)
        {
        }

        // The '=' belongs to the match, so a bare "--profile" is not recognized and falls through
        // to the unknown parameter branch of the parser.
        bool matches(const QString &arg) const
        {
            return arg.startsWith(longForm() + u'=');
        }

        // Splitting at every '=' must leave exactly a name and a value. "--category=tv" returns
        // "tv" and "--category=" returns an empty text, while "--category=a=b" gives three parts
        // and throws.
        QString valueFromArgument(const QString &arg) const
        {
            const QStringList parts = arg.split(u'=');
            if (parts.size() != 2)
                throwSyntaxError(longForm(), u"<value>"_s);
            return stripMatchingQuotes(parts[1]);
        }

        QString valueFromEnvironment(const QProcessEnvironment &env) const
        {
            const QString value = env.value(environmentVariableName());
            return value.isEmpty() ? QString() : stripMatchingQuotes(value);
        }

        QString usageColumn(const char *valueName) const
        {
            return longForm() + u"=<" + tr(valueName) + u'>';
        }
    };

    class IntegerOption final : public TextOption
    {
    public:
        explicit constexpr IntegerOption(const char *name)
            : TextOption(name)
        {
        }

        // The base class removes a pair of quotes first, so "--webui-port='8080'" gives 8080. An
        // empty value, trailing letters or a number too large for int makes toInt() fail and
        // throws. The port range is left to checkedPort().
        int valueFromArgument(const QString &arg) const
        {
            const QString text = TextOption::valueFromArgument(arg);
            bool ok = false;
            const int value = text.toInt(&ok, 10);
            if (!ok)
                throwSyntaxError(longForm(), u"<integer value>"_s);
            return value;
        }

        // -1 means "not given" and equals the default of the port fields, so a variable that is
        // unset, empty or not a decimal number does not stop the program.
        int valueFromEnvironment(const QProcessEnvironment &env) const
        {
            const QString text = env.value(environmentVariableName());
            if (text.isEmpty())
                return -1;
            bool ok = false;
            const int value = text.toInt(&ok, 10);
            return ok ? value : -1;
        }
    };

    // A flag that can be true, false or not given at all. m_defaultValue is the meaning of the
    // bare option, not the value used when the option is absent.
    class TriStateFlagOption final : public CommandLineOption
    {
    public:
        constexpr TriStateFlagOption(const char *name, const bool defaultValue)
            : CommandLineOption(name)
            , m_defaultValue {defaultValue}
        {
        }

        // Compares only the text before the first '=', so "--add-stopped" and
        // "--add-stopped=false" both match, while "--add-stoppedx" does not.
        bool matches(const QString &arg) const
        {
            return arg.section(u'=', 0, 0) == longForm();
        }

        // A bare "--add-stopped" has one part and gives m_defaultValue. With two parts the value
        // must be true, false, 1 or 0; "--add-stopped=", "--add-stopped=yes" and a second '=' all
        // reach the throw at the end.
        bool valueFromArgument(const QString &arg) const
        {
            const QStringList parts = arg.split(u'=');
            if (parts.size() == 1)
                return m_defaultValue;
            if (parts.size() == 2)
            {
                const QString value = parts[1];
                if ((value.toUpper() == u"TRUE") || (value == u"1"))
                    return true;
                if ((value.toUpper() == u"FALSE") || (value == u"0"))
                    return false;
            }
            throwSyntaxError(longForm(), u"<true|false>"_s);
        }

        std::optional<bool> valueFromEnvironment(const QProcessEnvironment &env) const
        {
            // The fallback "-1" separates an unset variable from one that is set but empty. The
            // empty one counts as the bare option and gives m_defaultValue; the unset one gives no
            // answer, as does text that is not recognized.
            const QString value = env.value(environmentVariableName(), u"-1"_s);
            if (value.isEmpty())
                return m_defaultValue;
            if (value == u"-1")
                return std::nullopt;
            if ((value.toUpper() == u"TRUE") || (value == u"1"))
                return true;
            if ((value.toUpper() == u"FALSE") || (value == u"0"))
                return false;
            return std::nullopt;
        }

        QString usageColumn() const
        {
            return longForm() + u"=<true|false>";
        }

    private:
        bool m_defaultValue;
    };

    // Each name also determines the environment variable and the usage column, so renaming an
    // option changes all three.
    constexpr FlagOption HELP_OPTION {"help", 'h'};
    constexpr FlagOption VERSION_OPTION {"version", 'v'};
    constexpr FlagOption CONFIRM_LEGAL_NOTICE {"confirm-legal-notice"};
    constexpr IntegerOption WEBUI_PORT_OPTION {"webui-port"};
    constexpr IntegerOption TORRENTING_PORT_OPTION {"torrenting-port"};
    constexpr FlagOption DAEMON_OPTION {"daemon", 'd'};
    constexpr TextOption PROFILE_OPTION {"profile"};
    constexpr TextOption CONFIGURATION_OPTION {"configuration"};
    constexpr FlagOption RELATIVE_FASTRESUME {"relative-fastresume"};
    constexpr TextOption SAVE_PATH_OPTION {"save-path"};
    constexpr TriStateFlagOption STOPPED_OPTION {"add-stopped", true};
    constexpr FlagOption SKIP_HASH_CHECK_OPTION {"skip-hash-check"};
    constexpr TextOption CATEGORY_OPTION {"category"};
    constexpr FlagOption SEQUENTIAL_OPTION {"sequential"};
    constexpr FlagOption FIRST_AND_LAST_OPTION {"first-and-last"};
    constexpr TriStateFlagOption SKIP_DIALOG_OPTION {"skip-dialog", true};

    // An empty value stays an empty path and is not made absolute, so "--profile=" on the command
    // line cancels a profile taken from the environment.
    Path toProfilePath(const QString &value)
    {
        if (value.isEmpty())
            return {};
        return Utils::Fs::toAbsolutePath(Path(value));
    }

    // 0 and 65536 throw, 1 and 65535 pass. An argument can therefore never produce -1, which keeps
    // its meaning of "not given".
    int checkedPort(const IntegerOption &option, const QString &arg)
    {
        const int port = option.valueFromArgument(arg);
        if ((port < 1) || (port > 65535))
            throw CommandLineParameterError(tr("%1 must specify a valid port (1 to 65535).").arg(option.longForm()));
        return port;
    }

    // The description arrives untranslated and is translated here. The default indentation of
    // wrapUsageText(), 31, is the 4 leading spaces plus the 27 columns of padUsageColumn();
    // changing one without the other puts wrapped lines out of line with the first.
    QString usageLine(const QString &column, const char *description)
    {
        return padUsageColumn(column) + wrapUsageText(tr(description)) + u'\n';
    }
}

// Help and version are not read here, so only an argument can request them.
CommandLineParameters CommandLineParameters::fromEnvironment(const QProcessEnvironment &env)
{
    CommandLineParameters params;
    params.confirmLegalNotice = CONFIRM_LEGAL_NOTICE.valueFromEnvironment(env);
    params.relativeFastresume = RELATIVE_FASTRESUME.valueFromEnvironment(env);
    params.shouldDaemonize = DAEMON_OPTION.valueFromEnvironment(env);
    params.webUIPort = WEBUI_PORT_OPTION.valueFromEnvironment(env);
    params.torrentingPort = TORRENTING_PORT_OPTION.valueFromEnvironment(env);
    params.skipDialog = SKIP_DIALOG_OPTION.valueFromEnvironment(env);
    params.profileDir = toProfilePath(PROFILE_OPTION.valueFromEnvironment(env));
    params.configurationName = CONFIGURATION_OPTION.valueFromEnvironment(env);

    BitTorrent::AddTorrentParams &addParams = params.addTorrentParams;
    addParams.savePath = Path(SAVE_PATH_OPTION.valueFromEnvironment(env));
    addParams.addStopped = STOPPED_OPTION.valueFromEnvironment(env);
    addParams.skipChecking = SKIP_HASH_CHECK_OPTION.valueFromEnvironment(env);
    addParams.category = CATEGORY_OPTION.valueFromEnvironment(env);
    addParams.sequential = SEQUENTIAL_OPTION.valueFromEnvironment(env);
    addParams.firstLastPiecePriority = FIRST_AND_LAST_OPTION.valueFromEnvironment(env);
    return params;
}

CommandLineParameters parseCommandLineArguments(const QStringList &args, const QProcessEnvironment &env)
{
    // The environment has to come first, because the loop below overwrites just the fields whose
    // options are given. Plain flags are only ever set to true there, so no argument can undo one
    // that a variable switched on; the tri-state options can be undone with "=false".
    CommandLineParameters result = CommandLineParameters::fromEnvironment(env);
    BitTorrent::AddTorrentParams &addParams = result.addTorrentParams;

    // Index 0 holds the program name.
    for (qsizetype i = 1; i < args.size(); ++i)
    {
        const QString &arg = args[i];

        // Text starting with "--" is an option unless it ends in ".torrent", and so is a dash with
        // one more character. "-x" is thus reported as unknown, while a longer text with a single
        // dash, such as "-abc", is taken as a torrent source.
        const bool isOption = (arg.startsWith(u"--") && !arg.endsWith(u".torrent"))
            || (arg.startsWith(u'-') && (arg.size() == 2));
        if (!isOption)
        {
            // A relative file name is resolved now: the running instance that
            // may receive it works in another folder.
            const QFileInfo info {arg};
            // Text that names no existing file is kept word for word, which is how URLs pass
            // through.
            result.torrentSources.append(info.exists() ? info.absoluteFilePath() : arg);
            continue;
        }

        if (HELP_OPTION.matches(arg))
            result.showHelp = true;
        else if (VERSION_OPTION.matches(arg))
            result.showVersion = true;
        else if (CONFIRM_LEGAL_NOTICE.matches(arg))
            result.confirmLegalNotice = true;
        else if (WEBUI_PORT_OPTION.matches(arg))
            result.webUIPort = checkedPort(WEBUI_PORT_OPTION, arg);
        else if (TORRENTING_PORT_OPTION.matches(arg))
            result.torrentingPort = checkedPort(TORRENTING_PORT_OPTION, arg);
        else if (DAEMON_OPTION.matches(arg))
            result.shouldDaemonize = true;
        else if (PROFILE_OPTION.matches(arg))
            result.profileDir = toProfilePath(PROFILE_OPTION.valueFromArgument(arg));
        else if (RELATIVE_FASTRESUME.matches(arg))
            result.relativeFastresume = true;
        else if (CONFIGURATION_OPTION.matches(arg))
            result.configurationName = CONFIGURATION_OPTION.valueFromArgument(arg);
        else if (SAVE_PATH_OPTION.matches(arg))
            addParams.savePath = Path(SAVE_PATH_OPTION.valueFromArgument(arg));
        else if (STOPPED_OPTION.matches(arg))
            addParams.addStopped = STOPPED_OPTION.valueFromArgument(arg);
        else if (SKIP_HASH_CHECK_OPTION.matches(arg))
            addParams.skipChecking = true;
        else if (CATEGORY_OPTION.matches(arg))
            addParams.category = CATEGORY_OPTION.valueFromArgument(arg);
        else if (SEQUENTIAL_OPTION.matches(arg))
            addParams.sequential = true;
        else if (FIRST_AND_LAST_OPTION.matches(arg))
            addParams.firstLastPiecePriority = true;
        else if (SKIP_DIALOG_OPTION.matches(arg))
            result.skipDialog = SKIP_DIALOG_OPTION.valueFromArgument(arg);
        else
        {
            // What was read before the unknown option stays in the result; what follows it is not
            // looked at, not even "--help".
            result.unknownParameter = arg;
            break;
        }
    }

    return result;
}

// Removes one pair at most, and only when both ends are the same quote character: 'a' becomes a,
// while 'a" stays as it is. The size check keeps a lone quote from being taken as both ends of a
// pair; two quotes alone give an empty text.
QString stripMatchingQuotes(const QString &text, const QStringView quoteChars)
{
    if (text.size() <= 1)
        return text;
    const QChar first = text.front();
    if ((first == text.back()) && quoteChars.contains(first))
        return text.sliced(1, text.size() - 2);
    return text;
}

// "-h | --help" has 11 characters and gets 16 spaces. A text needs fewer than 27 characters to be
// set apart from its description; the longest untranslated ones, such as
// "--skip-dialog=<true|false>", have 26.
QString padUsageColumn(const QString &text)
{
    const int width = 27;
    QString result = u"    "_s + text;
    if (text.size() < width)
        result += QString(width - text.size(), u' ');
    return result;
}

// Breaks at spaces only, so a word longer than the limit stands unbroken on its own line. The
// first line is not indented, because the caller has already filled that space with the option
// column. An empty text is fine: split() then returns one empty word.
QString wrapUsageText(const QString &text, const int indentation, const int wrapColumn)
{
    const QStringList words = text.split(u' ');
    QStringList lines {words.first()};
    // The first line has less room, as the option column stands before it. With the defaults the
    // limit is 80 - 31 = 49 and the strict comparison allows 48 characters, ending at column 79.
    // Later lines contain their own indentation, so they are measured against the full 80.
    qsizetype limit = wrapColumn - indentation;
    for (qsizetype i = 1; i < words.size(); ++i)
    {
        const QString &word = words[i];
        if ((lines.last().size() + word.size() + 1) < limit)
        {
            lines.last() += u' ' + word;
        }
        else
        {
            lines.append(QString(indentation, u' ') + word);
            limit = wrapColumn;
        }
    }
    return lines.join(u'\n');
}

QString buildUsageText(const QString &programName)
{
    // QT_TRANSLATE_NOOP only marks a literal for the translation tools; the lookup happens in
    // usageLine() and usageColumn(), so a new description needs the mark and no tr() of its own.
    // The free paragraphs pass an indentation of 0, as no option column precedes them.
    QString text = tr("Usage:") + u'\n'
        + u"    " + programName + u' ' + tr("[options] [(<filename> | <url>)...]") + u'\n'
        + tr("Options:") + u'\n'
        + usageLine(HELP_OPTION.usageColumn(), QT_TRANSLATE_NOOP("CMD Options", "Display this help message and exit"))
        + usageLine(VERSION_OPTION.usageColumn(), QT_TRANSLATE_NOOP("CMD Options", "Display program version and exit"))
        + usageLine(CONFIRM_LEGAL_NOTICE.usageColumn(), QT_TRANSLATE_NOOP("CMD Options", "Confirm the legal notice"))
        + usageLine(WEBUI_PORT_OPTION.usageColumn(QT_TRANSLATE_NOOP("CMD Options", "port"))
            , QT_TRANSLATE_NOOP("CMD Options", "Change the WebUI port"))
        + usageLine(TORRENTING_PORT_OPTION.usageColumn(QT_TRANSLATE_NOOP("CMD Options", "port"))
            , QT_TRANSLATE_NOOP("CMD Options", "Change the torrenting port"))
        + usageLine(DAEMON_OPTION.usageColumn(), QT_TRANSLATE_NOOP("CMD Options", "Run in daemon-mode (background)"))
        + usageLine(PROFILE_OPTION.usageColumn(QT_TRANSLATE_NOOP("CMD Options", "dir"))
            , QT_TRANSLATE_NOOP("CMD Options", "Store configuration files in <dir>"))
        + usageLine(CONFIGURATION_OPTION.usageColumn(QT_TRANSLATE_NOOP("CMD Options", "name"))
            , QT_TRANSLATE_NOOP("CMD Options", "Store configuration files in directories Zendrix_<name>"))
        + usageLine(RELATIVE_FASTRESUME.usageColumn()
            , QT_TRANSLATE_NOOP("CMD Options", "Hack into libtorrent fastresume files and make file paths relative to the profile directory"))
        + usageLine(tr("files or URLs"), QT_TRANSLATE_NOOP("CMD Options", "Download the torrents passed by the user"))
        + u'\n'
        + wrapUsageText(tr("Options when adding new torrents:"), 0) + u'\n'
        + usageLine(SAVE_PATH_OPTION.usageColumn(QT_TRANSLATE_NOOP("CMD Options", "path"))
            , QT_TRANSLATE_NOOP("CMD Options", "Torrent save path"))
        + usageLine(STOPPED_OPTION.usageColumn(), QT_TRANSLATE_NOOP("CMD Options", "Add torrents as running or stopped"))
        + usageLine(SKIP_HASH_CHECK_OPTION.usageColumn(), QT_TRANSLATE_NOOP("CMD Options", "Skip hash check"))
        + usageLine(CATEGORY_OPTION.usageColumn(QT_TRANSLATE_NOOP("CMD Options", "name"))
            , QT_TRANSLATE_NOOP("CMD Options", "Assign torrents to category. If the category doesn't exist, it will be created."))
        + usageLine(SEQUENTIAL_OPTION.usageColumn(), QT_TRANSLATE_NOOP("CMD Options", "Download files in sequential order"))
        + usageLine(FIRST_AND_LAST_OPTION.usageColumn(), QT_TRANSLATE_NOOP("CMD Options", "Download first and last pieces first"))
        + usageLine(SKIP_DIALOG_OPTION.usageColumn()
            , QT_TRANSLATE_NOOP("CMD Options", "Specify whether the \"Add New Torrent\" dialog opens when adding a torrent."))
        + u'\n'
        + wrapUsageText(tr("Option values may be supplied via environment variables. For option named 'parameter-name', "
                "environment variable name is 'ZDX_PARAMETER_NAME' (in upper case, '-' replaced with '_'). To pass flag "
                "values, set the variable to '1' or 'TRUE'. For example, to disable the splash screen: "), 0)
        + u'\n' + u"ZDX_NO_SPLASH=1 " + programName + u'\n'
        + wrapUsageText(tr("Command line parameters take precedence over environment variables"), 0) + u'\n';
    return text;
}

void printUsage(const QString &programName)
{
    // Written as UTF-8 bytes with an explicit length, so translated text does not pass through a
    // conversion to the local encoding.
    const QByteArray text = (buildUsageText(programName) + u'\n').toUtf8();
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
}
