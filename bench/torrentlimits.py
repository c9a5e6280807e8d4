#!/usr/bin/python3
"""torrents/uploadLimit and torrents/downloadLimit with a "hashes" list of
160,000 pieces (a few naming the program's torrents, the rest unknown ids) on
a real instance of the program: the median answer time. The reference,
measured in the same run on the same list, is torrents/stop, which reads the
list once and answers nothing; the ratio is the reader's median to stop's.

Run inside a private network namespace:
  unshare -n -- bash -c 'ip link set lo up; /usr/bin/python3 bench/torrentlimits.py'
Options: --pieces=N (default 160000) --rounds=N (default 5).
ZENDRIX_BIN picks the binary (default build/src/zendrix)."""

import argparse
import hashlib
import os
import statistics
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests/e2e"))
os.environ.setdefault("ZENDRIX_BIN", str(ROOT / "build/src/zendrix"))

import harness  # noqa: E402
from webapi import WebAPI  # noqa: E402

TORRENTS = 10


def small_torrent(index):
    content = hashlib.shake_256(b"%d" % index).digest(1024)
    info = {"name": f"t{index}", "length": len(content), "piece length": 16384,
            "pieces": hashlib.sha1(content).digest()}
    return harness.bencode({"info": info})


def timed(api, action, hashes, rounds):
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        response = api.request("POST", action, data={"hashes": hashes}, timeout=600)
        times.append(time.perf_counter() - start)
        assert response.status_code == 200, (action, response.status_code)
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pieces", type=int, default=160_000)
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as tmp:
        launcher = harness.Launcher(tmp)
        try:
            api = WebAPI(launcher)
            files = [("torrents", (f"t{i}.torrent", small_torrent(i))) for i in range(TORRENTS)]
            response = api.request("POST", "torrents/add", files=files,
                                   data={"stopped": "true", "skip_checking": "true", "savepath": tmp})
            assert response.text == "Ok.", response.text
            assert harness.wait_for(lambda: api.get("torrents/count").text == str(TORRENTS), 60)
            known = [record["hash"] for record in api.get("torrents/info").json()]
            unknown = [hashlib.sha1(b"%d" % index).hexdigest() for index in range(args.pieces - len(known))]
            hashes = "|".join(known + unknown)

            reference = timed(api, "torrents/stop", hashes, args.rounds)
            print(f"{args.pieces} pieces in \"hashes\", median of {args.rounds} rounds")
            print(f"  reference, torrents/stop: {reference * 1000:9.1f} ms")
            for action in ("uploadLimit", "downloadLimit"):
                figure = timed(api, f"torrents/{action}", hashes, args.rounds)
                print(f"  torrents/{action}: {figure * 1000:9.1f} ms  ratio {figure / reference:.2f}")
                # The line bench/run-all gathers into its table.
                print(f"RESULT\ttorrentlimits\t{action}, {args.pieces} pieces\t{figure * 1000:.6g}\tms"
                      f"\t{reference * 1000:.6g}\t{figure / reference:.4g}\tlower")
            assert api.process.stop() == 0
        finally:
            launcher.close()


if __name__ == "__main__":
    main()
