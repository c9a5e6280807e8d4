"""What the scripts that drive the browser interface in headless Chromium
share (bench/webui.py, bench/webviews.py, bench/websearch.py and the
screenshot scripts): the browser, the login through the page, the probes and
measures taken in the page, and a small HTTP server on 127.0.0.1 for feeds.

Importing it puts tests/e2e (harness, webapi) and bench on the module path
and makes build/src/zendrix the default ZENDRIX_BIN."""

import os
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
for folder in (ROOT / "tests" / "e2e", ROOT / "bench"):
    if str(folder) not in sys.path:
        sys.path.insert(0, str(folder))
os.environ.setdefault("ZENDRIX_BIN", str(ROOT / "build" / "src" / "zendrix"))

import harness  # noqa: E402
from torrentsinfo import percentile  # noqa: E402
from webapi import PASSWORD_LINE, USERNAME_LINE  # noqa: E402

from selenium import webdriver  # noqa: E402
from selenium.webdriver.chrome.service import Service  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

TORRENT_ROWS = "#torrent-rows tr[data-hash]"


def chromium(profile_dir, width=1400, height=1000, hide_scrollbars=False, disable_gpu=False):
    """Headless Debian Chromium with a profile of its own in profile_dir."""
    profile_dir = Path(profile_dir)
    profile_dir.mkdir(parents=True, exist_ok=True)
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    arguments = ["--headless=new", "--disable-dev-shm-usage", f"--user-data-dir={profile_dir}",
                 f"--window-size={width},{height}", "--no-first-run", "--disable-extensions",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync"]
    # Chromium's sandbox cannot start as root; anyone else keeps it.
    if os.geteuid() == 0:
        arguments.append("--no-sandbox")
    if hide_scrollbars:
        arguments.append("--hide-scrollbars")
    # Screenshots draw the same without a GPU; the benchmarks keep the usual path.
    if disable_gpu:
        arguments.append("--disable-gpu")
    for argument in arguments:
        options.add_argument(argument)
    env = {**os.environ, "HOME": str(profile_dir), "TMPDIR": str(profile_dir)}
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver", log_path=os.devnull, env=env),
                              options=options)
    driver.set_script_timeout(300)
    driver.set_page_load_timeout(300)
    return driver


def emulate(driver, width, height):
    """Lays the page out as on a screen this size (a phone's, say)."""
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})


# An element of the main page that every version of it has, so that a bench
# can log in to an older page served from a folder (--webui-root).
MAIN_PAGE_READY = "#btn-add"


def log_in(driver, instance, ready=MAIN_PAGE_READY):
    """Logs in through the login page with the credentials the instance
    printed, and waits for the main page's element of the CSS selector
    ready."""
    driver.get(instance.base + "/")
    output = instance.process.stdout
    driver.find_element(By.ID, "username").send_keys(USERNAME_LINE.search(output).group(1))
    driver.find_element(By.ID, "password").send_keys(PASSWORD_LINE.search(output).group(1))
    driver.find_element(By.CSS_SELECTOR, "#loginform button[type=submit]").click()
    assert harness.wait_for(lambda: driver.find_elements(By.CSS_SELECTOR, ready), harness.HANG, 0.05), "no main page"


def heap_used(driver):
    """The page's JS heap after a collection, and its DOM nodes (needs
    Performance.enable)."""
    driver.execute_cdp_cmd("HeapProfiler.collectGarbage", {})
    metrics = driver.execute_cdp_cmd("Performance.getMetrics", {})["metrics"]
    values = {metric["name"]: metric["value"] for metric in metrics}
    return values["JSHeapUsedSize"], values.get("Nodes", 0)


def main_thread_ms(driver):
    """The page's main-thread time so far in ms: all its tasks, and the
    script, style and layout parts of them (needs Performance.enable)."""
    metrics = driver.execute_cdp_cmd("Performance.getMetrics", {})["metrics"]
    values = {metric["name"]: metric["value"] for metric in metrics}
    return {name: values.get(f"{name}Duration", 0) * 1000 for name in ("Task", "Script", "RecalcStyle", "Layout")}


