#!/usr/bin/python3
"""The browser interface in a real browser (headless Chromium driven by
Selenium) against a real instance of the program holding 5,000 torrents
(added stopped, with skip-checking, by upload), logged in through the login
page:

- first load: from navigation to the list drawn with rows and the first sync
  round done; reference: a plain fetch of sync/maindata?rid=0 plus JSON.parse
  from the same page.
- incremental rounds: while 1 % of the torrents change every second (a tag
  toggled on them), the page's own sync timings: applyMs (merging and drawing
  by the page) p50/p95 against fetchMs (request and parse of the same answers)
  p50/p95; and the animation frames meanwhile: the share over 50 ms and the
  longest, against the frames of the idle page.
- scrolling the list from top to bottom a screen per frame: frame times
  p50/p95/max and the page's main-thread work per screen against the idle
  page's frame time, and the rows in the document against the rows that fit
  in view.
- memory: the page's JS heap after a collection, against the heap one more
  parsed copy of the full sync answer costs in the same page.
- idle cost: the bytes the freshly loaded, idle page receives per minute
  (headers and bodies, counted by a proxy in front of the program), against
  a plain client in the same browser and session that polls sync/maindata
  every refresh interval as the page once did.

Run inside a private network namespace:
  unshare -n -- bash -c 'ip link set lo up; /usr/bin/python3 bench/webui.py'
Options: --count=5000 --rounds=30 --loads=3 --idle-seconds=60 --webui-root=FOLDER (the interface
from a folder, e.g. src/resources/www, instead of the built-in one).
ZENDRIX_BIN picks the binary (default build/src/zendrix, built-in interface).

With --pollers=N every figure is taken while N other clients (processes of
their own, each its own web session) poll the full torrents/info back to back
over kept-alive connections, as scripts and phone apps do beside the page; the
measures then end in ", N clients polling the list"."""

import argparse
import http.client
import multiprocessing
import socket
import statistics
import sys
import tempfile
import threading
import time
import urllib.parse
from pathlib import Path

import webpage  # noqa: E402  (sets the module path up)
import harness  # noqa: E402
from torrentsinfo import add_torrents, percentile  # noqa: E402
from webapi import PASSWORD_LINE, USERNAME_LINE, WebAPI  # noqa: E402
from webpage import FIRST_DRAW_PROBE, heap_used, wait_for_page  # noqa: E402

from selenium.webdriver.common.by import By  # noqa: E402

ROWS = webpage.TORRENT_ROWS
LONG_FRAME_MS = 50

# Fetches and parses the full sync answer the way a page does; with a true
# argument the parsed answer is kept (for the memory reference).
FETCH_MAINDATA = """
const keep = arguments[0], done = arguments[arguments.length - 1];
const start = performance.now();
fetch("api/v2/sync/maindata?rid=0", {credentials: "same-origin"})
    .then((response) => response.text())
    .then((body) => {
        const data = JSON.parse(body);
        const ms = performance.now() - start;
        if (keep)
            window.zdxBenchCopy = data;
        done({ms, bytes: body.length, torrents: Object.keys(data.torrents ?? {}).length});
    })
    .catch((error) => done({error: String(error)}));
"""

# Records the intervals between animation frames for a while.
RECORD_FRAMES = """
const duration = arguments[0], done = arguments[arguments.length - 1];
const intervals = [];
let last = null, end = null;
const tick = (now) => {
    if (last !== null)
        intervals.push(now - last);
    last = now;
    end ??= now + duration;
    if (now < end)
        requestAnimationFrame(tick);
    else
        done(intervals);
};
requestAnimationFrame(tick);
"""

# How many rows fit in the list's visible area.
VISIBLE_ROWS = """
const scroller = document.getElementById("torrents");
const row = document.querySelector("%s");
return row ? Math.ceil(scroller.clientHeight / row.offsetHeight) : 0;
""" % ROWS


# Ends every measure of a run under list pollers, so that its rows stand
# apart from those of the quiet run.
MEASURE_SUFFIX = ""


def result(measure, figure, unit, reference, better="lower", target=""):
    webpage.result("webui", f"{measure}{MEASURE_SUFFIX}", figure, unit, reference, better, target)


def fetch_maindata(driver, keep=False):
    answer = driver.execute_async_script(FETCH_MAINDATA, keep)
    assert "error" not in answer, answer
    return answer



