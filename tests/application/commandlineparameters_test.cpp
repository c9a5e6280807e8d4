/*
 * Checks how arguments and environment variables become a CommandLineParameters value, and how the
 * usage text is laid out. The parsing tests go through parse(), which adds the program name and
 * passes an environment that is empty unless a test fills it. A bad option value is reported by an
 * exception, whose text errorOf() turns into a string so that it can be compared in a table, while
 * an unrecognised option is recorded in the result instead. One test changes the working directory
 * of the whole process and has to put it back.
 */
#include <optional>

#include <QDir>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include "application/commandlineparameters.h"
#include "core/exceptions.h"
#include "support/testutils.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    // A default-constructed QProcessEnvironment is empty, not a copy of the process's own, so a
    // test passes on just the variables it lists.
    QProcessEnvironment environment(const QList<std::pair<QString, QString>> &vars = {})
    {
        QProcessEnvironment env;
        for (const auto &[name, value] : vars)
            env.insert(name, value);
        return env;
    }

    CommandLineParameters parse(const QStringList &args, const QProcessEnvironment &env = environment())
    {
        // The program name takes the first place, as in argv, so that a test's own arguments start
        // where real ones do.
        return parseCommandLineArguments(QStringList {u"zendrix"_s} + args, env);
    }

    // Another exception type escapes and fails the test. The fixed text at the end makes an
    // argument list that parses without error show up as a mismatch with the expected message.
    QString errorOf(const QStringList &args)
    {
        try
        {
            parse(args);
        }
        catch (const CommandLineParameterError &error)
        {
            return error.message();
        }
        return u"(no error)"_s;
    }
}

TEST(CommandLineParametersTest, OptionCandidatesAndSources)
{
    struct Case
    {
        QStringList args;
        QString unknown;
        QStringList sources;
    };
    // Flags take no value, so --daemon=1 is unknown, and so is --webui-port without its '='. One
    // dash with one letter is an option, whereas "-hv" and "-" count as sources, as does a dashed
    // name ending in .torrent. The last row shows that parsing stops at the first unknown option:
    // --webui-port=0 behind it would otherwise throw.
    const Case cases[] = {
        {{u"--help=1"_s}, u"--help=1"_s, {}},
        {{u"-H"_s}, u"-H"_s, {}},
        {{u"--HELP"_s}, u"--HELP"_s, {}},
        {{u"--"_s}, u"--"_s, {}},
        {{u"-hv"_s}, {}, {u"-hv"_s}},
        {{u"-"_s}, {}, {u"-"_s}},
        {{u"--file.torrent"_s}, {}, {u"--file.torrent"_s}},
        {{u"--webui-port"_s}, u"--webui-port"_s, {}},
        {{u"--daemon=1"_s}, u"--daemon=1"_s, {}},
        {{u"magnet:?xt=urn:btih:abc&dn=x"_s, u"--bogus"_s, u"--webui-port=0"_s}, u"--bogus"_s, {u"magnet:?xt=urn:btih:abc&dn=x"_s}},
    };
    for (const Case &c : cases)
    {
        const CommandLineParameters params = parse(c.args);
        // The joined arguments identify the failing row, since all rows share this line.
        EXPECT_EQ(params.unknownParameter, c.unknown) << c.args.join(u' ').toStdString();
        EXPECT_EQ(params.torrentSources, c.sources) << c.args.join(u' ').toStdString();
    }
}

TEST(CommandLineParametersTest, FlagsAndShortForms)
{
    EXPECT_TRUE(parse({u"-h"_s}).showHelp);
    EXPECT_TRUE(parse({u"--help"_s}).showHelp);
    EXPECT_TRUE(parse({u"-v"_s}).showVersion);
    EXPECT_TRUE(parse({u"-d"_s}).shouldDaemonize);

    const CommandLineParameters params = parse({u"--confirm-legal-notice"_s, u"--relative-fastresume"_s
        , u"--skip-hash-check"_s, u"--sequential"_s, u"--first-and-last"_s});
    EXPECT_TRUE(params.confirmLegalNotice);
    EXPECT_TRUE(params.relativeFastresume);
    EXPECT_TRUE(params.addTorrentParams.skipChecking);
    EXPECT_TRUE(params.addTorrentParams.sequential);
    EXPECT_TRUE(params.addTorrentParams.firstLastPiecePriority);
    // Switches that were not given stay off, even with five others set in the same call.
    EXPECT_FALSE(params.showHelp || params.showVersion || params.shouldDaemonize);
}

