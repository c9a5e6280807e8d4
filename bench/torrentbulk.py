#!/usr/bin/python3
"""Stopping and starting with many torrents, for each resume-data store:
- SIGTERM right after 10,000 torrents were added (by upload, stopped, with
  skip-checking): seconds until the program has exited, and whether every
  torrent is in the store (target: within 5 s);
- the restart: seconds from the start of the program until torrents/count
  says all are there, beside a bare engine session in its own process
  getting its handles back for the same torrents (from its start until it
  has added them all), measured in the same run (target: ratio <= 2). The
  profile has a stored password, as a user's has: the restart logs in with
  it (the temporary password of a profile without one would first be hashed
  on each start).

Run inside a private network namespace:
  unshare -n -- bash -c 'ip link set lo up; /usr/bin/python3 bench/torrentbulk.py'
Options: --count=N (default 10000) --stores=Legacy,SQLite, --rounds=N
(restarts of the same profile, each beside a bare session of its own;
medians are printed), --before=BIN (a second binary restarted on the same
profile before each restart of ZENDRIX_BIN, so that the two alternate in
one run), --with-data (the torrents' files are on disk, as in a user's
library; by default they are not, as in the figures measured so far).
ZENDRIX_BIN picks the binary (default build/src/zendrix); the bare session
is the torrentstartup benchmark's (build/bench/bench_torrentstartup)."""

import argparse
import hashlib
import json
import os
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests/e2e"))
os.environ.setdefault("ZENDRIX_BIN", str(ROOT / "build/src/zendrix"))

import harness  # noqa: E402
from webapi import WebAPI  # noqa: E402

BATCH = 250
PASSWORD = "bulk-restart"
BARE_SESSION = os.environ.get("ZENDRIX_BENCH_BARE", str(ROOT / "build/bench/bench_torrentstartup"))


def small_content(index):
    return f"Some.Linux.Distribution.{index:05d}.iso", hashlib.shake_256(b"%d" % index).digest(1024)


def small_torrent(index):
    """A one-file torrent of 1 KiB whose content is derived from the index."""
    name, content = small_content(index)
    info = {"name": name, "length": len(content), "piece length": 16384, "pieces": hashlib.sha1(content).digest()}
    return harness.bencode({"announce": "http://127.0.0.1:9/announce", "info": info})


def write_contents(folder, count):
    """The torrents' data, as a user's library has it (--with-data). Without
    it every restored torrent's record is rejected for the missing file and
    logged, which a bare session in seed mode has no counterpart of; with it
    the engine looks at each file, in both sessions."""
    folder.mkdir(exist_ok=True)
    for index in range(count):
        name, content = small_content(index)
        (folder / name).write_bytes(content)


def stored_count(profile, store):
    data = profile.root / "Zendrix" / "data"
    if store == "SQLite":
        with sqlite3.connect(data / "torrents.db") as db:
            return db.execute("SELECT COUNT(*) FROM torrents").fetchone()[0]
    return len(list((data / "BT_backup").glob("*.fastresume")))


