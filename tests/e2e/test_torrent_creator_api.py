"""The "torrentcreator" scope through the real binary: jobs made from files
on disk, followed, fetched and deleted; a created torrent seeded in place by
the instance that made it and downloaded by a second instance."""

import hashlib

import pytest

import harness
from test_torrent_lifecycle import Tracker
from webapi import WebAPI

FILES = {"b.bin": 200_001, "sub/a.bin": 70_000, "A10.bin": 5, "a9.bin": 64 * 1024, ".hidden": 10}


@pytest.fixture
def tracker():
    tracker = Tracker()
    yield tracker
    tracker.close()


def write_content(folder, name="content"):
    for index, (file_name, size) in enumerate(FILES.items()):
        path = folder / name / file_name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(hashlib.shake_256(b"%d" % index).digest(size))
    return folder / name


def instance_settings(port, extra=None):
    return {
        "BitTorrent/Session/BTProtocol": "TCP",
        "BitTorrent/Session/Port": str(port),
        "BitTorrent/Session/RefreshInterval": "200",
        **(extra or {}),
    }


def task_status(api, task_id):
    response = api.get("torrentcreator/status", taskID=task_id)
    assert response.status_code == 200, response.text
    (task,) = response.json()
    return task


def wait_finished(api, task_id):
    task = harness.wait_for(lambda: (lambda t: t if t["status"] in ("Finished", "Failed") else None)(task_status(api, task_id)))
    assert task, task_status(api, task_id)
    return task


def add_task(api, **params):
    response = api.post("torrentcreator/addTask", **params)
    assert response.status_code == 200, response.text
    return response.json()["taskID"]


def added_messages(profile, name):
    return [message for _, message in profile.log_messages() if message == f'Added new torrent. Torrent: "{name}"']


@pytest.mark.parametrize("fmt", ["v1", "hybrid"])
def test_created_torrent_is_seeded_and_downloaded_by_a_second_instance(launcher, tracker, tmp_path, fmt):
    seed_port = harness.free_port()
    seeder = WebAPI(launcher, settings=instance_settings(seed_port))
    source = write_content(tmp_path / "seed")

    task_id = add_task(seeder, sourcePath=str(source), format=fmt, trackers=tracker.url, pieceSize="16384",
                       comment="made here")
    task = wait_finished(seeder, task_id)
    assert task["status"] == "Finished", task
    assert task["pieceSize"] == 16384
    assert harness.wait_for(lambda: added_messages(seeder.profile, "content"))
    assert harness.wait_for(lambda: tracker.announced(seed_port))

    response = seeder.get("torrentcreator/torrentFile", taskID=task_id)
    assert response.status_code == 200
    assert response.headers["content-type"] == "application/x-bittorrent"
    assert f'filename="{task_id}.torrent"' in response.headers["content-disposition"]
    meta, _ = harness.bdecode(response.content)
    info = meta[b"info"]
    assert meta[b"created by"] == b"Zendrix v5.1.0"
    assert meta[b"comment"] == b"made here"
    assert (b"pieces" in info, b"file tree" in info) == (True, fmt == "hybrid")
    names = [b"/".join(entry[b"path"]) for entry in info[b"files"] if b"attr" not in entry]
    # Natural order, case-insensitive; version 2 lays files out in the engine's own order.
    expected = [b"a9.bin", b"A10.bin", b"b.bin", b"sub/a.bin"] if fmt == "v1" else \
        [b"A10.bin", b"a9.bin", b"b.bin", b"sub/a.bin"]
    assert names == expected
    torrent_path = tmp_path / "created.torrent"
    torrent_path.write_bytes(response.content)

    leecher_profile = launcher.profile("leecher", settings=instance_settings(harness.free_port()))
    leecher = launcher.start(leecher_profile, f"--save-path={tmp_path / 'download'}", str(torrent_path))
    leecher.wait_until_running()
    # Generous: in the sanitized build on a loaded machine the first announce
    # and the connection take a while.
    if not leecher_profile.wait_for_log(lambda kind, message: message == 'Torrent download finished. Torrent: "content"',
                                        timeout=180):
        pytest.fail(f"--- leecher log ---\n{leecher_profile.log_text()}\n--- seeder log ---\n{seeder.profile.log_text()}")
    for name in FILES:
        if not name.startswith("."):
            assert (tmp_path / "download" / "content" / name).read_bytes() == (source / name).read_bytes()
    assert not (tmp_path / "download" / "content" / ".hidden").exists()
    assert leecher.stop() == 0
    assert seeder.process.stop() == 0