TEST(CommandLineParametersTest, ErrorsNameTheOptionAndTheSyntax)
{
    // The text depends on what is wrong with the value. Empty, non-numeric or too large for an int
    // (99999999999) gives the integer syntax; a number outside 1 to 65535 gives the port message;
    // a second '=' gives the general <value> syntax. For a boolean option the three kinds of bad
    // value share one text.
    const std::pair<QStringList, QString> cases[] = {
        {{u"--webui-port="_s}, u"Parameter '--webui-port' must follow syntax '--webui-port=<integer value>'"_s},
        {{u"--webui-port=abc"_s}, u"Parameter '--webui-port' must follow syntax '--webui-port=<integer value>'"_s},
        {{u"--webui-port=99999999999"_s}, u"Parameter '--webui-port' must follow syntax '--webui-port=<integer value>'"_s},
        {{u"--webui-port=a=b"_s}, u"Parameter '--webui-port' must follow syntax '--webui-port=<value>'"_s},
        {{u"--webui-port=0"_s}, u"--webui-port must specify a valid port (1 to 65535)."_s},
        {{u"--webui-port=65536"_s}, u"--webui-port must specify a valid port (1 to 65535)."_s},
        {{u"--torrenting-port=-1"_s}, u"--torrenting-port must specify a valid port (1 to 65535)."_s},
        {{u"--add-stopped=yes"_s}, u"Parameter '--add-stopped' must follow syntax '--add-stopped=<true|false>'"_s},
        {{u"--add-stopped="_s}, u"Parameter '--add-stopped' must follow syntax '--add-stopped=<true|false>'"_s},
        {{u"--skip-dialog=1=1"_s}, u"Parameter '--skip-dialog' must follow syntax '--skip-dialog=<true|false>'"_s},
        {{u"--category=a=b"_s}, u"Parameter '--category' must follow syntax '--category=<value>'"_s},
    };
    for (const auto &[args, message] : cases)
        EXPECT_EQ(errorOf(args), message) << args.join(u' ').toStdString();
}

TEST(CommandLineParametersTest, ValuedOptions)
{
    EXPECT_EQ(parse({u"--webui-port=1"_s}).webUIPort, 1);
    EXPECT_EQ(parse({u"--torrenting-port=65535"_s}).torrentingPort, 65535);
    // -1 means that no port was given; it lies outside the valid range, so it cannot be mistaken
    // for a real one.
    EXPECT_EQ(parse({}).webUIPort, -1);

    // The bare option means true, 0 and 1 are accepted beside the words, and case does not matter.
    const std::pair<QString, std::optional<bool>> stopped[] = {
        {u"--add-stopped"_s, true}, {u"--add-stopped=false"_s, false}, {u"--add-stopped=0"_s, false},
        {u"--add-stopped=FaLsE"_s, false}, {u"--add-stopped=TRUE"_s, true}, {u"--add-stopped=1"_s, true},
    };
    for (const auto &[arg, value] : stopped)
        EXPECT_EQ(parse({arg}).addTorrentParams.addStopped, value) << arg.toStdString();
    // Not given stays distinct from false, so a reader of the result can tell "no choice made"
    // from "do not stop".
    EXPECT_EQ(parse({}).addTorrentParams.addStopped, std::nullopt);
    EXPECT_EQ(parse({u"--skip-dialog=false"_s}).skipDialog, false);

    // Quotes are dropped only as a matching pair around the value. A ' closed by a " stays as
    // typed, and so does a single quote character, which cannot be both ends of a pair; two of
    // them leave an empty category.
    const std::pair<QString, QString> categories[] = {
        {u"--category='My Cat'"_s, u"My Cat"_s}, {u"--category=\"My Cat\""_s, u"My Cat"_s},
        {u"--category='My Cat\""_s, u"'My Cat\""_s}, {u"--category='"_s, u"'"_s}, {u"--category=''"_s, {}},
    };
    for (const auto &[arg, category] : categories)
        EXPECT_EQ(parse({arg}).addTorrentParams.category, category) << arg.toStdString();

    // When an option is repeated, the last one wins.
    EXPECT_EQ(parse({u"--save-path=/a"_s, u"--save-path=/b"_s}).addTorrentParams.savePath, Path(u"/b"_s));
    EXPECT_EQ(parse({u"--configuration=x"_s}).configurationName, u"x"_s);
}

TEST(CommandLineParametersTest, ProfileAndSourcesBecomeAbsolute)
{
    const TestUtils::Sandbox sandbox;
    // The file has to exist: a source that names an existing file becomes absolute, while
    // missing.torrent is kept as typed.
    const QString file = sandbox.writeFile(u"file.torrent"_s, "d4:infod");
    const QString oldCwd = QDir::currentPath();
    // The relative names are resolved against the working directory, so both parse calls must run
    // while it is the sandbox. It is restored before the checks and before the sandbox object goes
    // away, so later tests don't inherit it.
    QDir::setCurrent(sandbox.path());

    const CommandLineParameters params = parse({u"--profile=cfg"_s, u"file.torrent"_s, u"missing.torrent"_s});
    const CommandLineParameters empty = parse({u"--profile="_s});
    QDir::setCurrent(oldCwd);

    EXPECT_EQ(params.profileDir, Path(QDir(sandbox.path()).absoluteFilePath(u"cfg"_s)));
    EXPECT_EQ(params.torrentSources, (QStringList {QDir(sandbox.path()).absoluteFilePath(u"file.torrent"_s), u"missing.torrent"_s}));
    // An empty profile stays empty instead of turning into the working directory.
    EXPECT_TRUE(empty.profileDir.isEmpty());
}