def bare_session_seconds(tmp, torrents_folder, save_path):
    """From the start of a bare engine session until the engine has answered
    for every torrent of the folder, handed to it all at once (stopped, in
    seed mode), with the engine's own defaults but nothing leaving loopback."""
    settings = Path(tmp) / "bare-settings"
    settings.write_bytes(harness.bencode({"settings": {
        "enable_dht": 0, "enable_lsd": 0, "enable_upnp": 0, "enable_natpmp": 0,
        "listen_interfaces": "127.0.0.1:0", "outgoing_interfaces": "127.0.0.1"}}))
    start = time.perf_counter()
    process = subprocess.Popen([BARE_SESSION, "--bare-session", "restore", str(settings), str(save_path),
                                str(torrents_folder)], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    line = process.stdout.readline()
    seconds = time.perf_counter() - start
    process.stdin.close()
    process.wait(timeout=120)
    assert line.startswith("PORT "), line
    return seconds


def measure(tmp, launcher, store, count, torrents):
    settings = {"BitTorrent/Session/ResumeDataStorageType": store, "BitTorrent/Session/QueueingSystemEnabled": "false"}
    api = WebAPI(launcher, settings=settings, name=f"profile-{store}")
    save_path = Path(tmp) / "data"
    start = time.perf_counter()
    for first in range(0, count, BATCH):
        files = [("torrents", (f"t{i}.torrent", torrents[i], "application/x-bittorrent"))
                 for i in range(first, min(count, first + BATCH))]
        response = api.request("POST", "torrents/add", files=files, timeout=300,
                               data={"skip_checking": "true", "stopped": "true", "savepath": str(save_path)})
        assert response.text == "Ok.", response.text
    assert harness.wait_for(lambda: api.get("torrents/count").text == str(count), 600, 0.05)
    add_seconds = time.perf_counter() - start
    response = api.post("app/setPreferences", json=json.dumps({"web_ui_password": PASSWORD}))
    assert response.status_code == 200, response.text

    start = time.perf_counter()
    exit_code = api.process.stop(timeout=300)
    stop_seconds = time.perf_counter() - start
    assert exit_code == 0, api.process.stderr
    kept = stored_count(api.profile, store)
    return api, add_seconds, stop_seconds, kept


def restart_seconds(api, count, binary):
    """From the start of the program until torrents/count says all are there."""
    harness.BINARY = binary
    start = time.perf_counter()
    api.start(username="admin", password=PASSWORD)
    assert harness.wait_for(lambda: api.get("torrents/count").text == str(count), 600, 0.02)
    seconds = time.perf_counter() - start
    assert api.process.stop(timeout=300) == 0, api.process.stderr
    return seconds


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--count", type=int, default=10000)
    parser.add_argument("--stores", default="Legacy,SQLite")
    parser.add_argument("--rounds", type=int, default=1)
    parser.add_argument("--before", default="")
    parser.add_argument("--with-data", action="store_true")
    args = parser.parse_args()
    count = args.count

    with tempfile.TemporaryDirectory() as tmp:
        torrents = [small_torrent(i) for i in range(count)]
        torrents_folder = Path(tmp) / "torrents"
        torrents_folder.mkdir()
        for index, data in enumerate(torrents):
            (torrents_folder / f"t{index:05d}.torrent").write_bytes(data)
        if args.with_data:
            for folder in ("data", "bare-data"):
                write_contents(Path(tmp) / folder, count)

        binaries = ([("before", args.before)] if args.before else []) + [("after" if args.before else "", harness.BINARY)]
        launcher = harness.Launcher(Path(tmp))
        try:
            for store in args.stores.split(","):
                harness.BINARY = binaries[-1][1]
                api, add_seconds, stop_seconds, kept = measure(tmp, launcher, store, count, torrents)
                print(f"{store} store, {count} torrents: added in {add_seconds:.2f} s;"
                      f" SIGTERM to exit {stop_seconds:.2f} s, {kept} of {count} stored")
                print(f"RESULT\ttorrentbulk\t{store}, SIGTERM after adding {count}\t{stop_seconds:.4g}\ts"
                      f"\t5\t{stop_seconds / 5:.4g}\tlower")
                assert kept == count, (store, kept, count)
                figures = {label: ([], [], []) for label, _ in binaries}
                for round_number in range(args.rounds):
                    for label, binary in binaries:
                        seconds = restart_seconds(api, count, binary)
                        bare = bare_session_seconds(tmp, torrents_folder, Path(tmp) / "bare-data")
                        figures[label][0].append(seconds)
                        figures[label][1].append(bare)
                        figures[label][2].append(seconds / bare)
                        print(f"  round {round_number + 1} {label}: restart until all listed {seconds:.2f} s,"
                              f" bare session {bare:.2f} s (ratio {seconds / bare:.2f})", flush=True)
                for label, (seconds, bares, ratios) in figures.items():
                    name = f"{store}, restart until {count} listed" + (f" ({label})" if label else "")
                    print(f"{name}: median {statistics.median(seconds):.2f} s,"
                          f" median ratio to the bare session {statistics.median(ratios):.2f}")
                    print(f"RESULT\ttorrentbulk\t{name}\t{statistics.median(seconds):.4g}\ts"
                          f"\t{statistics.median(bares):.4g}"
                          f"\t{statistics.median(ratios):.4g}\tlower")
        finally:
            launcher.close()


if __name__ == "__main__":
    main()
