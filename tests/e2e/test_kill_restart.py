"""SIGKILL at chosen moments, then a restart, for both resume-data stores.

Around a storage move from one file system to another, at points chosen by
how much data has reached the destination: after a restart the torrent's
complete data is in one place, the one the torrent points at, and the same
move asked again ends with the complete data at the destination.

Shortly after acknowledged changes (an add, file and folder renames, a
category, a speed limit, removals with and without the files): after a
restart every acknowledged change is there, a renamed file is found under
the name the torrent uses with its data intact, and a removed torrent does
not come back."""

import hashlib
import os
import shutil
import tempfile
import threading
import time
from pathlib import Path

import pytest
import requests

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


# Delays between the last answer and the kill, in seconds; more can be asked
# for to measure the window (ZENDRIX_KILL_DELAYS=0,0.005,0.01,...).
KILL_DELAYS = [float(delay) for delay in os.environ.get("ZENDRIX_KILL_DELAYS", "0,0.03,0.1").split(",")]
SMALL = [20_000, 30_000]


def files_of(api, torrent_id):
    response = api.get("torrents/files", hash=torrent_id)
    assert response.status_code == 200, response.text
    return [entry["name"] for entry in response.json()]


def by_hash(api):
    return {record["hash"]: record for record in info(api)}


def settled_all(api, count):
    """The records once all count torrents are loaded and none is checked."""
    def check():
        records = by_hash(api)
        return len(records) == count and all(record["state"] not in (
            "checkingUP", "checkingDL", "checkingResumeData", "moving", "metaDL", "unknown")
            for record in records.values()) and records
    found = harness.wait_for(check, timeout=120, interval=0.1)
    assert found, (by_hash(api), api.profile.log_text()[-3000:])
    return found


def hash_of(api, name):
    records = [record for record in info(api) if record["name"] == name]
    assert len(records) == 1, (name, info(api))
    return records[0]["hash"]


def post_all(api, requests_to_send):
    """Sends the requests side by side, so that all are answered within a few
    milliseconds; returns the answers once the last has come."""
    answers = [None] * len(requests_to_send)

    def send(index, action, data):
        files = data.pop("_files", None)
        answers[index] = requests.post(f"{api.base}/api/v2/{action}", data=data, files=files,
                                       cookies=api.http.cookies, timeout=harness.HANG)

    threads = [threading.Thread(target=send, args=(index, action, dict(data)))
               for index, (action, data) in enumerate(requests_to_send)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return answers


@pytest.mark.parametrize("store", ["Legacy", "SQLite"])
def test_kill_right_after_acknowledged_changes_undoes_none(launcher, tmp_path, store):
    api = WebAPI(launcher, settings={**instance_settings(), "BitTorrent/Session/ResumeDataStorageType": store})
    disk = tmp_path / "disk"
    kinds = ["file", "folder", "category", "limit", "remove", "removeFiles", "added"]

    def prepare(round_index):
        """The torrents a round works on: one of each kind but the added one."""
        paths = {}
        for kind in kinds:
            name = f"r{round_index}-{kind}"
            paths[kind], _ = make_torrent(tmp_path, disk, name, SMALL)
        return paths

    assert api.post("torrents/createCategory", category="crash").status_code == 200
    paths = prepare(0)
    kept = 0
    for round_index, delay in enumerate(KILL_DELAYS):
        names = {kind: f"r{round_index}-{kind}" for kind in kinds}
        for kind in kinds[:-1]:
            assert upload(api, [paths[kind]], savepath=str(disk), skip_checking="true", stopped="true").text == "Ok."
        records = settled_all(api, kept + len(kinds) - 1)
        ids = {kind: hash_of(api, names[kind]) for kind in kinds[:-1]}
        next_paths = prepare(round_index + 1)

        # Every change at once; the kill comes `delay` after the last answer.
        added = paths["added"]
        answers = post_all(api, [
            ("torrents/renameFile", {"hash": ids["file"], "oldPath": f"{names['file']}/f0.bin",
                                     "newPath": f"{names['file']}/renamed.bin"}),
            ("torrents/renameFolder", {"hash": ids["folder"], "oldPath": names["folder"],
                                       "newPath": f"{names['folder']}-moved"}),
            ("torrents/setCategory", {"hashes": ids["category"], "category": "crash"}),
            ("torrents/setUploadLimit", {"hashes": ids["limit"], "limit": "123456"}),
            ("torrents/delete", {"hashes": ids["remove"], "deleteFiles": "false"}),
            ("torrents/delete", {"hashes": ids["removeFiles"], "deleteFiles": "true"}),
            ("torrents/add", {"savepath": str(disk), "skip_checking": "true", "stopped": "true",
                              "_files": [("torrents", (added.name, added.read_bytes()))]}),
        ])
        assert all(answer.status_code == 200 for answer in answers), [answer.text for answer in answers]
        assert answers[-1].text == "Ok."
        time.sleep(delay)
        api.process.kill()
        api.start()

        kept += len(kinds) - 2
        records = settled_all(api, kept)
        context = (store, delay, api.profile.log_text()[-3000:])
        # Removed torrents stay removed.
        assert ids["remove"] not in records and ids["removeFiles"] not in records, context
        # The added one is there.
        assert names["added"] in [record["name"] for record in records.values()], context
        # Renamed files are found under the names the torrent uses, whole.
        expected_files = {
            "file": {f"{names['file']}/renamed.bin", f"{names['file']}/f1.bin"},
            "folder": {f"{names['folder']}-moved/f0.bin", f"{names['folder']}-moved/f1.bin"},
        }
        for kind, expected in expected_files.items():
            assert set(files_of(api, ids[kind])) == expected, (kind, files_of(api, ids[kind]), context)
            assert all((disk / name).is_file() for name in expected), (kind, list(disk.rglob("*")), context)
            assert records[ids[kind]]["progress"] == 1, (kind, records[ids[kind]], context)
        assert records[ids["limit"]]["up_limit"] == 123456, (records[ids["limit"]], context)
        assert records[ids["category"]]["category"] == "crash", (records[ids["category"]], context)
        paths = next_paths

    assert api.process.stop() == 0, api.process.stderr
