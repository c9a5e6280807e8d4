"""The embedded tracker of a real instance: two other instances find each
other through it and one downloads what the other seeds; after a restart with
the tracker switched off its port is closed."""

import hashlib
import os
import socket
import subprocess
import urllib.parse
import urllib.request

import harness

MAKETORRENT = os.environ.get("ZENDRIX_MAKETORRENT", "")

FILES = {"a.bin": 300_000, "sub/b.bin": 120_001}


def accepts_connections(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=2):
            return True
    except OSError:
        return False


def write_content(folder):
    for index, (name, size) in enumerate(FILES.items()):
        path = folder / "content" / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(hashlib.shake_256(b"%d" % index).digest(size))


def peer_settings(port):
    # Every instance is on 127.0.0.1 and the tracker lists the announcing
    # peer too: the engine must not take one address for one peer.
    return {
        "BitTorrent/Session/MultiConnectionsPerIp": "true",
        "BitTorrent/Session/BTProtocol": "TCP",
        "BitTorrent/Session/Port": str(port),
        "BitTorrent/Session/RefreshInterval": "200",
    }


def tracker_settings(enabled, port):
    return {
        "BitTorrent/TrackerEnabled": "true" if enabled else "false",
        "Preferences/Advanced/trackerPort": str(port),
    }


def tracker_peers(tracker_port, info_hash, stopped=False):
    """The tracker's reply to a non-compact announce of a probe on port 1
    (which a "stopped" announce does not store)."""
    fields = {"info_hash": info_hash, "peer_id": "probe", "port": 1, "compact": 0}
    if stopped:
        fields["event"] = "stopped"
    query = urllib.parse.urlencode(fields)
    with urllib.request.urlopen(f"http://127.0.0.1:{tracker_port}/announce?{query}") as reply:
        assert reply.status == 200
        return harness.bdecode(reply.read())[0]


def wait_for_message(profile, text, timeout=harness.HANG):
    return profile.wait_for_log(lambda kind, message: message == text, timeout)


def test_instances_meet_through_a_third_instances_tracker(launcher, tmp_path):
    tracker_port = harness.free_port()
    tracker_profile = launcher.profile("tracker", settings=tracker_settings(True, tracker_port))
    tracker = launcher.start(tracker_profile)
    tracker.wait_until_running()
    assert wait_for_message(tracker_profile, f"Embedded Tracker: Now listening on IP: 0.0.0.0, port: {tracker_port}")

    write_content(tmp_path / "seed")
    torrent_path = tmp_path / "content.torrent"
    made = subprocess.run([MAKETORRENT, str(torrent_path), str(tmp_path / "seed"), "content",
                           f"--tracker=http://127.0.0.1:{tracker_port}/announce"],
                          check=True, capture_output=True, text=True)
    info_hash = bytes.fromhex(made.stdout.split("xt=urn:btih:")[1][:40])

    seeder_port, leecher_port = harness.free_port(), harness.free_port()
    seeder_profile = launcher.profile("seeder", settings=peer_settings(seeder_port))
    seeder = launcher.start(seeder_profile, f"--save-path={tmp_path / 'seed'}", "--skip-hash-check", str(torrent_path))
    seeder.wait_until_running()
    # Peers learn of each other only when they announce, every 30 minutes:
    # the leecher must find the seeder there on its first announce.
    assert harness.wait_for(lambda: tracker_peers(tracker_port, info_hash, stopped=True)[b"complete"] == 1)
    leecher_profile = launcher.profile("leecher", settings=peer_settings(leecher_port))
    leecher = launcher.start(leecher_profile, f"--save-path={tmp_path / 'download'}", str(torrent_path))
    leecher.wait_until_running()

    if not wait_for_message(leecher_profile, 'Torrent download finished. Torrent: "content"'):
        raise AssertionError(f"no finished download; tracker: {tracker_peers(tracker_port, info_hash, stopped=True)}"
                             f"\n--- leecher log ---\n{leecher_profile.log_text()}"
                             f"\n--- seeder log ---\n{seeder_profile.log_text()}")
    for name in FILES:
        assert (tmp_path / "download" / "content" / name).read_bytes() == \
            (tmp_path / "seed" / "content" / name).read_bytes()

    # The tracker lists both of them.
    answer = tracker_peers(tracker_port, info_hash)
    assert {peer[b"port"] for peer in answer[b"peers"]} == {1, seeder_port, leecher_port}
    assert answer[b"complete"] >= 1
    assert leecher.stop() == 0
    assert seeder.stop() == 0

    # Restarted with the tracker off: nothing listens on its port.
    assert tracker.stop() == 0
    assert accepts_connections(tracker_port) is False
    web_port = harness.free_port()
    tracker_profile.write_settings({"Preferences/WebUI/Port": web_port, **tracker_settings(False, tracker_port)})
    tracker = launcher.start(tracker_profile)
    tracker.wait_until_running()
    # The web interface comes up after the session, which decides on the tracker.
    assert harness.wait_for(lambda: accepts_connections(web_port))
    assert not accepts_connections(tracker_port)
    assert tracker.stop() == 0
