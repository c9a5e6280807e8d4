#!/usr/bin/python3
"""The views beside the torrent list in a real browser (headless Chromium
driven by Selenium) against a real instance of the program, each figure
beside the torrent list's own figure of the same run and page:

- RSS view with 50 feeds and --articles articles in all (served by a feed
  server on 127.0.0.1), "All feeds" shown: first draw (from the page's
  navigation to the article rows drawn and the next frame painted), against
  the torrent list's first draw with --torrents torrents;
- scrolling the article list from top to bottom a screen per frame: frame
  p95, against the torrent list scrolled the same way;
- the page's JS heap after a collection with the RSS view shown, against
  the heap of the page showing only the torrent list.

Run inside a private network namespace:
  unshare -n -- bash -c 'ip link set lo up; /usr/bin/python3 bench/webviews.py'
Options: --articles=10000 --feeds=50 --torrents=2000 --loads=3.
ZENDRIX_BIN picks the binary (default build/src/zendrix)."""

import argparse
import tempfile
import time
from pathlib import Path

import webpage  # noqa: E402  (sets the module path up)
import harness  # noqa: E402
from torrentsinfo import add_torrents  # noqa: E402
from webapi import WebAPI  # noqa: E402
from webpage import DocumentServer, TORRENT_ROWS, heap_used, scroll  # noqa: E402

ARTICLE_ROWS = "#rss-articles .article-row"

# Installed before every document: notes when rows matching the selector
# first exist, and the frame after that (about when they are painted).
DRAW_PROBE = """
(() => {
    if (window !== window.top)
        return;
    const selector = location.hash.startsWith("#rss") ? "%s" : "%s";
    const check = () => {
        if (window.zdxDrawn !== undefined || !document.querySelector(selector))
            return false;
        window.zdxDrawn = performance.now();
        requestAnimationFrame(() => { window.zdxPainted = performance.now(); });
        return true;
    };
    const poll = () => { if (!check()) requestAnimationFrame(poll); };
    requestAnimationFrame(poll);
})();
""" % (ARTICLE_ROWS, TORRENT_ROWS)

def feed_document(feed, per_feed):
    parts = [f'<?xml version="1.0"?><rss version="2.0"><channel><title>Feed {feed}</title>'.encode()]
    for n in range(per_feed):
        parts.append((f"<item><guid>f{feed}-{n}</guid><title>Feed {feed} Show S{n // 100 + 1:02d}E{n % 100:02d}"
                      f" 1080p WEB</title><pubDate>Mon, 01 Jan 2024 {n % 24:02d}:{n % 60:02d}:00 GMT</pubDate>"
                      f"<description>&lt;p&gt;Episode {n} of feed {feed}.&lt;/p&gt;</description>"
                      f'<enclosure type="application/x-bittorrent" url="http://127.0.0.1/{feed}/{n}.torrent"/>'
                      f"</item>").encode())
    parts.append(b"</channel></rss>")
    return b"".join(parts)


def result(measure, figure, unit, reference, better="lower"):
    webpage.result("webviews", measure, figure, unit, reference, better)


def load(driver, url):
    """Navigates and waits for the probe; returns ms to the painted frame."""
    driver.get("about:blank")
    driver.get(url)
    assert harness.wait_for(lambda: driver.execute_script("return window.zdxPainted !== undefined"), 300, 0.05), url
    return driver.execute_script("return window.zdxPainted")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--articles", type=int, default=10000)
    parser.add_argument("--feeds", type=int, default=50)
    parser.add_argument("--torrents", type=int, default=2000)
    parser.add_argument("--loads", type=int, default=3)
    args = parser.parse_args()
    per_feed = max(1, args.articles // args.feeds)
    articles = per_feed * args.feeds

    server = DocumentServer({f"/{feed}.xml": feed_document(feed, per_feed) for feed in range(args.feeds)})

    with tempfile.TemporaryDirectory() as tmp:
        launcher = harness.Launcher(tmp)
        driver = None
        try:
            api = WebAPI(launcher, settings={
                "RSS/Session/EnableProcessing": "true", "RSS/Session/FetchDelay": "0",
                "RSS/Session/MaxArticlesPerFeed": str(max(per_feed, 50))})
            add_torrents(api, Path(tmp) / "data", 0, args.torrents)
            base = server.base
            for folder in range(5):
                assert api.post("rss/addFolder", path=f"Folder {folder}").status_code == 200
            for feed in range(args.feeds):
                answer = api.post("rss/addFeed", url=f"{base}/{feed}.xml", path=f"Folder {feed % 5}\\Feed {feed}")
                assert answer.status_code == 200, answer.text

            def held():
                tree = api.get("rss/items", withData="true").json()
                return sum(len(feed.get("articles", [])) for folder in tree.values() for feed in folder.values()
                           if isinstance(feed, dict))
            assert harness.wait_for(lambda: held() == articles, 600, 1), held()
            print(f"{args.torrents} torrents, {args.feeds} feeds with {articles} articles", flush=True)

            driver = webpage.chromium(Path(tmp) / "chromium")
            driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": DRAW_PROBE})
            driver.execute_cdp_cmd("Performance.enable", {})
            webpage.log_in(driver, api)
            assert harness.wait_for(lambda: driver.execute_script("return window.zdxPainted !== undefined"), 300, 0.05)

            list_loads, rss_loads = [], []
            for _ in range(args.loads):
                list_loads.append(load(driver, api.base + "/#transfers"))
                rss_loads.append(load(driver, api.base + "/#rss"))
            shown = driver.execute_script("return window.zendrixRss.rows().items.length")
            assert shown == articles, shown
            list_ms, rss_ms = min(list_loads), min(rss_loads)
            print(f"first draw: RSS view {rss_ms:.0f} ms, torrent list {list_ms:.0f} ms (best of {args.loads})")
            result(f"RSS view, {articles} articles, first draw", rss_ms, "ms", list_ms)

            time.sleep(1)
            rss_p95, rss_scroll = scroll(driver, "#rss-articles", ARTICLE_ROWS)
            rss_heap, rss_nodes = heap_used(driver)
            load(driver, api.base + "/#transfers")
            time.sleep(1)
            list_p95, list_scroll = scroll(driver, "#torrents", TORRENT_ROWS)
            list_heap, list_nodes = heap_used(driver)
            print(f"scrolling: RSS {rss_scroll['steps']} screens, frame p95 {rss_p95:.1f} ms, at most"
                  f" {rss_scroll['mostRows']} rows; torrents {list_scroll['steps']} screens, frame p95"
                  f" {list_p95:.1f} ms, at most {list_scroll['mostRows']} rows")
            result(f"RSS view, {articles} articles, scrolling, frame p95", rss_p95, "ms", list_p95)
            print(f"JS heap: with the RSS view {rss_heap / 2**20:.1f} MiB ({rss_nodes:.0f} nodes),"
                  f" torrent list alone {list_heap / 2**20:.1f} MiB ({list_nodes:.0f} nodes)")
            result(f"RSS view, {articles} articles, JS heap", rss_heap / 2**20, "MiB", list_heap / 2**20)
        finally:
            if driver is not None:
                driver.quit()
            launcher.close()
            server.close()


if __name__ == "__main__":
    main()