def test_parameters_defaults_and_status_fields(launcher, tmp_path):
    api = WebAPI(launcher)
    plain = write_content(tmp_path, "plain")

    # Only the source: a hybrid torrent in a temporary file, seeded at once.
    task_id = add_task(api, sourcePath=str(plain))
    task = wait_finished(api, task_id)
    assert set(task) == {"taskID", "sourcePath", "pieceSize", "private", "timeAdded", "format", "status",
                         "trackers", "urlSeeds", "timeStarted", "timeFinished"}
    assert (task["format"], task["private"], task["status"]) == ("hybrid", False, "Finished")
    assert task["pieceSize"] > 0
    assert (task["trackers"], task["urlSeeds"]) == ([""], [""])
    assert task["sourcePath"] == str(plain)
    assert harness.wait_for(lambda: added_messages(api.profile, "plain"))

    # With a target the torrent is not seeded unless asked for.
    options = write_content(tmp_path, "options")
    target = tmp_path / "out" / "options.torrent"
    target.parent.mkdir()
    task_id = add_task(api, sourcePath=str(options), torrentFilePath=str(target), private="TRUE", format="V1",
                       pieceSize="", trackers="http://a.test/announce||http://b.test/announce",
                       urlSeeds=" http://seed.test/ ", comment="c", source="SRC")
    task = wait_finished(api, task_id)
    assert task["status"] == "Finished", task
    assert (task["format"], task["private"], task["torrentFilePath"]) == ("hybrid", True, str(target))
    assert (task["comment"], task["source"]) == ("c", "SRC")
    assert task["trackers"] == ["http://a.test/announce", "", "http://b.test/announce"]
    assert task["urlSeeds"] == [" http://seed.test/ "]
    meta, _ = harness.bdecode(target.read_bytes())
    assert meta[b"announce-list"] == [[b"http://a.test/announce"], [b"http://b.test/announce"]]
    assert meta[b"url-list"] in (b"http://seed.test/", [b"http://seed.test/"])
    assert (meta[b"info"][b"private"], meta[b"info"][b"source"]) == (1, b"SRC")

    seeded = write_content(tmp_path, "seeded")
    task_id = add_task(api, sourcePath=str(seeded), torrentFilePath=str(tmp_path / "out" / "seeded.torrent"),
                       startSeeding="TRUE", format="v1")
    assert wait_finished(api, task_id)["status"] == "Finished"
    assert harness.wait_for(lambda: added_messages(api.profile, "seeded"))
    assert not added_messages(api.profile, "options")

    listed = api.get("torrentcreator/status", taskID="").json()
    assert len(listed) == 3
    assert api.get("torrentcreator/status").json() == listed


def test_errors_limits_and_deletion(launcher, tmp_path):
    api = WebAPI(launcher, settings={"TorrentCreator/Manager/MaxTasks": "2"})
    # Sparse and large: hashing runs long enough to watch it.
    slow = tmp_path / "slow.bin"
    with open(slow, "wb") as file:
        file.truncate(16 * 1024 ** 3)
    small = write_content(tmp_path, "small")

    assert api.post("torrentcreator/addTask").status_code == 400
    assert api.get("torrentcreator/addTask", sourcePath=str(small)).status_code == 405
    assert api.get("torrentcreator/deleteTask", taskID="x").status_code == 405
    for action in ("torrentFile", "deleteTask"):
        assert api.post(f"torrentcreator/{action}").status_code == 400, action
    for action in ("status", "torrentFile", "deleteTask"):
        assert api.post(f"torrentcreator/{action}", taskID="no-such-task").status_code == 404, action
    assert api.get("torrentcreator/status").json() == []

    # A failed creation keeps the asked piece size and tells why.
    failed_id = add_task(api, sourcePath=str(tmp_path / "absent"), pieceSize="32768",
                         torrentFilePath=str(tmp_path / "absent.torrent"))
    failed = wait_finished(api, failed_id)
    assert (failed["status"], failed["pieceSize"]) == ("Failed", 32768)
    assert failed["errorMessage"].startswith("Create new torrent file failed. Reason: ")
    response = api.get("torrentcreator/torrentFile", taskID=failed_id)
    assert (response.status_code, response.text) == (409, "Torrent creation failed.")

    running_id = add_task(api, sourcePath=str(slow), torrentFilePath=str(tmp_path / "slow.torrent"), format="v1")
    running = harness.wait_for(lambda: (lambda t: t if t["status"] == "Running" else None)(task_status(api, running_id)))
    assert running and "progress" in running and "timeStarted" in running, running
    response = api.get("torrentcreator/torrentFile", taskID=running_id)
    assert (response.status_code, response.text) == (409, "Torrent creation is still unfinished.")

    # The failed task makes room for a queued one; then no room is left.
    queued_id = add_task(api, sourcePath=str(small), torrentFilePath=str(tmp_path / "small.torrent"))
    assert api.get("torrentcreator/status", taskID=failed_id).status_code == 404
    queued = task_status(api, queued_id)
    assert queued["status"] == "Queued"
    assert "progress" not in queued and "timeStarted" not in queued
    response = api.post("torrentcreator/addTask", sourcePath=str(small))
    assert (response.status_code, response.text) == (409, "Too many active tasks")
    assert [task["taskID"] for task in api.get("torrentcreator/status").json()] == [running_id, queued_id]

    # Deleting the running task stops it; the queued one runs next.
    response = api.post("torrentcreator/deleteTask", taskID=running_id)
    assert (response.status_code, response.text) == (200, "")
    for action in ("status", "torrentFile", "deleteTask"):
        assert api.post(f"torrentcreator/{action}", taskID=running_id).status_code == 404, action
    assert wait_finished(api, queued_id)["status"] == "Finished"
    assert not (tmp_path / "slow.torrent").exists()
    assert api.process.stop() == 0