TEST(CommandLineParametersTest, EnvironmentAndPrecedence)
{
    {
        // Bad values in the environment don't throw as they do on the command line: "abc" leaves
        // the port at -1, 70000 arrives unchanged, and "yes" does not switch a flag on. Help and
        // version can't be requested this way at all.
        const CommandLineParameters params = parse({}, environment({
            {u"ZDX_WEBUI_PORT"_s, u"abc"_s}, {u"ZDX_TORRENTING_PORT"_s, u"70000"_s},
            {u"ZDX_DAEMON"_s, u"true"_s}, {u"ZDX_CONFIRM_LEGAL_NOTICE"_s, u"yes"_s},
            {u"ZDX_CATEGORY"_s, u"\"quoted\""_s}, {u"ZDX_SAVE_PATH"_s, u"/s//p/"_s},
            {u"ZDX_HELP"_s, u"1"_s}, {u"ZDX_VERSION"_s, u"1"_s}}));
        EXPECT_EQ(params.webUIPort, -1);
        EXPECT_EQ(params.torrentingPort, 70000);
        EXPECT_TRUE(params.shouldDaemonize);
        EXPECT_FALSE(params.confirmLegalNotice);
        EXPECT_EQ(params.addTorrentParams.category, u"quoted"_s);
        EXPECT_EQ(params.addTorrentParams.savePath, Path(u"/s/p"_s));
        EXPECT_FALSE(params.showHelp || params.showVersion);
    }

    // An empty variable counts as true, like the bare option, but an unset one leaves the choice
    // open, as do "maybe" and "-1".
    const std::pair<std::optional<QString>, std::optional<bool>> stopped[] = {
        {std::nullopt, std::nullopt}, {u""_s, true}, {u"maybe"_s, std::nullopt},
        {u"-1"_s, std::nullopt}, {u"0"_s, false}, {u"tRuE"_s, true},
    };
    for (const auto &[value, expected] : stopped)
    {
        QProcessEnvironment env;
        // Inserting an empty string for the unset case would test the wrong thing, because
        // set-but-empty means true.
        if (value)
            env.insert(u"ZDX_ADD_STOPPED"_s, *value);
        EXPECT_EQ(parse({}, env).addTorrentParams.addStopped, expected) << value.value_or(u"(unset)"_s).toStdString();
    }

    // The command line wins for values; a flag switched on stays on.
    const CommandLineParameters params = parse({u"--webui-port=8081"_s, u"--add-stopped=false"_s, u"--category=cli"_s}
        , environment({{u"ZDX_WEBUI_PORT"_s, u"9000"_s}, {u"ZDX_ADD_STOPPED"_s, u"1"_s}
            , {u"ZDX_CATEGORY"_s, u"env"_s}, {u"ZDX_SEQUENTIAL"_s, u"TRUE"_s}}));
    EXPECT_EQ(params.webUIPort, 8081);
    EXPECT_EQ(params.addTorrentParams.addStopped, false);
    EXPECT_EQ(params.addTorrentParams.category, u"cli"_s);
    EXPECT_TRUE(params.addTorrentParams.sequential);
}

TEST(CommandLineParametersTest, UsageLayoutHelpers)
{
    // The column is 4 blanks of indent plus 27 characters, 31 in all: "-h | --help" has 11, so 16
    // blanks follow. Text of 27 fills it exactly, and longer text is neither cut nor padded.
    EXPECT_EQ(padUsageColumn(u"-h | --help"_s), u"    -h | --help                "_s);
    EXPECT_EQ(padUsageColumn(QString(27, u'x')), u"    "_s + QString(27, u'x'));
    EXPECT_EQ(padUsageColumn(QString(30, u'x')), u"    "_s + QString(30, u'x'));

    // Continuation lines start at column 31 by default, below the descriptions. The first line
    // counts as indented too: in the last call here 4 + 45 + 2 = 51 passes column 50, so b moves
    // down, where 4 + 1 + 1 + 40 = 46 fits.
    EXPECT_EQ(wrapUsageText(u"Store configuration files in directories Zendrix_<name>"_s)
        , u"Store configuration files in directories\n" + QString(31, u' ') + u"Zendrix_<name>");
    // Text that needs no break comes back untouched, with its double and trailing blanks.
    EXPECT_EQ(wrapUsageText(u"a  b "_s, 0), u"a  b "_s);
    // Continuation lines may run up to the wrap column itself.
    EXPECT_EQ(wrapUsageText(QString(45, u'a') + u" b " + QString(40, u'c'), 4, 50)
        , QString(45, u'a') + u"\n    b " + QString(40, u'c'));

    const QString usage = buildUsageText(u"prog"_s);
    EXPECT_TRUE(usage.startsWith(u"Usage:\n    prog [options] [(<filename> | <url>)...]\nOptions:\n"_s));
    EXPECT_TRUE(usage.contains(u"screen: \nZDX_NO_SPLASH=1 prog\n"_s));
    EXPECT_TRUE(usage.endsWith(u"Command line parameters take precedence over environment variables\n"_s));
}