def poll_full_list(base, username, password, stopping, answers, failures):
    """One list poller: logs in, then fetches the full torrents/info back to
    back over one kept-alive connection, reading each answer whole without
    parsing it, until told to stop."""
    try:
        host, port = base.removeprefix("http://").split(":")
        connection = http.client.HTTPConnection(host, int(port), timeout=600)
        connection.request("POST", "/api/v2/auth/login",
                           body=urllib.parse.urlencode({"username": username, "password": password}),
                           headers={"Content-Type": "application/x-www-form-urlencoded"})
        response = connection.getresponse()
        assert response.read() == b"Ok.", response.status
        headers = {"Cookie": response.getheader("set-cookie").split(";")[0], "Accept-Encoding": "identity"}
        while not stopping.is_set():
            connection.request("GET", "/api/v2/torrents/info", headers=headers)
            response = connection.getresponse()
            response.read()
            assert response.status == 200, response.status
            with answers.get_lock():
                answers.value += 1
    except (OSError, AssertionError, http.client.HTTPException):
        with failures.get_lock():
            failures.value += 1


class ListPollers:
    """Clients in processes of their own, so that the benchmark's own
    interpreter is not what limits them, polling the full list."""

    def __init__(self, api, clients):
        context = multiprocessing.get_context("spawn")
        self.stopping = context.Event()
        self.answers = context.Value("l", 0)
        self.failures = context.Value("i", 0)
        credentials = (USERNAME_LINE.search(api.process.stdout).group(1),
                       PASSWORD_LINE.search(api.process.stdout).group(1))
        self.processes = [context.Process(target=poll_full_list, daemon=True,
                                          args=(api.base, *credentials, self.stopping, self.answers, self.failures))
                          for _ in range(clients)]
        for process in self.processes:
            process.start()
        self.started = time.monotonic()
        # Every client has got going before anything is measured.
        assert harness.wait_for(lambda: self.answers.value >= clients or self.failures.value, 600, 0.1), \
            "the list pollers never got answers"

    def stop(self):
        seconds = time.monotonic() - self.started
        answers = self.answers.value
        self.stopping.set()
        for process in self.processes:
            process.join(600)
            if process.is_alive():
                process.terminate()
        print(f"{len(self.processes)} clients polling the full list meanwhile: {answers} answers in {seconds:.0f} s"
              f" ({answers / seconds:.1f}/s), {self.failures.value} clients failed", flush=True)
        return self.failures.value == 0


class TagToggler(threading.Thread):
    """Once a second, adds a tag to one of two groups of torrents or removes
    it again (add to the first, to the second, remove from the first, from
    the second), so that every sync round finds torrents changed."""

    def __init__(self, api, first, second):
        super().__init__(daemon=True)
        self.api = api
        self.groups = ["|".join(first), "|".join(second)]
        self.stopping = threading.Event()
        self.toggles = 0

    def run(self):
        while not self.stopping.is_set():
            action = "torrents/addTags" if self.toggles % 4 < 2 else "torrents/removeTags"
            response = self.api.post(action, hashes=self.groups[self.toggles % 2], tags="bench")
            assert response.status_code == 200, response.text
            self.toggles += 1
            self.stopping.wait(1.0)

    def stop(self):
        self.stopping.set()
        self.join()


