import pytest

import harness

USAGE = """\
Usage:
    {prog} [options] [(<filename> | <url>)...]
Options:
    -h | --help                Display this help message and exit
    -v | --version             Display program version and exit
    --confirm-legal-notice     Confirm the legal notice
    --webui-port=<port>        Change the WebUI port
    --torrenting-port=<port>   Change the torrenting port
    -d | --daemon              Run in daemon-mode (background)
    --profile=<dir>            Store configuration files in <dir>
    --configuration=<name>     Store configuration files in directories
                               Zendrix_<name>
    --relative-fastresume      Hack into libtorrent fastresume files and make
                               file paths relative to the profile directory
    files or URLs              Download the torrents passed by the user

Options when adding new torrents:
    --save-path=<path>         Torrent save path
    --add-stopped=<true|false> Add torrents as running or stopped
    --skip-hash-check          Skip hash check
    --category=<name>          Assign torrents to category. If the category
                               doesn't exist, it will be created.
    --sequential               Download files in sequential order
    --first-and-last           Download first and last pieces first
    --skip-dialog=<true|false> Specify whether the "Add New Torrent" dialog
                               opens when adding a torrent.

Option values may be supplied via environment variables. For option named
'parameter-name', environment variable name is 'ZDX_PARAMETER_NAME' (in upper
case, '-' replaced with '_'). To pass flag values, set the variable to '1' or
'TRUE'. For example, to disable the splash screen: 
ZDX_NO_SPLASH=1 {prog}
Command line parameters take precedence over environment variables

"""

HINT = "Run application with -h option to read about command line parameters."


def bad_command_line(reason):
    return f"Bad command line: \n{reason}\n{HINT}\n"


@pytest.mark.parametrize("arg", ["--version", "-v"])
def test_version_alone_prints_the_version(launcher, arg):
    result = launcher.run(launcher.profile(), arg, profile_from_env=True)
    assert (result.process.returncode, result.stdout, result.stderr) == (0, f"Zendrix {harness.VERSION}\n", "")


@pytest.mark.parametrize("arg", ["--help", "-h"])
def test_help_prints_the_usage_layout(launcher, arg):
    result = launcher.run(launcher.profile(), arg, profile_from_env=True)
    assert result.process.returncode == 0
    assert result.stdout == USAGE.format(prog=harness.BINARY)
    assert result.stderr == ""


@pytest.mark.parametrize("args, reason", [
    (["--version", "--help"], "-v (or --version) must be the single command line parameter."),
    (["--help", "file.torrent"], "-h (or --help) must be the single command line parameter."),
    (["--version", "--bogus"], "--bogus is an unknown command line parameter."),
    (["--HELP"], "--HELP is an unknown command line parameter."),
    (["--webui-port"], "--webui-port is an unknown command line parameter."),
    (["--webui-port=abc"], "Parameter '--webui-port' must follow syntax '--webui-port=<integer value>'"),
    (["--webui-port=a=b"], "Parameter '--webui-port' must follow syntax '--webui-port=<value>'"),
    (["--webui-port=65536"], "--webui-port must specify a valid port (1 to 65535)."),
    (["--torrenting-port=0"], "--torrenting-port must specify a valid port (1 to 65535)."),
    (["--add-stopped=yes"], "Parameter '--add-stopped' must follow syntax '--add-stopped=<true|false>'"),
    (["file.torrent", "--bogus", "--webui-port=0"], "--bogus is an unknown command line parameter."),
])
def test_bad_command_line_is_refused(launcher, args, reason):
    result = launcher.run(launcher.profile(), *args)
    assert result.process.returncode == 1
    assert result.stderr == bad_command_line(reason)
    assert result.stdout == ""


def test_environment_values_apply_and_the_command_line_wins(launcher):
    profile = launcher.profile()
    # An unreadable value counts as not given; the later valid option wins.
    env = {"ZDX_WEBUI_PORT": "abc", "ZDX_TORRENTING_PORT": "7001", "ZDX_CONFIRM_LEGAL_NOTICE": "TRUE"}
    process = launcher.start(profile, "--webui-port=7002", env=env)
    process.wait_until_running()
    assert process.stop() == 0
    settings = profile.settings()
    assert settings["Preferences/WebUI/Port"] == "7002"
    assert settings["BitTorrent/Session/Port"] == "7001"


def test_environment_profile_is_used(launcher):
    profile = launcher.profile()
    process = launcher.start(profile, profile_from_env=True)
    process.wait_until_running()
    assert process.stop() == 0
    assert f"Using config directory: {profile.config_dir}" in profile.log_text()
