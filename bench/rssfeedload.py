#!/usr/bin/python3
"""Hostile feed documents of nearly 20 MiB (the largest a feed may download)
on a real instance of the program, which keeps up to 10,000 articles per feed:
how far its resident size peaks above the idle figure while it downloads,
parses, merges and stores each document (VmHWM, reset before each document),
as a multiple of the document's size, and the 99th percentile of a cheap
request (app/version) asked in a loop meanwhile. The reference is the same
request's 99th percentile on the idle program, in the same run.

Documents: many tiny items (the most items a document can hold), 10,000 items
with long texts, and 10,000 items each with many small elements of their own.

Run inside a private network namespace:
  unshare -n -- bash -c 'ip link set lo up; /usr/bin/python3 bench/rssfeedload.py'
Options: --size-mib=N (default 19.9). ZENDRIX_BIN picks the binary (default
build/src/zendrix)."""

import argparse
import os
import sys
import tempfile
import threading
import time
from pathlib import Path

import requests

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests/e2e"))
os.environ.setdefault("ZENDRIX_BIN", str(ROOT / "build/src/zendrix"))

import harness  # noqa: E402
from test_rss_api import FeedSite  # noqa: E402
from webapi import WebAPI  # noqa: E402

HEAD = b'<?xml version="1.0"?><rss version="2.0"><channel><title>Bench</title>'
TAIL = b"</channel></rss>"


def fill(size, make_item):
    """A document of about size bytes, items made by make_item(i)."""
    parts, total, i = [HEAD], len(HEAD) + len(TAIL), 0
    while True:
        item = make_item(i)
        if total + len(item) > size:
            break
        parts.append(item)
        total += len(item)
        i += 1
    parts.append(TAIL)
    return b"".join(parts), i


def tiny_items(size):
    return fill(size, lambda i: b"<item><guid>%d</guid></item>" % i)


def long_texts(size):
    per_item = size // 10000
    def item(i):
        head = (b"<item><guid>g%d</guid><title>Show S01E%d</title><pubDate>Mon, 01 Jan 2024 00:00:00 GMT</pubDate>"
                b"<description>" % (i, i))
        return head + b"x" * max(0, per_item - len(head) - 27) + b"</description></item>"
    return fill(size, item)


def many_elements(size):
    per_item = size // 10000
    def item(i):
        head = b"<item><guid>g%d</guid>" % i
        body, n = [], 0
        length = len(head) + 7
        while length + 12 < per_item:
            element = b"<e%d>x</e%d>" % (n, n)
            body.append(element)
            length += len(element)
            n += 1
        return head + b"".join(body) + b"</item>"
    return fill(size, item)


DOCUMENTS = [("many tiny items", tiny_items), ("10,000 items, long texts", long_texts),
             ("10,000 items, many elements", many_elements)]


def status_mib(pid, field):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1]) / 1024
    return -1.0


def reset_peak(pid):
    with open(f"/proc/{pid}/clear_refs", "w") as clear_refs:
        clear_refs.write("5")


class Prober:
    """Asks app/version in a loop on its own connection, keeping each latency."""

    def __init__(self, api):
        self.http = requests.Session()
        self.http.cookies.update(api.http.cookies)
        self.url = f"{api.base}/api/v2/app/version"
        self.latencies = []
        self.running = True
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while self.running:
            start = time.monotonic()
            self.http.get(self.url, timeout=60)
            self.latencies.append(time.monotonic() - start)
            time.sleep(0.002)

    def stop(self):
        self.running = False
        self.thread.join()
        return self.latencies


def p99_ms(latencies):
    ordered = sorted(latencies)
    return ordered[min(len(ordered) - 1, int(len(ordered) * 0.99))] * 1000


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--size-mib", type=float, default=19.9)
    args = parser.parse_args()
    size = int(args.size_mib * 2 ** 20)

    site = FeedSite()
    results = []
    with tempfile.TemporaryDirectory() as tmp:
        launcher = harness.Launcher(tmp)
        try:
            api = WebAPI(launcher, settings={"RSS/Session/EnableProcessing": "true", "RSS/Session/FetchDelay": "0",
                                             "RSS/Session/MaxArticlesPerFeed": "10000"})
            pid = api.process.pid
            # Everything a feed touches once, so that the idle figure holds it.
            site.routes["/warm.xml"] = tiny_items(4096)[0]
            assert api.post("rss/addFeed", url=site.url("/warm.xml"), path="warm").ok
            assert api.profile.wait_for_log(lambda kind, text: "updated. Added" in text, 60)
            assert api.post("rss/removeItem", path="warm").ok

            prober = Prober(api)
            time.sleep(2)
            idle_p99 = p99_ms(prober.stop())

            for index, (name, make) in enumerate(DOCUMENTS):
                document, items = make(size)
                path = f"/feed{index}.xml"
                site.routes[path] = document
                url = site.url(path)
                idle = status_mib(pid, "VmRSS")
                reset_peak(pid)
                prober = Prober(api)
                start = time.monotonic()
                assert api.post("rss/addFeed", url=url, path=f"feed{index}").ok
                assert api.profile.wait_for_log(lambda kind, text: f"'{url}' updated. Added" in text, 600, ), name
                elapsed = time.monotonic() - start
                time.sleep(1)   # the article file is written in the working thread
                latencies = prober.stop()
                peak = status_mib(pid, "VmHWM") - idle
                results.append((name, items, len(document), elapsed, peak, p99_ms(latencies), max(latencies) * 1000))
                assert api.post("rss/removeItem", path=f"feed{index}").ok
                time.sleep(1)
        finally:
            launcher.close()
            site.shutdown()

    print(f"reference: p99 of app/version on the idle program: {idle_p99:.1f} ms")
    for name, items, length, elapsed, peak, p99, worst in results:
        print(f"{name}: {items} items, {length / 2 ** 20:.1f} MiB, processed in {elapsed:.2f} s;"
              f" peak {peak:.1f} MiB above idle ({peak * 2 ** 20 / length:.2f} x the document);"
              f" app/version p99 {p99:.1f} ms (worst {worst:.1f} ms)")
    worst_peak = max(peak * 2 ** 20 / length for _, _, length, _, peak, _, _ in results)
    worst_p99 = max(p99 for _, _, _, _, _, p99, _ in results)
    # The lines bench/run-all gathers into its table.
    print(f"RESULT\trssfeedload\tapp/version p99 while a big feed is read\t{worst_p99:.6g}\tms\t{idle_p99:.6g}"
          f"\t{worst_p99 / idle_p99:.4g}\tlower")
    print(f"WORST\tpeak above idle, in document sizes: {worst_peak:.2f}")


if __name__ == "__main__":
    main()
