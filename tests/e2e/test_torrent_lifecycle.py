"""Torrents between two real instances on loopback: one seeds what it was
given with skip-checking, the other downloads it, from a .torrent file or a
magnet link; the peers meet through a small tracker run by the test. A
stopped torrent stays stopped with its options across SIGTERM and restart."""

import hashlib
import http.server
import os
import socket
import subprocess
import threading
import urllib.parse

import pytest

import harness

MAKETORRENT = os.environ.get("ZENDRIX_MAKETORRENT", "")

FILES = {"a.bin": 300_000, "sub/b.bin": 120_001, "c.bin": 64 * 1024}



class Tracker:
    """Answers announces on 127.0.0.1 with every other peer of the torrent."""

    def __init__(self):
        self.peers = {}  # info-hash -> {port}
        self.announces = {}  # port -> how many announces came from it
        self.lock = threading.Lock()
        tracker = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                query = urllib.parse.urlsplit(self.path).query
                fields = urllib.parse.parse_qs(query, encoding="latin-1")
                info_hash = fields["info_hash"][0].encode("latin-1")
                port = int(fields["port"][0])
                with tracker.lock:
                    tracker.announces[port] = tracker.announces.get(port, 0) + 1
                    swarm = tracker.peers.setdefault(info_hash, set())
                    if fields.get("event", [""])[0] == "stopped":
                        swarm.discard(port)
                    else:
                        swarm.add(port)
                    others = [other for other in swarm if other != port]
                compact = b"".join(socket.inet_aton("127.0.0.1") + other.to_bytes(2, "big") for other in others)
                body = harness.bencode({"interval": 5, "peers": compact})
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/announce"
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def announced(self, port):
        with self.lock:
            return any(port in swarm for swarm in self.peers.values())

    def announce_count(self, port):
        with self.lock:
            return self.announces.get(port, 0)

    def close(self):
        self.server.shutdown()
        self.server.server_close()


@pytest.fixture
def tracker():
    tracker = Tracker()
    yield tracker
    tracker.close()


def write_content(folder):
    for index, (name, size) in enumerate(FILES.items()):
        path = folder / "content" / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(hashlib.shake_256(b"%d" % index).digest(size))


def make_torrent(tmp_path, tracker, hybrid):
    """Writes the content under tmp_path/seed and returns (.torrent path, magnet link)."""
    seed_dir = tmp_path / "seed"
    write_content(seed_dir)
    torrent_path = tmp_path / "content.torrent"
    args = [MAKETORRENT, str(torrent_path), str(seed_dir), "content", f"--tracker={tracker.url}"]
    if hybrid:
        args.append("--hybrid")
    result = subprocess.run(args, check=True, capture_output=True, text=True)
    return torrent_path, result.stdout.strip()


def instance_settings(port):
    return {
        "BitTorrent/Session/BTProtocol": "TCP",
        "BitTorrent/Session/Port": str(port),
        "BitTorrent/Session/RefreshInterval": "200",
    }


def wait_for_message(profile, text, timeout=harness.HANG):
    return profile.wait_for_log(lambda kind, message: message == text, timeout)


def start_seed(launcher, tmp_path, tracker, torrent_path):
    port = harness.free_port()
    profile = launcher.profile("seeder", settings=instance_settings(port))
    seeder = launcher.start(profile, f"--save-path={tmp_path / 'seed'}", "--skip-hash-check", str(torrent_path))
    seeder.wait_until_running()
    assert wait_for_message(profile, 'Added new torrent. Torrent: "content"')
    assert harness.wait_for(lambda: tracker.announced(port))
    seeder.profile = profile
    return seeder


def assert_downloaded(profile, seeder, tracker):
    """Waits for the leecher to finish; shows both logs when it does not."""
    if not wait_for_message(profile, 'Torrent download finished. Torrent: "content"'):
        pytest.fail(f"no finished download; tracker swarms: {tracker.peers}\n"
                    f"--- leecher log ---\n{profile.log_text()}\n--- seeder log ---\n{seeder.profile.log_text()}")


def same_content(left, right):
    return all((left / "content" / name).read_bytes() == (right / "content" / name).read_bytes() for name in FILES)


@pytest.mark.parametrize("hybrid", [False, True], ids=["v1", "hybrid"])
def test_second_instance_downloads_what_the_first_seeds(launcher, tracker, tmp_path, hybrid):
    torrent_path, _ = make_torrent(tmp_path, tracker, hybrid)
    seeder = start_seed(launcher, tmp_path, tracker, torrent_path)

    profile = launcher.profile("leecher", settings=instance_settings(harness.free_port()))
    leecher = launcher.start(profile, f"--save-path={tmp_path / 'download'}", str(torrent_path))
    leecher.wait_until_running()
    assert_downloaded(profile, seeder, tracker)

    assert same_content(tmp_path / "seed", tmp_path / "download")
    assert leecher.stop() == 0
    assert seeder.stop() == 0


def test_magnet_link_takes_its_metadata_from_the_seeding_instance(launcher, tracker, tmp_path):
    torrent_path, magnet = make_torrent(tmp_path, tracker, hybrid=True)
    seeder = start_seed(launcher, tmp_path, tracker, torrent_path)

    profile = launcher.profile("leecher", settings=instance_settings(harness.free_port()))
    leecher = launcher.start(profile, f"--save-path={tmp_path / 'download'}", magnet)
    leecher.wait_until_running()
    assert_downloaded(profile, seeder, tracker)
    assert same_content(tmp_path / "seed", tmp_path / "download")

    # What is saved for it now holds the metadata taken from the peer.
    assert leecher.stop() == 0
    backup = profile.data_dir / "BT_backup"
    assert [path.suffix for path in sorted(backup.iterdir()) if path.suffix != ""] == [".fastresume", ".torrent"]
    assert seeder.stop() == 0


def test_stopped_torrent_stays_stopped_with_its_options_across_restart(launcher, tracker, tmp_path):
    torrent_path, _ = make_torrent(tmp_path, tracker, hybrid=False)
    seeder = start_seed(launcher, tmp_path, tracker, torrent_path)

    port = harness.free_port()
    profile = launcher.profile("leecher", settings=instance_settings(port))
    download_dir = tmp_path / "download"
    leecher = launcher.start(profile, f"--save-path={download_dir}", "--add-stopped=true",
                             "--sequential", "--first-and-last", str(torrent_path))
    leecher.wait_until_running()
    assert wait_for_message(profile, 'Added new torrent. Torrent: "content"')
    assert leecher.stop() == 0

    leecher = launcher.start(profile)
    leecher.wait_until_running()
    assert wait_for_message(profile, 'Restored torrent. Torrent: "content"')
    assert leecher.stop() == 0

    # A running torrent would have announced and fetched the content.
    assert not tracker.announced(port)
    assert not (download_dir / "content" / "a.bin").exists() or \
        (download_dir / "content" / "a.bin").read_bytes() != (tmp_path / "seed" / "content" / "a.bin").read_bytes()
    assert not any(message.startswith("Torrent resumed.") for _, message in profile.log_messages())

    fastresume = next((profile.data_dir / "BT_backup").glob("*.fastresume"))
    record, _ = harness.bdecode(fastresume.read_bytes())
    assert record[b"paused"] == 1
    assert record[b"auto_managed"] == 0
    assert record[b"sequential_download"] == 1
    assert record[b"zDx-firstLastPiecePriority"] == 1
    assert record[b"save_path"].decode() == str(download_dir)
    assert seeder.stop() == 0
