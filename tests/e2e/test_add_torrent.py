"""Torrents named on the command line or forwarded by a second invocation
enter through the add-torrent manager: what it reports, downloads and keeps."""

import functools
import http.server
import os
import subprocess
import threading
import urllib.parse

import pytest
import requests

import harness

MAKETORRENT = os.environ.get("ZENDRIX_MAKETORRENT", "")


@pytest.fixture
def http_root(tmp_path):
    """A folder served over HTTP on 127.0.0.1; yields (folder, base URL)."""
    root = tmp_path / "served"
    root.mkdir()

    class Handler(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0),
                                             functools.partial(Handler, directory=str(root)))
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    yield root, f"http://127.0.0.1:{server.server_address[1]}/"
    server.shutdown()
    server.server_close()


def logged_reason(profile, source):
    """The reason of the warning logged for the source, once it is there."""
    prefix = f'Failed to add torrent. Source: "{source}". Reason: "'
    found = profile.wait_for_log(lambda kind, message: kind == "W" and message.startswith(prefix))
    assert found is not None, profile.log_text()
    return found[1][len(prefix):-1]


def start(launcher, profile, *args):
    process = launcher.start(profile, *args)
    process.wait_until_running()
    return process


def test_unusable_sources_are_reported_each_on_its_own(launcher, tmp_path, http_root):
    served, base_url = http_root
    (served / "garbage.torrent").write_bytes(b"not bencoded at all")
    missing = tmp_path / "missing.torrent"
    broken = tmp_path / "broken name.torrent"
    broken.write_bytes(b"d4:infoi1ee")
    # The escaped space reaches the file system as a plain space.
    broken_url = "FILE://" + urllib.parse.quote(str(broken))
    bad_magnet = "magnet:?xt=urn:btih:nonsense"
    absent_url = base_url + "absent.torrent"
    garbage_url = base_url + "garbage.torrent"

    profile = launcher.profile()
    process = start(launcher, profile, bad_magnet, str(missing), str(broken), broken_url, absent_url, garbage_url)

    assert logged_reason(profile, bad_magnet)
    assert logged_reason(profile, str(missing)) == "No such file or directory"
    assert logged_reason(profile, broken_url) == logged_reason(profile, str(broken))
    assert logged_reason(profile, broken_url) != "No such file or directory"
    assert logged_reason(profile, absent_url) == "The remote content was not found at the server (404)"
    assert logged_reason(profile, garbage_url)
    for url in (absent_url, garbage_url):
        assert ("N", f'Downloading torrent... Source: "{url}"') in profile.log_messages()
    assert process.stop() == 0
    assert broken.exists()


def test_forwarded_sources_reach_the_running_instance(launcher, tmp_path):
    profile = launcher.profile()
    first = start(launcher, profile)
    missing = tmp_path / "forwarded.torrent"

    second = launcher.run(profile, str(missing), "--category=films")
    assert second.process.returncode == 0, second.stderr

    assert logged_reason(profile, str(missing)) == "No such file or directory"
    assert first.stop() == 0


@pytest.mark.parametrize("kind, forwarded", [
    ("fifo", False), ("fifo", True), ("folder", False), ("device", True),
], ids=["fifo", "fifo forwarded", "folder", "device forwarded"])
def test_a_source_that_is_no_regular_file_is_refused_at_once(launcher, tmp_path, kind, forwarded):
    if kind == "fifo":
        # Nothing ever writes to it: a blocking open() would wait for ever.
        source = tmp_path / "pipe.torrent"
        os.mkfifo(source)
    elif kind == "folder":
        source = tmp_path / "folder.torrent"
        source.mkdir()
    else:
        source = "/dev/zero"

    profile = launcher.profile()
    if forwarded:
        process = running_instance(launcher, profile)
        forward(launcher, profile, str(source))
    else:
        process = start(launcher, profile, str(source))

    assert logged_reason(profile, str(source)) == "not a regular file"
    # The event loop runs on: the web port answers (it opens after the
    # torrents named on the command line were handed over).
    port = profile.settings()["Preferences/WebUI/Port"]

    def answers():
        try:
            return requests.get(f"http://127.0.0.1:{port}/", timeout=harness.HANG).status_code == 200
        except requests.ConnectionError:
            return False
    assert harness.wait_for(answers)
    assert process.stop() == 0


@pytest.mark.parametrize("mode", ["Never", "IfAdded", "Always"])
def test_a_file_that_is_no_torrent_is_never_deleted(launcher, tmp_path, mode):
    broken = tmp_path / "broken.torrent"
    broken.write_bytes(b"d4:infoi1ee")
    profile = launcher.profile(settings={"Core/AutoDeleteAddedTorrentFile": mode})
    process = start(launcher, profile, str(broken))

    assert logged_reason(profile, str(broken))
    assert process.stop() == 0
    assert broken.read_bytes() == b"d4:infoi1ee"


def make_torrent(folder, name, *options):
    """Writes the file folder/name (its content told by its name) and
    folder/<name>.torrent for it; returns (.torrent path, magnet link, v1 hash)."""
    (folder / name).write_bytes(name.encode() * 4096)
    torrent_path = folder / f"{name}.torrent"
    magnet = subprocess.run([MAKETORRENT, str(torrent_path), str(folder), name, *options],
                            check=True, capture_output=True, text=True).stdout.strip()
    return torrent_path, magnet, magnet.split("urn:btih:")[1][:40]


def resume_record(profile, info_hash):
    """What the instance stored for the torrent when it stopped."""
    record, _ = harness.bdecode((profile.data_dir / "BT_backup" / f"{info_hash}.fastresume").read_bytes())
    return record


