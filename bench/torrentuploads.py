#!/usr/bin/python3
"""Adding torrents one upload at a time, as a client that waits for each
"Ok." does: seconds for N uploads (torrents/add, one .torrent each, stopped,
with skip-checking) with each resume-data store, and with several clients
at once. "Ok." comes once the new torrent's record is on disk, so this
measures what a durable add costs.

Run inside a private network namespace:
  unshare -n -- bash -c 'ip link set lo up; /usr/bin/python3 bench/torrentuploads.py'
Options: --count=N (default 1000) --clients=N (default 1, plus a run with 8)
--stores=Legacy,SQLite. ZENDRIX_BIN picks the binary (default build/src/zendrix)."""

import argparse
import os
import sys
import tempfile
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests/e2e"))
sys.path.insert(0, str(ROOT / "bench"))
os.environ.setdefault("ZENDRIX_BIN", str(ROOT / "build/src/zendrix"))

import harness  # noqa: E402
from torrentbulk import small_torrent  # noqa: E402
from webapi import WebAPI  # noqa: E402


def upload_seconds(tmp, launcher, store, torrents, clients):
    settings = {"BitTorrent/Session/ResumeDataStorageType": store, "BitTorrent/Session/QueueingSystemEnabled": "false"}
    api = WebAPI(launcher, settings=settings, name=f"profile-{store}-{clients}")
    save_path = Path(tmp) / "data"
    failures = []

    def upload(indexes):
        for i in indexes:
            files = [("torrents", (f"t{i}.torrent", torrents[i], "application/x-bittorrent"))]
            response = api.request("POST", "torrents/add", files=files, timeout=300,
                                   data={"skip_checking": "true", "stopped": "true", "savepath": str(save_path)})
            if response.text != "Ok.":
                failures.append(response.text)

    start = time.perf_counter()
    threads = [threading.Thread(target=upload, args=(range(c, len(torrents), clients),)) for c in range(clients)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    seconds = time.perf_counter() - start
    assert not failures, failures[:3]
    assert api.get("torrents/count").text == str(len(torrents))
    api.process.stop(timeout=300)
    return seconds


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--count", type=int, default=1000)
    parser.add_argument("--clients", default="1,8")
    parser.add_argument("--stores", default="Legacy,SQLite")
    args = parser.parse_args()
    torrents = [small_torrent(i) for i in range(args.count)]
    with tempfile.TemporaryDirectory(prefix="zendrix-uploads-") as tmp:
        launcher = harness.Launcher(Path(tmp))
        try:
            for clients in (int(c) for c in args.clients.split(",")):
                for store in args.stores.split(","):
                    seconds = upload_seconds(tmp, launcher, store, torrents, clients)
                    print(f"{store} store, {args.count} uploads by {clients} client(s): {seconds:.2f} s", flush=True)
                    print(f"RESULT\ttorrentuploads\t{store}, {args.count} uploads by {clients} client(s)\t{seconds:.4g}\ts")
        finally:
            launcher.close()


if __name__ == "__main__":
    main()