def test_piece_size_is_automatic_or_a_power_of_two_within_bounds(launcher, tmp_path):
    api = WebAPI(launcher)
    content = write_content(tmp_path)
    # Each refused size once crashed the engine or hashed for minutes.
    for piece_size in ("-2147483648", "-16384", "1", "8192", "16383", "16385", "49152", "536870912", "2147483647"):
        response = api.post("torrentcreator/addTask", sourcePath=str(content), format="v1", pieceSize=piece_size,
                            torrentFilePath=str(tmp_path / "refused.torrent"))
        assert response.status_code == 400, (piece_size, response.text)
        assert response.text.startswith(f"Invalid piece size: {piece_size}."), response.text
    assert api.get("torrentcreator/status").json() == []

    for piece_size in ("0", "16384", "268435456"):
        task_id = add_task(api, sourcePath=str(content), format="v1", pieceSize=piece_size,
                           torrentFilePath=str(tmp_path / f"{piece_size}.torrent"))
        task = wait_finished(api, task_id)
        assert task["status"] == "Finished", task
        if piece_size != "0":
            meta, _ = harness.bdecode((tmp_path / f"{piece_size}.torrent").read_bytes())
            assert meta[b"info"][b"piece length"] == int(piece_size)
        assert api.post("torrentcreator/deleteTask", taskID=task_id).status_code == 200


@pytest.mark.parametrize("fmt", ["v1", "v2", "hybrid"])
@pytest.mark.parametrize("layout", ["folder/one.bin", "folder/sub/one.bin", "one.bin"])
def test_seeded_torrent_finds_its_data(launcher, tmp_path, fmt, layout):
    # A single file, alone in its folder or given itself: some formats write
    # such a torrent as a single-file one, whatever folder it was made from.
    api = WebAPI(launcher)
    data = tmp_path / "src" / layout
    data.parent.mkdir(parents=True)
    data.write_bytes(hashlib.shake_256(layout.encode()).digest(100_000))
    source = tmp_path / "src" / layout.split("/")[0]

    task = wait_finished(api, add_task(api, sourcePath=str(source), format=fmt, pieceSize="16384"))
    assert task["status"] == "Finished", task

    def seeding():
        torrents = api.get("torrents/info").json()
        return torrents if torrents and torrents[0]["state"] not in ("checkingResumeData", "metaDL") else None
    torrents = harness.wait_for(seeding)
    assert torrents and len(torrents) == 1, torrents
    (torrent,) = torrents
    assert (torrent["progress"], torrent["state"]) == (1, "stalledUP"), torrent
    assert torrent["content_path"] == str(data), torrent
    assert data.read_bytes() == hashlib.shake_256(layout.encode()).digest(100_000)
    assert api.process.stop() == 0


def test_relative_target_and_profile_sources_are_refused(launcher, tmp_path):
    work = tmp_path / "work"
    work.mkdir()
    api = WebAPI(launcher, cwd=work)
    content = write_content(tmp_path, "content")
    (tmp_path / "link").symlink_to(api.profile.root)

    refused = [
        ({"sourcePath": str(content), "torrentFilePath": "made.torrent"}, "The torrent file path must be absolute"),
        ({"sourcePath": str(content), "torrentFilePath": "sub/../made.torrent"}, "The torrent file path must be absolute"),
        ({"sourcePath": str(api.profile.root)}, "The source includes the program's own files"),
        ({"sourcePath": str(api.profile.base)}, "The source includes the program's own files"),
        ({"sourcePath": str(api.profile.config_dir)}, "The source includes the program's own files"),
        ({"sourcePath": str(api.profile.settings_path)}, "The source includes the program's own files"),
        ({"sourcePath": str(tmp_path / "link")}, "The source includes the program's own files"),
        ({"sourcePath": str(tmp_path)}, "The source includes the program's own files"),
    ]
    for params, message in refused:
        response = api.post("torrentcreator/addTask", **params)
        assert (response.status_code, response.text) == (400, message), params
    assert api.get("torrentcreator/status").json() == []
    assert list(work.iterdir()) == []

    # Beside the profile, not holding it: accepted.
    target = tmp_path / "made.torrent"
    task = wait_finished(api, add_task(api, sourcePath=str(content), torrentFilePath=str(target)))
    assert task["status"] == "Finished", task
    assert target.exists()
    assert api.process.stop() == 0
