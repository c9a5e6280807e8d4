import json
import signal
import subprocess
import time

import pytest

import harness
from webapi import WebAPI

LAST_LINES = [
    "Zendrix termination initiated",
    "Saving resume data completed.",
    "BitTorrent session successfully finished.",
    "Zendrix is now ready to exit",
]


def last_messages(profile, count):
    return [line.split(" - ", 1)[1] for line in profile.log_text().splitlines()[-count:]]


@pytest.mark.parametrize("signum, name", [(signal.SIGTERM, "SIGTERM"), (signal.SIGINT, "SIGINT")])
def test_signal_ends_the_run_cleanly(launcher, signum, name):
    profile = launcher.profile()
    process = launcher.start(profile, "--webui-port=7010", "--torrenting-port=7011")
    process.wait_until_running()
    process.signal(signum)

    assert process.wait() == 0
    assert process.stderr == f"Catching signal: {name}\nExiting cleanly\n"
    assert last_messages(profile, 4) == LAST_LINES
    # What the command line changed reaches the settings file on the way out.
    settings = profile.settings()
    assert settings["Preferences/WebUI/Port"] == "7010"
    assert settings["BitTorrent/Session/Port"] == "7011"


def test_torrent_creations_do_not_hold_up_the_exit(launcher, tmp_path):
    api = WebAPI(launcher)
    # How long a stop takes on this machine right now, with nothing to wait for.
    begin = time.monotonic()
    assert api.process.stop() == 0
    idle_stop = time.monotonic() - begin
    api.start()

    assert api.post("app/setPreferences", json=json.dumps({"max_active_downloads": 7})).status_code == 200
    # Sparse and huge: hashing it would take minutes.
    slow = tmp_path / "slow.bin"
    with open(slow, "wb") as file:
        file.truncate(256 * 1024 ** 3)
    small = tmp_path / "small.bin"
    small.write_bytes(b"x" * 100_000)
    running_id = api.post("torrentcreator/addTask", sourcePath=str(slow), format="v1", pieceSize=str(16 * 1024 ** 2),
                          torrentFilePath=str(tmp_path / "slow.torrent")).json()["taskID"]
    api.post("torrentcreator/addTask", sourcePath=str(small), torrentFilePath=str(tmp_path / "queued.torrent"))
    assert harness.wait_for(lambda: api.get("torrentcreator/status", taskID=running_id).json()[0]["status"] == "Running")

    api.process.signal(signal.SIGTERM)
    # A service manager's stop timeout, generous for a loaded machine.
    try:
        assert api.process.wait(timeout=idle_stop + 10) == 0
    except subprocess.TimeoutExpired:
        api.process.kill()
        pytest.fail(f"the stop took more than {idle_stop + 10:.1f} s; log:\n{api.profile.log_text()}")

    assert last_messages(api.profile, 4) == LAST_LINES
    assert api.profile.settings()["BitTorrent/Session/MaxActiveDownloads"] == "7"
    # The running creation stopped and the queued one never ran.
    assert not (tmp_path / "slow.torrent").exists()
    assert not (tmp_path / "queued.torrent").exists()
