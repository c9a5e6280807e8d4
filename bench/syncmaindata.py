#!/usr/bin/python3
"""sync/maindata on a real instance of the program holding 1,000 and then
10,000 torrents (added stopped, with skip-checking, by upload): the first
full answer of a web session (which builds its view), later full answers,
incremental answers when nothing changed and when 10 torrents changed (a tag
toggled on each), and when every torrent changed with 20 web sessions polling,
with p50, p90 and the answer's size; the daemon's CPU time
per poll; and the RssAnon a new web session costs once it holds the view.
The reference, measured in the same run, is torrents/info: the program
serialising the same records; the ratio is maindata's p50 to its p50. The
first maindata of a new session is set against the first torrents/info of
another new session.

Run inside a private network namespace:
  unshare -n -- bash -c 'ip link set lo up; /usr/bin/python3 bench/syncmaindata.py'
Options: --counts=1000,10000 --rounds=N (default 30).
ZENDRIX_BIN picks the binary (default build/src/zendrix)."""

import argparse
import http.client
import json
import os
import sys
import tempfile
import time
import urllib.parse
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests/e2e"))
sys.path.insert(0, str(ROOT / "bench"))
os.environ.setdefault("ZENDRIX_BIN", str(ROOT / "build/src/zendrix"))

import harness  # noqa: E402
from torrentsinfo import add_torrents, percentile, rss_anon_mib  # noqa: E402
from webapi import WebAPI, PASSWORD_LINE, USERNAME_LINE  # noqa: E402

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


class Connection:
    """One kept-alive connection of one web session."""

    def __init__(self, api, cookie):
        host, port = api.base.removeprefix("http://").split(":")
        self.connection = http.client.HTTPConnection(host, int(port), timeout=300)
        self.headers = {"Cookie": cookie, "Accept-Encoding": "identity"}

    def request(self, method, path, body=None):
        headers = dict(self.headers)
        if body is not None:
            headers["Content-Type"] = "application/x-www-form-urlencoded"
            body = urllib.parse.urlencode(body)
        start = time.perf_counter()
        self.connection.request(method, "/api/v2/" + path, body=body, headers=headers)
        response = self.connection.getresponse()
        data = response.read()
        elapsed = time.perf_counter() - start
        assert response.status == 200, (response.status, data[:200])
        return elapsed, data

    def maindata(self, rid):
        elapsed, data = self.request("GET", f"sync/maindata?rid={rid}")
        return elapsed, data, json.loads(data)


def login(api):
    http_ = http.client.HTTPConnection(*api.base.removeprefix("http://").split(":"), timeout=60)
    body = urllib.parse.urlencode({"username": USERNAME_LINE.search(api.process.stdout).group(1),
                                   "password": PASSWORD_LINE.search(api.process.stdout).group(1)})
    http_.request("POST", "/api/v2/auth/login", body=body,
                  headers={"Content-Type": "application/x-www-form-urlencoded"})
    response = http_.getresponse()
    response.read()
    cookie = response.getheader("set-cookie").split(";")[0]
    http_.close()
    return Connection(api, cookie)


def settle(api):
    """Waits until the torrents have left their loading states (the engine
    finds their files missing one after the other) and kept their states for
    two seconds: a change while measuring would add to the changed torrents."""
    loading = {"checkingResumeData", "checkingDL", "checkingUP", "moving", "metaDL", "unknown"}
    last, since = None, time.monotonic()

    def settled():
        nonlocal last, since
        states = [record["state"] for record in api.request("GET", "torrents/info", timeout=300).json()]
        if states != last or loading & set(states):
            last, since = states, time.monotonic()
        return time.monotonic() - since >= 2.0
    assert harness.wait_for(settled, 600, 0.5)