# Installed before every document: notes when the torrent list first shows
# rows after a sync round, and the frame after that (about when it is painted).
FIRST_DRAW_PROBE = """
(() => {
    if (window !== window.top)
        return;
    const ready = () => document.querySelector("%s") && (window.zendrixSyncTimings?.length >= 1);
    const check = () => {
        if (window.zdxBenchDrawn !== undefined || !ready())
            return false;
        window.zdxBenchDrawn = performance.now();
        requestAnimationFrame(() => { window.zdxBenchPainted = performance.now(); });
        return true;
    };
    new MutationObserver((_, observer) => { if (check()) observer.disconnect(); })
        .observe(document, {childList: true, subtree: true});
    const poll = () => { if (!check() && window.zdxBenchDrawn === undefined) requestAnimationFrame(poll); };
    requestAnimationFrame(poll);
})();
""" % TORRENT_ROWS


def wait_for_page(driver, timeout=300):
    """Waits until the torrent list is drawn (FIRST_DRAW_PROBE installed);
    returns (drawn, painted) in ms from the navigation's start."""
    assert harness.wait_for(lambda: driver.execute_script("return window.zdxBenchPainted !== undefined"),
                            timeout, 0.05), "the torrent list was never drawn"
    return driver.execute_script("return [window.zdxBenchDrawn, window.zdxBenchPainted]")


# Scrolls a list from top to bottom a screen per frame; arguments: the
# scroller's and the rows' selectors. Answers the frame intervals (without
# the settling frames at the end), the most rows the document held, and the
# rows drawn and in view at the end with the last one's data-hash.
SCROLL_THROUGH = """
const [scrollerSelector, rowSelector] = arguments;
const done = arguments[arguments.length - 1];
const scroller = document.querySelector(scrollerSelector);
scroller.scrollTop = 0;
const intervals = [];
let last = null, mostRows = 0, steps = 0, settle = 0;
const tick = (now) => {
    if (last !== null)
        intervals.push(now - last);
    last = now;
    mostRows = Math.max(mostRows, document.querySelectorAll(rowSelector).length);
    if (scroller.scrollTop + scroller.clientHeight < scroller.scrollHeight - 1) {
        scroller.scrollTop += scroller.clientHeight;
        ++steps;
        requestAnimationFrame(tick);
    }
    else if (settle++ < 3)
        requestAnimationFrame(tick);
    else {
        const drawn = [...document.querySelectorAll(rowSelector)];
        const view = scroller.getBoundingClientRect();
        const inView = drawn.filter((row) => {
            const box = row.getBoundingClientRect();
            return box.bottom > view.top && box.top < view.bottom;
        }).length;
        done({intervals: intervals.slice(0, -3), mostRows, steps, rows: drawn.length, inView,
              lastHash: drawn.length ? (drawn[drawn.length - 1].dataset.hash ?? null) : null});
    }
};
requestAnimationFrame(() => requestAnimationFrame(tick));
"""


def scroll(driver, scroller, rows):
    """Scrolls through a list: (frame p95 in ms, SCROLL_THROUGH's answer)."""
    answer = driver.execute_async_script(SCROLL_THROUGH, scroller, rows)
    assert answer["intervals"], answer
    return percentile(answer["intervals"], 0.95), answer


def result(bench, measure, figure, unit, reference, better="lower", target=""):
    """The line bench/run-all gathers into its table."""
    ratio = figure / reference if reference else 0
    print(f"RESULT\t{bench}\t{measure}\t{figure:.6g}\t{unit}\t{reference:.6g}\t{ratio:.4g}\t{better}"
          + (f"\t{target}" if target else ""), flush=True)


class DocumentServer:
    """Serves fixed documents by path on 127.0.0.1 (feeds, say), in a thread
    of its own; a path it does not hold is a 404. A context manager."""

    def __init__(self, documents=None):
        self.documents = dict(documents or {})
        server = self

        class Handler(BaseHTTPRequestHandler):
            def do_GET(self):
                body = server.documents.get(self.path)
                if body is None:
                    self.send_error(404)
                    return
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.httpd = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.base = f"http://127.0.0.1:{self.httpd.server_address[1]}"
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