def wait_for_message(profile, message, kind="N"):
    found = profile.wait_for_log(lambda k, m: (k, m) == (kind, message))
    assert found, f"{message!r} not in\n{profile.log_text()}"


def closed_tracker():
    """An announce URL on loopback where nothing answers."""
    return f"http://127.0.0.1:{harness.free_port()}/announce"


def running_instance(launcher, profile):
    """An instance that takes forwarded command lines."""
    process = start(launcher, profile)
    assert harness.wait_for(profile.socket_path.exists)
    return process


def forward(launcher, profile, *args):
    second = launcher.run(profile, *args)
    assert second.process.returncode == 0, second.stderr
    assert second.stdout == ""


@pytest.mark.parametrize("forwarded", [False, True], ids=["command line", "forwarded"])
def test_every_kind_of_source_is_added_with_the_options_of_its_command_line(
        launcher, tmp_path, http_root, forwarded):
    served, base_url = http_root
    content = tmp_path / "content"
    content.mkdir()
    plain, _, plain_hash = make_torrent(content, "plain")
    spaced, _, spaced_hash = make_torrent(content, "with space")
    _, _, served_hash = make_torrent(served, "served")
    magnet_hash, bare_hash = "1" * 40, "2" * 40
    # name logged for the torrent -> (source, info-hash)
    sources = {
        "plain": (str(plain), plain_hash),
        # The escaped space reaches the file system as a plain space.
        "with space": ("file://" + urllib.parse.quote(str(spaced)), spaced_hash),
        "from a magnet link": (f"magnet:?xt=urn:btih:{magnet_hash}&dn=from%20a%20magnet%20link", magnet_hash),
        # A bare hash gives the torrent no name but its hash.
        bare_hash: (bare_hash.upper(), bare_hash),
        "served": (base_url + "served.torrent", served_hash),
    }
    save_path = tmp_path / "downloads"
    args = [f"--save-path={save_path}", "--category=films", *(source for source, _ in sources.values())]

    profile = launcher.profile()
    if forwarded:
        process = running_instance(launcher, profile)
        forward(launcher, profile, *args)
    else:
        process = start(launcher, profile, *args)

    for name in sources:
        wait_for_message(profile, f'Added new torrent. Torrent: "{name}"')
    assert not [message for _, message in profile.log_messages() if message.startswith("Failed to add torrent")]
    assert process.stop() == 0

    for name, (source, info_hash) in sources.items():
        record = resume_record(profile, info_hash)
        assert record[b"save_path"].decode() == str(save_path), source
        assert record[b"zDx-category"] == b"films", source
    # Files named on a command line stay where they are by default.
    assert plain.exists() and spaced.exists()


@pytest.mark.parametrize("merging, private, by_magnet, result", [
    (False, False, False, "Merging of trackers is disabled"),
    (True, False, False, "Trackers are merged from new source"),
    (True, True, False, "Trackers cannot be merged because it is a private torrent"),
    (True, False, True, "Trackers are merged from new source"),
], ids=["merging off", "merged", "private", "merged from a magnet link"])
def test_duplicate_is_reported_and_gets_new_trackers_only_when_allowed(
        launcher, tmp_path, merging, private, by_magnet, result):
    first_tracker, second_tracker = closed_tracker(), closed_tracker()
    flags = ["--private"] if private else []
    original, _, info_hash = make_torrent(tmp_path, "dup", f"--tracker={first_tracker}", *flags)
    (tmp_path / "again").mkdir()
    again, again_magnet, again_hash = make_torrent(tmp_path / "again", "dup", f"--tracker={second_tracker}", *flags)
    assert again_hash == info_hash
    duplicate = again_magnet if by_magnet else str(again)

    profile = launcher.profile(settings={"BitTorrent/MergeTrackersEnabled": str(merging).lower(),
                                         "Core/AutoDeleteAddedTorrentFile": "IfAdded"})
    process = start(launcher, profile, f"--save-path={tmp_path / 'downloads'}", str(original))
    wait_for_message(profile, 'Added new torrent. Torrent: "dup"')
    forward(launcher, profile, duplicate)

    wait_for_message(profile, f"Detected an attempt to add a duplicate torrent. Source: {duplicate}. "
                              f"Existing torrent: dup. Result: {result}")
    merged = result == "Trackers are merged from new source"
    added_tracker = ("N", f'Added tracker to torrent. Torrent: "dup". Tracker: "{second_tracker}"')
    assert (added_tracker in profile.log_messages()) == merged
    # The duplicate was not added, so its file is no candidate for deletion.
    assert again.exists()
    assert process.stop() == 0

    trackers = [url.decode() for tier in resume_record(profile, info_hash)[b"trackers"] for url in tier]
    assert trackers == ([first_tracker, second_tracker] if merged else [first_tracker])


@pytest.mark.parametrize("mode, deleted", [
    (None, False),
    ("Never", False),
    ("IfAdded", True),
    ("Always", True),
], ids=["unset", "Never", "IfAdded", "Always"])
def test_added_torrent_file_is_deleted_as_the_mode_says(launcher, tmp_path, mode, deleted):
    torrent_path, _, _ = make_torrent(tmp_path, "guarded")
    profile = launcher.profile(settings={"Core/AutoDeleteAddedTorrentFile": mode})
    process = start(launcher, profile, f"--save-path={tmp_path / 'downloads'}", str(torrent_path))

    wait_for_message(profile, 'Added new torrent. Torrent: "guarded"')
    if deleted:
        assert harness.wait_for(lambda: not torrent_path.exists())
    assert process.stop() == 0
    assert torrent_path.exists() != deleted