def report(label, times, size, reference=None, count=None, target=None):
    p50, p90 = percentile(times, 0.5), percentile(times, 0.9)
    ratio = f"  ratio p50/reference {p50 / reference:.2f}" if reference else ""
    print(f"  {label:34}: p50 {p50 * 1000:8.2f} ms  p90 {p90 * 1000:8.2f} ms  {size / 1024:9.1f} KiB{ratio}")
    if reference and count:
        # The line bench/run-all gathers into its table.
        print(f"RESULT\tsyncmaindata\t{count} torrents, {label}, p50\t{p50 * 1000:.6g}\tms"
              f"\t{reference * 1000:.6g}\t{p50 / reference:.4g}\tlower" + (f"\t{target}" if target else ""))
    return p50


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
            added = 0
            for count in counts:
                added = add_torrents(api, Path(tmp) / "data", added, count)
                settle(api)
                rounds = args.rounds
                print(f"sync/maindata with {count} torrents, {rounds} rounds on one keep-alive connection")

                # The reference, on a session of its own; its first call warms up.
                other = login(api)
                reference, reference_size = [], 0
                for _ in range(rounds + 1):
                    elapsed, data = other.request("GET", "torrents/info")
                    reference.append(elapsed)
                    reference_size = len(data)
                ref = report("reference, torrents/info", reference[1:], reference_size)

                # The first answer of a new web session comes over a connection
                # that has carried only its login, which is slower for a large
                # answer whatever it holds: it is set against the same.
                first_list, first_list_data = login(api).request("GET", "torrents/info")
                first_ref = report("first torrents/info of a new session", [first_list], len(first_list_data))

                # A fresh web session: its first answer builds the view.
                memory_before = rss_anon_mib(pid)
                client = login(api)
                first, first_data, answer = client.maindata(0)
                assert answer["full_update"] and len(answer["torrents"]) == count
                memory_after = rss_anon_mib(pid)

                report("first full maindata (builds view)", [first], len(first_data), first_ref, count)

                full, cpu_start = [], cpu_seconds(pid)
                for _ in range(rounds):
                    elapsed, data, answer = client.maindata(0)
                    full.append(elapsed)
                full_cpu = (cpu_seconds(pid) - cpu_start) / rounds
                report("full maindata", full, len(data), ref, count)

                rid = answer["rid"]
                idle, cpu_start = [], cpu_seconds(pid)
                for _ in range(rounds * 5):
                    elapsed, data, answer = client.maindata(rid)
                    idle.append(elapsed)
                    rid = answer["rid"]
                idle_cpu = (cpu_seconds(pid) - cpu_start) / (rounds * 5)
                report("incremental, nothing changed", idle, len(data), ref, count)

                records = json.loads(client.request("GET", "torrents/info?limit=10")[1])
                hashes = "|".join(record["hash"] for record in records)
                changed, changed_cpu, sizes = [], 0.0, []
                for index in range(rounds * 5):
                    action = "torrents/addTags" if index % 2 == 0 else "torrents/removeTags"
                    client.request("POST", action, {"hashes": hashes, "tags": "bench"})
                    cpu_start = cpu_seconds(pid)
                    elapsed, data, answer = client.maindata(rid)
                    changed_cpu += cpu_seconds(pid) - cpu_start
                    assert len(answer.get("torrents", {})) == 10, (index, answer.get("torrents"))
                    changed.append(elapsed)
                    sizes.append(len(data))
                    rid = answer["rid"]
                report("incremental, 10 torrents changed", changed, max(sizes), ref, count)

                # Every torrent changed, and 20 web sessions poll: what a change
                # of one torrent's record comes to is shared by the sessions.
                sessions = []
                for _ in range(20):
                    session = login(api)
                    session_rid = session.maindata(0)[2]["rid"]
                    session_rid = session.maindata(session_rid)[2]["rid"]
                    sessions.append([session, session_rid])
                every, every_cpu, every_rounds = [], 0.0, 4
                for index in range(every_rounds):
                    action = "torrents/addTags" if index % 2 == 0 else "torrents/removeTags"
                    client.request("POST", action, {"hashes": "all", "tags": "bench"})
                    cpu_start = cpu_seconds(pid)
                    for entry in sessions:
                        elapsed, data, answer = entry[0].maindata(entry[1])
                        assert len(answer.get("torrents", {})) == count, len(answer.get("torrents", {}))
                        entry[1] = answer["rid"]
                        every.append(elapsed)
                    every_cpu += cpu_seconds(pid) - cpu_start
                report("incremental, all changed, 20 sessions", every, len(data), ref, count)

                print(f"  daemon CPU per poll (from /proc, {1000 / CLOCK_TICKS:.0f} ms ticks): full"
                      f" {full_cpu * 1000:.2f} ms, idle incremental {idle_cpu * 1000:.2f} ms,"
                      f" 10 changed {changed_cpu / (rounds * 5) * 1000:.2f} ms,"
                      f" all changed with 20 sessions {every_cpu / len(every) * 1000:.2f} ms")
                print(f"  RssAnon of one more web session with the view: {memory_after - memory_before:+.1f} MiB"
                      f" (process {memory_after:.1f} MiB)")
        finally:
            launcher.close()


if __name__ == "__main__":
    main()
