"""One running daemon takes, one after the other, the hostile inputs that once
crashed, froze or bloated it: absurd piece sizes, integer preferences far out
of range, FIFOs named as files, oversized index, hash and peer lists, a feed of
countless items, rules past their bounds, a search plug-in that floods its
output, an SMTP server that never ends its line and a tracker client that
posts a huge body. Each is refused or cut with a clear answer (the details are
the business of each feature's own tests), a cheap request is answered at once
after each, and SIGTERM still ends the daemon in a few seconds."""

import json
import os
import signal
import socket
import threading
import time
import types

import pytest

import harness
from feedserver import FeedServer
from test_preference_ranges import RANGES
from test_torrents_api import instance_settings, make_torrent, upload, wait_for_records
from webapi import WebAPI

PYTHON = "/usr/bin/python3"

# A cheap request once took seconds behind a stalled main thread; the best of
# a few tries stays far below this even on a busy machine.
CHEAP_REQUEST_SECONDS = 0.1

# Prints more hits than a search keeps, as fast as it can.
FLOODING_PLUGIN = """#VERSION: 1.0
from quarnprinter import prettyPrinter


class flood:
    name = "Flood"
    url = "http://flood.example"

    def search(self, what, cat="all"):
        for i in range(120000):
            prettyPrinter({"link": "magnet:?x", "name": str(i), "size": 0, "seeds": 0, "leech": 0,
                           "engine_url": self.url})
"""


class EndlessLineServer:
    """An SMTP server whose greeting never ends its line; records when the
    client drops the connection."""

    def __init__(self):
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.address = f"127.0.0.1:{self.listener.getsockname()[1]}"
        self.dropped = threading.Event()
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        self.listener.settimeout(120)
        try:
            connection, _ = self.listener.accept()
        except OSError:
            return
        with connection:
            connection.settimeout(60)
            try:
                connection.sendall(b"220 " + b"x" * (4 << 20))
                while connection.recv(65536):
                    pass
            except TimeoutError:
                # Still connected: the client was never dropped.
                return
            except OSError:
                # A reset while sending is the client going away too.
                pass
            self.dropped.set()

    def close(self):
        self.listener.close()


def log_messages(api):
    return [entry["message"] for entry in api.get("log/main").json()]


def wait_for_message(api, text, count=1, timeout=60):
    assert harness.wait_for(lambda: log_messages(api).count(text) >= count, timeout, 0.2), \
        (text, log_messages(api)[-10:])


def set_preferences(api, **values):
    response = api.post("app/setPreferences", json=json.dumps(values))
    assert (response.status_code, response.text) == (200, "")


def cheap_request_seconds(api):
    """The best of three round trips of a cheap request."""
    times = []
    for _ in range(3):
        started = time.monotonic()
        assert api.get("app/version").status_code == 200
        times.append(time.monotonic() - started)
    return min(times)


@pytest.fixture(scope="module")
def daemon(tmp_path_factory):
    root = tmp_path_factory.mktemp("hostile")
    launcher = harness.Launcher(root)
    feeds = FeedServer()
    tracker_port = harness.free_port()
    api = WebAPI(launcher, settings={
        **instance_settings(),
        "RSS/Session/EnableProcessing": "true",
        "RSS/Session/FetchDelay": "0",
        "BitTorrent/TrackerEnabled": "true",
        "Preferences/Advanced/trackerPort": str(tracker_port),
    })
    set_preferences(api, python_executable_path=PYTHON)

    # A three-file torrent to address by index, hash and peer.
    data = root / "data"
    torrent_path, _ = make_torrent(root, data, "three", [40_000, 0, 20_000])
    assert upload(api, [torrent_path], savepath=str(data), skip_checking="true", stopped="true").text == "Ok."
    (record,) = wait_for_records(api, lambda records: len(records) == 1)

    fifos = root / "fifos"
    fifos.mkdir()
    yield types.SimpleNamespace(api=api, root=root, feeds=feeds, tracker_port=tracker_port,
                                torrent_id=record["hash"], fifos=fifos)
    feeds.close()
    launcher.close()


