#!/usr/bin/python3
"""A search whose plug-in prints 100,000 result lines, on a real instance of
the program: the time until the search reads "Stopped", the time of one
"results" answer without a limit (it holds at most 10,000 of them), and how much the program's own memory
(RssAnon) grew per result held. The reference, measured in the same run, is
the system Python printing the same 100,000 lines to /dev/null (for the
memory: the bytes of the printed line per result). Then the 99th
percentile of a cheap request ("app/version") while another client asks for
"results" without pause, against the same figure with the program idle.

Run inside a private network namespace:
  unshare -n -- bash -c 'ip link set lo up; /usr/bin/python3 bench/searchresults.py'
Options: --lines=N (default 100000), --runs=N (default 3, the best counts).
ZENDRIX_BIN picks the binary (default build/src/zendrix)."""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests/e2e"))
os.environ.setdefault("ZENDRIX_BIN", str(ROOT / "build/src/zendrix"))

import harness  # noqa: E402
import requests  # noqa: E402
from webapi import WebAPI  # noqa: E402

PYTHON = "/usr/bin/python3"

LINE_CODE = """
def hits(count):
    for i in range(count):
        yield {{"link": "magnet:?xt=urn:btih:%040x&dn=result-%d" % (i, i), "name": "Result number %d of the benchmark" % i,
               "size": "%d.5 MB" % (i % 4096), "seeds": i % 1000, "leech": i % 333, "engine_url": "http://bench.example",
               "desc_link": "http://bench.example/details/%d" % i, "pub_date": 1700000000 + i}}
"""

PLUGIN = """#VERSION: 1.0
from quarnprinter import prettyPrinter
{line_code}

class bench:
    name = "Bench"
    url = "http://bench.example"

    def search(self, what, cat="all"):
        for hit in hits({count}):
            prettyPrinter(hit)
"""

# The same lines, printed by the interpreter alone.
REFERENCE = """
import sys
sys.path.insert(0, {framework!r})
from quarnprinter import anySizeToBytes
{line_code}

for hit in hits({count}):
    print("|".join((hit["link"], hit["name"], str(anySizeToBytes(hit["size"])), str(hit["seeds"]), str(hit["leech"]),
                    hit["engine_url"], hit["desc_link"], str(hit["pub_date"]))))
"""


def rss_anon_mib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("RssAnon:"):
                return int(line.split()[1]) / 1024
    return -1.0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lines", type=int, default=100000)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    line_code = LINE_CODE.format()

    with tempfile.TemporaryDirectory() as tmp:
        launcher = harness.Launcher(tmp)
        try:
            api = WebAPI(launcher)
            assert api.post("app/setPreferences", json=json.dumps({"python_executable_path": PYTHON})).ok
            plugin = Path(tmp) / "bench.py"
            plugin.write_text(PLUGIN.format(line_code=line_code, count=args.lines))
            api.post("search/installPlugin", sources=str(plugin))
            assert harness.wait_for(lambda: api.get("search/plugins").json(), 30), "plug-in not installed"
            framework = api.profile.data_dir / "quarn3"

            reference_code = REFERENCE.format(framework=str(framework), line_code=line_code, count=args.lines)
            reference = min(timed(lambda: subprocess.run([PYTHON, "-I", "-c", reference_code],
                                                         stdout=subprocess.DEVNULL, check=True))
                            for _ in range(args.runs))
            line_bytes = len(subprocess.run([PYTHON, "-I", "-c", reference_code], stdout=subprocess.PIPE,
                                            check=True).stdout) / args.lines

            pid = api.process.pid
            memory_before = rss_anon_mib(pid)
            to_stopped, answer, total, size = [], [], 0, 0
            memory_searched = []
            for _ in range(args.runs):
                start = time.monotonic()
                search_id = api.post("search/start", pattern="x", category="all", plugins="bench").json()["id"]
                assert harness.wait_for(lambda: api.get("search/status", id=search_id).json()[0]["status"] == "Stopped",
                                        300, 0.005)
                to_stopped.append(time.monotonic() - start)
                memory_searched.append(rss_anon_mib(pid))

                start = time.monotonic()
                response = api.request("GET", "search/results", params={"id": search_id}, timeout=120)
                answer.append(time.monotonic() - start)
                total, size = response.json()["total"], len(response.content)
            memory_after = rss_anon_mib(pid)

            idle_p99 = cheap_p99(api)
            stop = threading.Event()

            loader = threading.Thread(target=ask_for_results, args=(api, search_id, stop))
            loader.start()
            try:
                loaded_p99 = cheap_p99(api)
            finally:
                stop.set()
                loader.join()
        finally:
            launcher.close()

    # A search keeps at most 100,000 results.
    assert total == min(args.lines, 100000), total
    print(f"{args.lines} result lines; best of {args.runs} runs")
    print(f"  reference: the system Python prints them to /dev/null: {reference * 1000:8.1f} ms")
    print(f"  search to \"Stopped\":                                 {min(to_stopped) * 1000:8.1f} ms"
          f"  ({min(to_stopped) / reference:.2f} x reference)")
    print(f"  one \"results\" answer without a limit ({size / 2 ** 20:.1f} MiB):  {min(answer) * 1000:8.1f} ms"
          f"  ({min(answer) / reference:.2f} x reference)")
    growth = memory_searched[0] - memory_before
    print(f"  RssAnon: {memory_before:.1f} MiB before; after the first search {memory_searched[0]:.1f} MiB"
          f" (+{growth:.1f} MiB, {growth * 2 ** 20 / args.lines:.0f} bytes per result); after {args.runs} searches"
          f" kept and answered {memory_after:.1f} MiB")
    print(f"  p99 of \"app/version\": {idle_p99 * 1000:.1f} ms idle, {loaded_p99 * 1000:.1f} ms while \"results\""
          f" answers are asked for without pause")
    # The lines bench/run-all gathers into its table.
    print(f"RESULT\tsearchresults\tsearch to Stopped\t{min(to_stopped) * 1000:.6g}\tms\t{reference * 1000:.6g}"
          f"\t{min(to_stopped) / reference:.4g}\tlower\tratio<=2")
    # Against the bytes of the line each result was printed as
    per_result = growth * 2 ** 20 / args.lines
    print(f"RESULT\tsearchresults\tmemory per result held\t{per_result:.6g}\tbytes\t{line_bytes:.6g}"
          f"\t{per_result / line_bytes:.4g}\tlower\tfigure<=300")


def ask_for_results(api, search_id, stop):
    # A connection of its own, in the same web session
    session = requests.Session()
    session.cookies = api.http.cookies
    while not stop.is_set():
        session.get(f"{api.base}/api/v2/search/results", params={"id": search_id}, timeout=120)


def cheap_p99(api, count=200):
    times = sorted(timed(lambda: api.get("app/version")) for _ in range(count))
    return times[int(count * 0.99) - 1]


def timed(work):
    start = time.monotonic()
    work()
    return time.monotonic() - start


if __name__ == "__main__":
    main()