def changing_groups(api, count):
    """Two disjoint groups of 1 % of the torrents each: half of each among
    the first rows by name, the other half spread through the list."""
    records = api.get("torrents/info", sort="name").json()
    size = max(1, count // 100)
    groups = []
    for offset in range(2):
        near_top = [records[2 * i + offset]["hash"] for i in range(size // 2)]
        spread = [records[size + (i * (count - size)) // (size - len(near_top)) + offset]["hash"]
                  for i in range(size - len(near_top))]
        groups.append(list(dict.fromkeys(near_top + spread)))
    return groups


class CountingProxy(threading.Thread):
    """Forwards TCP connections from a port of its own to the program and
    counts the bytes that flow back: what a browser behind it receives,
    headers included, as they cross the wire."""

    def __init__(self, target_port):
        super().__init__(daemon=True)
        self.target_port = target_port
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.lock = threading.Lock()
        self.received = 0
        self.connections = 0
        # When the browser last asked for something other than a sync round.
        self.last_other_request = time.monotonic()

    def take(self):
        """The bytes counted since the last call, and the connections opened."""
        with self.lock:
            received, connections = self.received, self.connections
            self.received = self.connections = 0
        return received, connections

    def run(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            server = socket.create_connection(("127.0.0.1", self.target_port))
            with self.lock:
                self.connections += 1
            threading.Thread(target=self.pipe, args=(client, server, False), daemon=True).start()
            threading.Thread(target=self.pipe, args=(server, client, True), daemon=True).start()

    def settled_for(self):
        """Seconds since the browser last asked for anything but a sync round."""
        with self.lock:
            return time.monotonic() - self.last_other_request

    def pipe(self, source, sink, counted):
        try:
            while data := source.recv(65536):
                # A request starts a packet of its own here: the browser sends
                # the next one only after the answer to the last.
                if not counted and data[:4] in (b"GET ", b"POST") \
                        and not data.startswith(b"GET /api/v2/sync/maindata?"):
                    with self.lock:
                        self.last_other_request = time.monotonic()
                if counted:
                    with self.lock:
                        self.received += len(data)
                sink.sendall(data)
        except OSError:
            pass
        finally:
            for end in (source, sink):
                try:
                    end.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass

    def close(self):
        self.listener.close()


# A plain client in a page of the same origin, polling sync/maindata as the
# interface once did: the next request one refresh interval after the
# answer. The first call takes the full answer and returns its rid; the
# second polls from that rid on for the given time.
FIRST_ROUND = """
const done = arguments[arguments.length - 1];
fetch("/api/v2/sync/maindata?rid=0", {credentials: "same-origin"}).then((r) => r.json())
    .then((data) => done({rid: data.rid ?? 0}), (error) => done({error: String(error)}));
"""
POLL_LIKE_BEFORE = """
const [seconds, interval, firstRid] = arguments, done = arguments[arguments.length - 1];
let rid = firstRid, rounds = 0;
const end = performance.now() + seconds * 1000;
const round = async () => {
    const data = await (await fetch("/api/v2/sync/maindata?rid=" + rid, {credentials: "same-origin"})).json();
    rid = data.rid ?? 0;
    ++rounds;
    if (performance.now() + interval < end)
        setTimeout(round, interval);
    else
        setTimeout(() => done({rounds}), Math.max(0, end - performance.now()));
};
setTimeout(() => round().catch((error) => done({error: String(error)})), interval);
"""


def idle_cost(driver, api, count, seconds):
    """Bytes per minute an idle page receives, beside a plain client polling
    as the page once did, both through a counting proxy; a freshly loaded
    page, so that nothing of earlier phases runs on."""
    port = int(api.base.rsplit(":", 1)[1])
    proxy = CountingProxy(port)
    proxy.start()
    # The browser names the proxy's port in its Host header.
    response = api.post("app/setPreferences", json='{"web_ui_host_header_validation_enabled": false}')
    assert response.status_code == 200, response.text
    try:
        # The session cookie holds for every port of the host.
        base = f"http://127.0.0.1:{proxy.port}"
        # Twice: the first load fills the browser's cache for this origin, so
        # that what the second one counts is polling, not the page's files.
        for _ in range(2):
            driver.get(base + "/")
            wait_for_page(driver)
            assert harness.wait_for(lambda: driver.execute_script("return window.zendrixSyncTimings.length") >= 2,
                                    60, 0.2)
        # What the page still asks for after its first rounds (whether torrents
        # whose state hides it are stopped, 100 at a time) belongs to loading
        # it; the idle page is the one that asks for nothing but sync rounds.
        assert harness.wait_for(lambda: proxy.settled_for() >= 3, 300, 0.2)
        rounds_before = driver.execute_script("return window.zendrixSyncTimings.length")
        proxy.take()
        time.sleep(seconds)
        page_bytes, page_connections = proxy.take()
        rounds = driver.execute_script("return window.zendrixSyncTimings.length") - rounds_before

        interval = api.get("sync/maindata", rid=0).json()["server_state"].get("refresh_interval") or 1500
        # Away from the interface, to a same-origin answer: its sync rounds
        # stop, and the plain client has the session's sync to itself.
        driver.get(base + "/api/v2/app/version")
        first = driver.execute_async_script(FIRST_ROUND)
        assert "error" not in first, first
        proxy.take()
        reference = driver.execute_async_script(POLL_LIKE_BEFORE, seconds, interval, first["rid"])
        assert "error" not in reference, reference
        reference_bytes, _ = proxy.take()
    finally:
        proxy.close()
    per_minute = page_bytes * 60 / seconds
    reference_per_minute = reference_bytes * 60 / seconds
    print(f"idle page with {count} torrents, {seconds} s: {page_bytes} bytes received in {rounds} sync rounds"
          f" ({page_connections} new connections); a client polling every {interval} ms: {reference_bytes} bytes"
          f" in {reference['rounds']} rounds")
    result(f"{count} torrents, idle bytes per minute", per_minute, "bytes", reference_per_minute, target="ratio<=0.4")


def frames_summary(intervals):
    return (percentile(intervals, 0.5), percentile(intervals, 0.95), max(intervals),
            100 * sum(1 for interval in intervals if interval > LONG_FRAME_MS) / len(intervals))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--count", type=int, default=5000)
    parser.add_argument("--rounds", type=int, default=30, help="sync rounds collected while torrents change")
    parser.add_argument("--loads", type=int, default=3, help="page loads timed")
    parser.add_argument("--idle-seconds", type=int, default=60, help="how long the idle page is watched")
    parser.add_argument("--webui-root", help="serve the interface from this folder (as the alternative"
                        " interface) instead of the built-in one, to measure a change without a rebuild")
    parser.add_argument("--pollers", type=int, default=0,
                        help="take every figure while this many other clients poll the full list")
    args = parser.parse_args()
    count = args.count

    with tempfile.TemporaryDirectory() as tmp:
        launcher = harness.Launcher(tmp)
        driver = None
        pollers = None
        try:
            settings = {"Preferences/WebUI/AlternativeUIEnabled": "true",
                        "Preferences/WebUI/RootFolder": str(Path(args.webui_root).resolve())} if args.webui_root else None
            api = WebAPI(launcher, settings=settings)
            started = time.monotonic()
            add_torrents(api, Path(tmp) / "data", 0, count)
            print(f"{count} torrents added in {time.monotonic() - started:.0f} s", flush=True)
            if args.pollers:
                global MEASURE_SUFFIX
                MEASURE_SUFFIX = f", {args.pollers} clients polling the list"
                pollers = ListPollers(api, args.pollers)

            driver = webpage.chromium(Path(tmp) / "chromium")
            driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": FIRST_DRAW_PROBE})
            driver.execute_cdp_cmd("Performance.enable", {})
            webpage.log_in(driver, api)
            wait_for_page(driver)

            # First load, each time beside a plain fetch and parse of the full answer.
            fetch_maindata(driver)  # warms up
            loads, painted, reference = [], [], []
            for _ in range(args.loads):
                driver.get(api.base + "/")
                drawn, paint = wait_for_page(driver)
                loads.append(drawn)
                painted.append(paint)
                rows = len(driver.find_elements(By.CSS_SELECTOR, ROWS))
                answer = fetch_maindata(driver)
                assert answer["torrents"] == count, answer
                reference.append(answer["ms"])
            load, ref = statistics.median(loads), statistics.median(reference)
            print(f"first load with {count} torrents, {args.loads} loads: list drawn"
                  f" {', '.join(f'{ms:.0f}' for ms in loads)} ms (next frame {statistics.median(painted):.0f} ms),"
                  f" {rows} rows in the document; reference fetch + JSON.parse of the full answer"
                  f" ({answer['bytes'] / 1024:.0f} KiB) {', '.join(f'{ms:.0f}' for ms in reference)} ms")
            result(f"{count} torrents, first load to list drawn", load, "ms", ref)

            # A fresh page for the rest: the reference fetches above restarted its session's sync.
            driver.get(api.base + "/")
            wait_for_page(driver)
            assert harness.wait_for(lambda: driver.execute_script("return window.zendrixSyncTimings.length") >= 2,
                                    60, 0.2)
            idle = driver.execute_async_script(RECORD_FRAMES, 3000)
            idle_p50, idle_p95, idle_max, idle_long = frames_summary(idle)
            print(f"idle page frames: p50 {idle_p50:.1f} ms  p95 {idle_p95:.1f} ms  max {idle_max:.1f} ms"
                  f"  over {LONG_FRAME_MS} ms {idle_long:.1f} %")

            # Incremental rounds while 1 % of the torrents change every second:
            # of each group, half near the top of the list, half spread through it.
            toggler = TagToggler(api, *changing_groups(api, count))
            driver.execute_script("window.zendrixSyncTimings.length = 0")
            toggler.start()
            try:
                busy = driver.execute_async_script(RECORD_FRAMES, 10000)
                assert harness.wait_for(
                    lambda: driver.execute_script("return window.zendrixSyncTimings.length") > args.rounds,
                    args.rounds * 10 + 60, 0.5), "too few sync rounds"
            finally:
                toggler.stop()
            # Not the first round: it may have started before the first change.
            timings = driver.execute_script("return window.zendrixSyncTimings")[1:args.rounds + 1]
            apply_ms = [timing["applyMs"] for timing in timings]
            fetch_ms = [timing["fetchMs"] for timing in timings]
            assert all(timing["torrents"] == count for timing in timings), timings
            apply_p50, apply_p95 = percentile(apply_ms, 0.5), percentile(apply_ms, 0.95)
            fetch_p50, fetch_p95 = percentile(fetch_ms, 0.5), percentile(fetch_ms, 0.95)
            busy_p50, busy_p95, busy_max, busy_long = frames_summary(busy)
            print(f"{len(timings)} sync rounds while {count // 100} torrents change every second"
                  f" ({toggler.toggles} toggles): apply p50 {apply_p50:.2f} ms  p95 {apply_p95:.2f} ms"
                  f"  max {max(apply_ms):.2f} ms; fetch + parse p50 {fetch_p50:.2f} ms  p95 {fetch_p95:.2f} ms")
            print(f"  apply per round: {' '.join(f'{ms:.0f}' for ms in apply_ms)} ms")
            print(f"  frames meanwhile ({len(busy)} in 10 s): p50 {busy_p50:.1f} ms  p95 {busy_p95:.1f} ms"
                  f"  max {busy_max:.1f} ms  over {LONG_FRAME_MS} ms {busy_long:.1f} %")
            result(f"{count} torrents, 1 % changing, sync apply p50", apply_p50, "ms", fetch_p50)
            result(f"{count} torrents, 1 % changing, sync apply p95", apply_p95, "ms", fetch_p95)
            result(f"{count} torrents, 1 % changing, frames over {LONG_FRAME_MS} ms", busy_long, "%", idle_long)
            result(f"{count} torrents, 1 % changing, longest frame", busy_max, "ms", idle_p50)

            # Scrolling from top to bottom, a screen per frame.
            visible = driver.execute_script(VISIBLE_ROWS)
            work_before = webpage.main_thread_ms(driver)
            scroll = driver.execute_async_script(webpage.SCROLL_THROUGH, "#torrents", ROWS)
            work = {name: (ms - work_before[name]) / max(1, scroll["steps"])
                    for name, ms in webpage.main_thread_ms(driver).items()}
            frames = scroll["intervals"]
            scroll_p50, scroll_p95, scroll_max, scroll_long = frames_summary(frames)
            assert scroll["lastHash"] and scroll["inView"] > 0, scroll
            print(f"scrolling {scroll['steps']} screens of {visible} rows: frames p50 {scroll_p50:.1f} ms"
                  f"  p95 {scroll_p95:.1f} ms  max {scroll_max:.1f} ms  over {LONG_FRAME_MS} ms {scroll_long:.1f} %;"
                  f" rows in the document: at most {scroll['mostRows']}, {scroll['rows']} at the end"
                  f" ({scroll['inView']} in view)")
            # The frame times come in whole display frames (16.7 ms), so a
            # figure near a frame's edge jumps by a fifth of itself; the work
            # each screen costs the page's main thread shows the change between
            # two pages finer.
            print(f"  main-thread work per screen: {work['Task']:.1f} ms (script {work['Script']:.1f},"
                  f" style {work['RecalcStyle']:.1f}, layout {work['Layout']:.1f})")
            result(f"{count} torrents, scrolling, frame p50", scroll_p50, "ms", idle_p50)
            result(f"{count} torrents, scrolling, frame p95", scroll_p95, "ms", idle_p50)
            result(f"{count} torrents, scrolling, longest frame", scroll_max, "ms", idle_p50)
            result(f"{count} torrents, scrolling, main-thread work per screen", work["Task"], "ms", idle_p50)
            result(f"{count} torrents, scrolling, rows in the document", scroll["mostRows"], "rows", visible)

            # Memory: the page's heap, and what one more parsed full answer costs.
            heap, nodes = heap_used(driver)
            fetch_maindata(driver, keep=True)
            with_copy, _ = heap_used(driver)
            driver.execute_script("delete window.zdxBenchCopy")
            copy = with_copy - heap
            print(f"JS heap with {count} torrents: {heap / 2**20:.1f} MiB, {nodes:.0f} DOM nodes;"
                  f" one more parsed full answer: {copy / 2**20:.1f} MiB")
            result(f"{count} torrents, JS heap", heap / 2**20, "MiB", copy / 2**20)

            idle_cost(driver, api, count, args.idle_seconds)
        finally:
            if driver is not None:
                driver.quit()
            pollers_failed = (pollers is not None) and not pollers.stop()
            launcher.close()
    if pollers_failed:
        sys.exit("some of the list pollers failed")


if __name__ == "__main__":
    main()