def piece_sizes(env):
    source = env.root / "source"
    source.mkdir()
    (source / "file.bin").write_bytes(os.urandom(2 << 20))
    # Past 32 bits or no number at all: refused, never run as automatic.
    for piece_size in ("-2147483648", "1", "4294967296", "16384.0", "abc"):
        response = env.api.post("torrentcreator/addTask", sourcePath=str(source), format="v1", pieceSize=piece_size,
                                torrentFilePath=str(env.root / "refused.torrent"))
        assert response.status_code == 400, (piece_size, response.text)
        assert response.text.startswith(f"Invalid piece size: {piece_size}."), response.text
    assert env.api.get("torrentcreator/status").json() == []


def integer_preferences(env):
    sent = {"file_pool_size": -1, "disk_queue_size": 2**40, "send_buffer_watermark": 2**40,
            "checking_memory_use": 2**40, "web_ui_session_timeout": 2**40, "listen_port": 2**40}
    set_preferences(env.api, **sent)
    stored = env.api.get("app/preferences").json()
    for key in sent:
        low, high, _ = RANGES[key]
        assert low <= stored[key] <= high, (key, stored[key])
    assert stored["file_pool_size"] == 1


def fifo_paths(env):
    plugin = env.fifos / "plugin.py"
    os.mkfifo(plugin)
    assert env.api.post("search/installPlugin", sources=str(plugin)).status_code == 200
    wait_for_message(env.api, f'File open error. File: "{plugin}". Error: "not a regular file"')

    # Read when set, and again at each change of the setting (and at exit).
    ip_filter = env.fifos / "filter.dat"
    os.mkfifo(ip_filter)
    refusal = "I/O Error: Could not open IP filter file in read mode."
    set_preferences(env.api, ip_filter_path=str(ip_filter), ip_filter_enabled=True)
    wait_for_message(env.api, refusal)
    set_preferences(env.api, ip_filter_path=str(ip_filter.with_suffix(".p2p")))
    set_preferences(env.api, ip_filter_path=str(ip_filter))
    wait_for_message(env.api, refusal, 2)


def file_indexes(env):
    response = env.api.post("torrents/files", hash=env.torrent_id, indexes="|".join(["2"] * 1_000_000))
    assert (response.status_code, response.text) == (
        400, "Too many file indexes: 1000000 given, the torrent has 3 files.")


def limit_readers(env):
    count = 50_000
    hashes = [f"{index:040x}" for index in range(count - 1)] + [env.torrent_id]
    for action in ("uploadLimit", "downloadLimit"):
        response = env.api.request("POST", f"torrents/{action}", data={"hashes": "|".join(hashes)}, timeout=60)
        assert response.status_code == 200, response.text
        limits = response.json()
        assert (len(limits), limits[env.torrent_id]) == (count, 0), action


def many_peers(env):
    peers = "|".join(f"127.0.{index // 250}.{1 + index % 250}:6881" for index in range(1001))
    response = env.api.post("torrents/addPeers", hashes=env.torrent_id, peers=peers)
    assert (response.status_code, response.text) == (400, "Too many peers: 1001 given, at most 1000 per request.")


def countless_feed_items(env):
    count = 100_000
    env.feeds.routes["/many.xml"] = (b'<?xml version="1.0"?><rss version="2.0"><channel><title>Many</title>'
                                     + b"".join(b"<item><guid>%d</guid></item>" % index for index in range(count))
                                     + b"</channel></rss>")
    url = env.feeds.url("/many.xml")
    assert env.api.post("rss/addFeed", url=url, path="Many").status_code == 200
    wait_for_message(env.api, f"RSS feed at '{url}' lists more than 10000 articles: only the first 10000 were read,"
                               f" {count - 10000} more were left out.", timeout=120)
    assert harness.wait_for(lambda: any(f"RSS feed at '{url}' updated." in text for text in log_messages(env.api)),
                            120, 0.2)


