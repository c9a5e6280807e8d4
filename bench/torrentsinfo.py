#!/usr/bin/python3
"""torrents/info on a real instance of the program holding 1,000 and then
10,000 torrents (added stopped, with skip-checking, by upload): p50 and p90
of the answer over one keep-alive connection, plain and with gzip, the
answer's size, and the program's RssAnon. The reference, measured in the
same run, is the system Python serialising the same records with
json.dumps; the ratio is the program's p50 to the reference's median.

Run inside a private network namespace:
  unshare -n -- bash -c 'ip link set lo up; /usr/bin/python3 bench/torrentsinfo.py'
Options: --counts=1000,10000 --rounds=N (default 30; 10 for 10,000 and up).
ZENDRIX_BIN picks the binary (default build/src/zendrix)."""

import argparse
import hashlib
import http.client
import json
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

BATCH = 250


def small_torrent(index):
    """A one-file torrent of 1 KiB whose content is derived from the index."""
    content = hashlib.shake_256(b"%d" % index).digest(1024)
    info = {"name": f"Some.Linux.Distribution.{index:05d}.iso", "length": len(content), "piece length": 16384,
            "pieces": hashlib.sha1(content).digest()}
    return harness.bencode({"announce": "http://127.0.0.1:9/announce", "info": info})


def add_torrents(api, save_path, added, count):
    """Adds the small torrents numbered added..count-1 by upload, stopped and
    without checking, in batches; returns count once the program holds them."""
    while added < count:
        batch = range(added, min(count, added + BATCH))
        files = [("torrents", (f"t{i}.torrent", small_torrent(i), "application/x-bittorrent")) for i in batch]
        response = api.request("POST", "torrents/add", files=files, timeout=300,
                               data={"skip_checking": "true", "stopped": "true", "savepath": str(save_path)})
        assert response.text == "Ok.", response.text
        added = batch.stop
    assert harness.wait_for(lambda: api.get("torrents/count").text == str(count), 600, 0.5)
    return count


def rss_anon_mib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("RssAnon:"):
                return int(line.split()[1]) / 1024
    return -1.0


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(fraction * (len(ordered) - 1))))]


def timed_requests(api, rounds, gzip):
    """Times GET torrents/info on one kept-alive connection; returns the times
    and the body size on the wire."""
    host, port = api.base.removeprefix("http://").split(":")
    connection = http.client.HTTPConnection(host, int(port), timeout=300)
    headers = {"Cookie": "; ".join(f"{c.name}={c.value}" for c in api.http.cookies),
               "Accept-Encoding": "gzip" if gzip else "identity"}
    times, size = [], 0
    for _ in range(rounds + 1):
        start = time.perf_counter()
        connection.request("GET", "/api/v2/torrents/info", headers=headers)
        response = connection.getresponse()
        body = response.read()
        times.append(time.perf_counter() - start)
        assert response.status == 200, response.status
        assert (response.getheader("content-encoding") == "gzip") == gzip
        size = len(body)
    connection.close()
    return times[1:], size  # the first call warms up


def timed_page(api, rounds, query):
    """Times GET torrents/info?<query> on one kept-alive connection."""
    host, port = api.base.removeprefix("http://").split(":")
    connection = http.client.HTTPConnection(host, int(port), timeout=300)
    headers = {"Cookie": "; ".join(f"{c.name}={c.value}" for c in api.http.cookies), "Accept-Encoding": "identity"}
    times = []
    for _ in range(rounds + 1):
        start = time.perf_counter()
        connection.request("GET", "/api/v2/torrents/info?" + query, headers=headers)
        response = connection.getresponse()
        response.read()
        times.append(time.perf_counter() - start)
        assert response.status == 200, response.status
    connection.close()
    return times[1:]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--counts", default="1000,10000")
    parser.add_argument("--rounds", type=int, default=30)
    args = parser.parse_args()
    counts = [int(count) for count in args.counts.split(",")]

    with tempfile.TemporaryDirectory() as tmp:
        launcher = harness.Launcher(tmp)
        try:
            api = WebAPI(launcher)
            pid = api.process.pid
            print(f"RssAnon as the web interface comes up, no torrent: {rss_anon_mib(pid):.1f} MiB")
            added = 0
            for count in counts:
                added = add_torrents(api, Path(tmp) / "data", added, count)

                records = api.request("GET", "torrents/info", timeout=300).json()
                assert len(records) == count
                rounds = args.rounds if count < 10000 else max(3, args.rounds // 3)
                reference = []
                for _ in range(rounds):
                    start = time.perf_counter()
                    json.dumps(records, separators=(",", ":"), sort_keys=True)
                    reference.append(time.perf_counter() - start)
                plain, plain_size = timed_requests(api, rounds, gzip=False)
                packed, packed_size = timed_requests(api, rounds, gzip=True)
                ref = statistics.median(reference)

                print(f"torrents/info with {count} torrents, {rounds} rounds on one keep-alive connection")
                print(f"  reference, json.dumps of the same records:  p50 {ref * 1000:8.1f} ms")
                for label, times, size in (("plain", plain, plain_size), ("gzip", packed, packed_size)):
                    p50, p90 = percentile(times, 0.5), percentile(times, 0.9)
                    print(f"  {label:5}: p50 {p50 * 1000:8.1f} ms  p90 {p90 * 1000:8.1f} ms"
                          f"  {size / 1024:9.1f} KiB  ratio p50/reference {p50 / ref:.2f}")
                    # The line bench/run-all gathers into its table.
                    print(f"RESULT\ttorrentsinfo\t{count} torrents, {label}, p50\t{p50 * 1000:.6g}\tms"
                          f"\t{ref * 1000:.6g}\t{p50 / ref:.4g}\tlower")
                # A page of ten: the cost of what it returns plus a pass over
                # the torrents; the reference writes those ten records.
                page_reference = []
                for _ in range(rounds):
                    start = time.perf_counter()
                    json.dumps(records[:10], separators=(",", ":"), sort_keys=True)
                    page_reference.append(time.perf_counter() - start)
                page_ref = statistics.median(page_reference)
                page = timed_page(api, rounds, "limit=10")
                p50 = percentile(page, 0.5)
                print(f"  limit=10: p50 {p50 * 1000:8.2f} ms  p90 {percentile(page, 0.9) * 1000:8.2f} ms"
                      f"  reference {page_ref * 1000:.3f} ms")
                print(f"RESULT\ttorrentsinfo\t{count} torrents, limit=10, p50\t{p50 * 1000:.6g}\tms"
                      f"\t{page_ref * 1000:.6g}\t{p50 / page_ref:.4g}\tlower\tfigure<=2")
                print(f"  RssAnon: {rss_anon_mib(pid):.1f} MiB")
        finally:
            launcher.close()


if __name__ == "__main__":
    main()
