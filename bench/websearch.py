#!/usr/bin/python3
"""The Search view with 10,000 results in a real browser (headless Chromium
driven by Selenium) against a real instance of the program, beside the
torrent list's own figures of the same run with as many torrents (added
stopped, with skip-checking, by upload):

- first draw: the torrent list from navigation to its first rows painted;
  the search from pressing Search until the tab has taken in every result
  and its rows are painted (a plug-in prints them at once).
- scrolling from top to bottom a screen per frame: frame time p95 of the
  results against that of the torrent list.
- memory: the page's JS heap after a collection with the results shown,
  against the heap with the torrent list alone.

Run inside a private network namespace:
  unshare -n -- bash -c 'ip link set lo up; /usr/bin/python3 bench/websearch.py'
Options: --count=10000 (torrents and results).
ZENDRIX_BIN picks the binary (default build/src/zendrix)."""

import argparse
import json
import tempfile
from pathlib import Path

import webpage  # noqa: E402  (sets the module path up)
import harness  # noqa: E402
from torrentsinfo import add_torrents  # noqa: E402
from webapi import WebAPI  # noqa: E402
from webpage import FIRST_DRAW_PROBE, heap_used, scroll, wait_for_page  # noqa: E402

PLUGIN = """#VERSION: 1.0
from quarnprinter import prettyPrinter


class benchsite:
    name = "Bench site"
    url = "http://bench.example"

    def search(self, what, cat="all"):
        for i in range(%d):
            prettyPrinter({"link": "magnet:?xt=urn:btih:%%040x&dn=r%%d" %% (i, i),
                           "name": "%%s result number %%d of the benchmark" %% (what, i),
                           "size": (i * 7919) %% 4000000000, "seeds": i %% 1000, "leech": i %% 333,
                           "engine_url": self.url, "desc_link": "http://bench.example/t/%%d" %% i,
                           "pub_date": 1700000000 + i})
"""

# Starts a search from the page's own form and resolves once the current tab
# counts every result and they are drawn, a frame later: the milliseconds.
SEARCH_DRAWN = """
const [count, done] = [arguments[0], arguments[arguments.length - 1]];
const start = performance.now();
document.getElementById("search-pattern").value = "bench";
document.getElementById("search-start").click();
const wanted = `(showing ${count} out of ${count})`;
const check = () => {
    const shown = document.getElementById("search-count")?.textContent ?? "";
    if (shown.includes(wanted) && document.querySelector("#search-results .search-row"))
        requestAnimationFrame(() => done(performance.now() - start));
    else if (performance.now() - start > 280000)
        done(`${shown} ${document.getElementById("search-status")?.textContent} ${document.getElementById("search-error")?.textContent}`);
    else
        requestAnimationFrame(check);
};
requestAnimationFrame(check);
"""


def result(measure, figure, unit, reference, better="lower"):
    webpage.result("websearch", measure, figure, unit, reference, better)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--count", type=int, default=10000)
    args = parser.parse_args()
    count = args.count

    with tempfile.TemporaryDirectory(prefix="zendrix-websearch-") as work:
        work = Path(work)
        launcher = harness.Launcher(work)
        driver = None
        try:
            api = WebAPI(launcher, settings={"BitTorrent/Session/RefreshInterval": "1500"})
            assert api.post("app/setPreferences", json=json.dumps({"python_executable_path": "/usr/bin/python3"})
                            ).status_code == 200
            plugin = work / "benchsite.py"
            plugin.write_text(PLUGIN % count)
            api.post("search/installPlugin", sources=str(plugin))
            assert harness.wait_for(lambda: api.get("search/plugins").json(), 120, 0.2), "the plug-in never came"
            add_torrents(api, work / "data", 0, count)

            driver = webpage.chromium(work / "chromium")
            driver.execute_cdp_cmd("Performance.enable", {})
            driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": FIRST_DRAW_PROBE})
            webpage.log_in(driver, api)
            wait_for_page(driver)
            # A second load, with the caches warm, is the one measured.
            driver.get(api.base + "/")
            drawn, painted = wait_for_page(driver)
            list_heap, _ = heap_used(driver)
            list_p95, list_scroll = scroll(driver, "#torrents", "#torrent-rows tr[data-hash]")
            print(f"torrent list of {count}: painted {painted:.0f} ms after navigation, scrolling {list_scroll['steps']}"
                  f" screens: frame p95 {list_p95:.1f} ms, at most {list_scroll['mostRows']} rows in the document;"
                  f" JS heap {list_heap / 2**20:.1f} MiB", flush=True)

            driver.find_element("id", "tab-search").click()
            assert harness.wait_for(lambda: driver.execute_script(
                "return document.querySelectorAll('#search-plugins option').length") >= 3, 60, 0.1)
            search_ms = driver.execute_async_script(SEARCH_DRAWN, count)
            if not isinstance(search_ms, (int, float)):
                print(driver.get_log("browser"))
            assert isinstance(search_ms, (int, float)), f"the results were never all drawn: {search_ms}"
            search_p95, search_scroll = scroll(driver, "#search-results", ".search-row")
            search_heap, _ = heap_used(driver)
            print(f"search of {count} results: all drawn {search_ms:.0f} ms after Search, scrolling"
                  f" {search_scroll['steps']} screens: frame p95 {search_p95:.1f} ms, at most"
                  f" {search_scroll['mostRows']} rows in the document; JS heap {search_heap / 2**20:.1f} MiB",
                  flush=True)

            result(f"{count} search results, first draw (torrent list: from navigation)", search_ms, "ms", painted)
            result(f"{count} search results, scrolling, frame p95 (torrent list)", search_p95, "ms", list_p95)
            result(f"{count} search results, JS heap (torrent list alone)", search_heap / 2**20, "MiB",
                   list_heap / 2**20)
        finally:
            if driver is not None:
                driver.quit()
            launcher.close()


if __name__ == "__main__":
    main()