def rules_past_their_bounds(env):
    cases = [
        ({"episodeFilter": "1x" + "".join(f"{index};" for index in range(1001))},
         "The episode filter has more than 1000 parts."),
        ({"useRegex": True, "mustContain": "(*LIMIT_MATCH=100000000)^(a+)+$"},
         "A regular expression may not start with settings such as (*LIMIT_MATCH=n)."),
    ]
    for index, (rule, message) in enumerate(cases):
        response = env.api.post("rss/setRule", ruleName=f"hostile{index}", ruleDef=json.dumps(rule))
        assert (response.status_code, response.text) == (400, message), index
    assert env.api.get("rss/rules").json() == {}


def flooding_search_plugin(env):
    plugin = env.root / "flood.py"
    plugin.write_text(FLOODING_PLUGIN)
    assert env.api.post("search/installPlugin", sources=str(plugin)).status_code == 200
    assert harness.wait_for(lambda: [p["name"] for p in env.api.get("search/plugins").json()] == ["flood"], 60)
    search_id = env.api.post("search/start", pattern="x", category="all", plugins="flood").json()["id"]
    assert harness.wait_for(
        lambda: env.api.get("search/status", id=search_id).json()[0]["status"] == "Stopped", 120, 0.2)
    wait_for_message(env.api, 'Search reached 100000 results; further results are dropped. Search: "x"')
    page = env.api.request("GET", "search/results", params={"id": search_id}, timeout=60).json()
    assert (page["total"], len(page["results"])) == (100000, 10000)


def endless_smtp_reply_line(env):
    server = EndlessLineServer()
    try:
        set_preferences(env.api, mail_notification_enabled=True, mail_notification_sender="zendrix@example.org",
                        mail_notification_email="user@example.org", mail_notification_smtp=server.address,
                        mail_notification_ssl_enabled=False, mail_notification_auth_enabled=False)
        assert env.api.post("app/sendTestEmail").status_code == 200
        wait_for_message(env.api, "Email Notification Error: The SMTP server sent a reply line longer than 4096 bytes")
        assert server.dropped.wait(60)
    finally:
        server.close()


def tracker_request(port, data):
    """The raw answer to a raw request, read until the tracker closes or the head is complete."""
    with socket.create_connection(("127.0.0.1", port), timeout=30) as connection:
        connection.sendall(data)
        answer = b""
        while True:
            chunk = connection.recv(65536)
            if not chunk:
                return answer
            answer += chunk
            head, _, body = answer.partition(b"\r\n\r\n")
            length = [line.split(b":", 1)[1] for line in head.split(b"\r\n") if line.lower().startswith(b"content-length:")]
            if length and len(body) >= int(length[0]):
                return answer


def tracker_requests(env):
    # A body it would have buffered: answered at once, while the body is held back.
    post = tracker_request(env.tracker_port, b"POST /announce HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                           b"Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 67108864\r\n\r\n")
    assert post.startswith(b"HTTP/1.1 405 "), post[:100]
    announce = tracker_request(env.tracker_port, b"GET /announce?info_hash=" + b"a" * 20
                               + b"&peer_id=hostile&port=%2B80 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
    assert announce.endswith(b'd14:failure reason24:Invalid "port" parametere'), announce[-100:]


CASES = {
    "piece sizes": piece_sizes,
    "integer preferences": integer_preferences,
    "FIFOs named as files": fifo_paths,
    "more file indexes than files": file_indexes,
    "limit readers of many hashes": limit_readers,
    "more than 1,000 peers": many_peers,
    "countless feed items": countless_feed_items,
    "rules past their bounds": rules_past_their_bounds,
    "flooding search plug-in": flooding_search_plugin,
    "endless SMTP reply line": endless_smtp_reply_line,
    "tracker requests": tracker_requests,
}


@pytest.mark.parametrize("case", list(CASES))
def test_a_hostile_input_is_refused_and_the_daemon_answers_at_once(daemon, case):
    CASES[case](daemon)
    assert daemon.api.process.process.poll() is None, daemon.api.process.stderr
    assert cheap_request_seconds(daemon.api) < CHEAP_REQUEST_SECONDS


def test_sigterm_ends_the_daemon_after_all_of_them(daemon):
    daemon.api.process.signal(signal.SIGTERM)
    # Only a hang fails: under the sanitizers on a busy machine the orderly
    # stop and the leak check take several seconds.
    assert daemon.api.process.wait(harness.HANG) == 0, daemon.api.process.stderr
