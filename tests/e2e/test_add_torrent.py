"""Torrents named on the command line or forwarded by a second invocation
enter through the add-torrent manager: what it reports, downloads and keeps."""

import functools
import http.server
import re
import threading
import urllib.parse

import pytest

import harness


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


def log_messages(profile):
    """(type letter, message) for every line of the log file."""
    matches = (harness.LOG_LINE.match(line) for line in profile.log_text().splitlines())
    return [(match.group(1), match.group(3)) for match in matches if match]


def logged_reason(profile, source):
    """The reason of the warning logged for the source, once it is there."""
    prefix = f'Failed to add torrent. Source: "{source}". Reason: "'

    def find():
        return next((message[len(prefix):-1] for kind, message in log_messages(profile)
                     if kind == "W" and message.startswith(prefix)), None)
    reason = harness.wait_for(find)
    assert reason is not None, profile.log_text()
    return reason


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
        assert ("N", f'Downloading torrent... Source: "{url}"') in log_messages(profile)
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


@pytest.mark.parametrize("mode", ["Never", "IfAdded", "Always"])
def test_a_file_that_is_no_torrent_is_never_deleted(launcher, tmp_path, mode):
    broken = tmp_path / "broken.torrent"
    broken.write_bytes(b"d4:infoi1ee")
    profile = launcher.profile(settings={"Core/AutoDeleteAddedTorrentFile": mode})
    process = start(launcher, profile, str(broken))

    assert logged_reason(profile, str(broken))
    assert process.stop() == 0
    assert broken.read_bytes() == b"d4:infoi1ee"
