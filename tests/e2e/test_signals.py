import signal

import pytest


@pytest.mark.parametrize("signum, name", [(signal.SIGTERM, "SIGTERM"), (signal.SIGINT, "SIGINT")])
def test_signal_ends_the_run_cleanly(launcher, signum, name):
    profile = launcher.profile()
    process = launcher.start(profile, "--webui-port=7010", "--torrenting-port=7011")
    process.wait_until_running()
    process.signal(signum)

    assert process.wait() == 0
    assert process.stderr == f"Catching signal: {name}\nExiting cleanly\n"
    lines = profile.log_text().splitlines()
    assert [line.split(" - ", 1)[1] for line in lines[-4:]] == [
        "Zendrix termination initiated",
        "Saving resume data completed.",
        "BitTorrent session successfully finished.",
        "Zendrix is now ready to exit",
    ]
    # What the command line changed reaches the settings file on the way out.
    settings = profile.settings()
    assert settings["Preferences/WebUI/Port"] == "7010"
    assert settings["BitTorrent/Session/Port"] == "7011"
