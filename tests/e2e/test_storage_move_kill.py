"""SIGKILL during a storage move from one file system to another, at points
chosen by how much data has reached the destination: after a restart the
torrent's complete data is in one place, the one the torrent points at, and
the same move asked again ends with the complete data at the destination,
for both resume-data stores."""

import hashlib
import shutil
import tempfile
import time
from pathlib import Path

import pytest

import harness
from test_torrents_api import info, instance_settings, make_torrent, upload
from webapi import WebAPI

NAME = "big"
# Large enough that a move takes a while even on a fast disk; several files,
# so that a kill can fall between them as well as within one.
SIZES = [24_000_000, 24_000_000, 24_000_000, 24_000_000]
KILL_POINTS = 10


def files_below(folder):
    """Relative path -> size of every regular file below folder/NAME."""
    root = folder / NAME
    if not root.exists():
        return {}
    return {str(path.relative_to(root)): path.stat().st_size for path in root.rglob("*") if path.is_file()}


def digests_below(folder):
    return {name: hashlib.sha256((folder / NAME / name).read_bytes()).hexdigest() for name in files_below(folder)}


def record(api):
    records = info(api)
    assert len(records) == 1, records
    return records[0]


def settled(api):
    """The torrent's record once it is neither checked nor moved."""
    def check():
        records = info(api)
        return len(records) == 1 and records[0]["state"] not in (
            "checkingUP", "checkingDL", "checkingResumeData", "moving", "metaDL", "unknown") and records[0]
    found = harness.wait_for(check, timeout=120, interval=0.2)
    assert found, (info(api), api.profile.log_text()[-3000:])
    return found


def kill_during_move(api, destination, fraction):
    """Asks for the move and kills the program once that fraction of the data
    has arrived (at once for 0)."""
    answer = api.post("torrents/setLocation", hashes="all", location=str(destination))
    assert answer.status_code == 200, answer.text
    total = sum(SIZES)
    if fraction > 0:
        deadline = time.monotonic() + 60
        while sum(files_below(destination).values()) < fraction * total and time.monotonic() < deadline:
            time.sleep(0.0005)
    api.process.kill()


@pytest.fixture
def shm_folder():
    # A second file system: the engine copies instead of renaming there.
    if not Path("/dev/shm").is_dir():
        pytest.skip("no /dev/shm")
    folder = Path(tempfile.mkdtemp(prefix="zdx-move-", dir="/dev/shm"))
    yield folder
    shutil.rmtree(folder, ignore_errors=True)


@pytest.mark.parametrize("store", ["Legacy", "SQLite"])
def test_kill_at_any_point_of_a_move_loses_no_data(launcher, tmp_path, shm_folder, store):
    api = WebAPI(launcher, settings={**instance_settings(), "BitTorrent/Session/ResumeDataStorageType": store})
    disk = tmp_path / "disk"
    path, _ = make_torrent(tmp_path, disk, NAME, SIZES)
    expected = digests_below(disk)
    assert upload(api, [path], savepath=str(disk), skip_checking="true", stopped="true").text == "Ok."
    assert settled(api)["progress"] == 1
    # A torrent added a moment before a kill may not be on disk yet: that is
    # not what this test is about.
    api.restart()
    assert settled(api)["progress"] == 1

    here, there = disk, shm_folder
    for point in range(KILL_POINTS):
        fraction = point / (KILL_POINTS - 1)
        kill_during_move(api, there, fraction)
        api.start()

        # All of the data is where the torrent points, none of it elsewhere.
        current = settled(api)
        location = Path(current["save_path"])
        assert location in (here, there), (point, current)
        other = there if location == here else here
        assert current["progress"] == 1, (point, current)
        assert digests_below(location) == expected, (point, location, files_below(location))
        assert files_below(other) == {}, (point, other, files_below(other))

        # The same move again ends with the data at the destination.
        answer = api.post("torrents/setLocation", hashes="all", location=str(there))
        assert answer.status_code == 200, answer.text
        assert harness.wait_for(lambda: settled(api)["save_path"] == str(there), timeout=120), (point, record(api))
        assert settled(api)["progress"] == 1, (point, record(api))
        assert digests_below(there) == expected, (point, files_below(there))
        assert files_below(here) == {}, (point, files_below(here))

        here, there = there, here

    assert api.process.stop() == 0, api.process.stderr
