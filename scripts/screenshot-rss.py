#!/usr/bin/python3
"""Takes docs/screenshot-rss.png and docs/screenshot-rss-rules.png: the RSS
view with a few feeds and an open article, and the download rules with a
rule and its matching articles, in headless chromium against a feed server
on 127.0.0.1.

Run it after a build, inside a network namespace with only loopback:
    unshare -n -- bash -c 'ip link set lo up; /usr/bin/python3 scripts/screenshot-rss.py'
Options: --width=N --height=N (default 1366x800), --out=FOLDER (default docs).
"""

import argparse
import shutil
import sys
import tempfile
import time
from pathlib import Path
from xml.sax.saxutils import escape

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "bench"))
import webpage  # noqa: E402  (sets the module path up)
import harness  # noqa: E402
import webapi  # noqa: E402

from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

FEEDS = {
    "/linux.xml": ("Linux ISOs", [
        ("Debian 12.8.0 amd64 netinst", "<p>Point release with <b>security fixes</b>.</p>"
         "<ul><li>Kernel 6.1.119</li><li>Updated installer</li></ul><p><a href=\"https://www.debian.org/\">Release notes</a></p>"),
        ("Fedora Workstation 41", "<p>GNOME 47, <i>DNF 5</i>.</p>"),
        ("Ubuntu 24.04.1 LTS Desktop", "<p>First point release.</p>"),
        ("Arch Linux 2024.12.01", "<p>Monthly snapshot.</p>"),
    ]),
    "/films.xml": ("Open Movies", [
        ("Big Buck Bunny (2008) 1080p", "<p>Blender open movie.</p>"),
        ("Sintel (2010) 4K", "<p>Durian open movie project.</p>"),
        ("Tears of Steel (2012) 1080p", "<p>Mango open movie project.</p>"),
    ]),
    "/nature.xml": ("Nature Documentaries", [
        (f"Nature S01E{n:02d} 1080p", f"<p>Episode {n}.</p>") for n in range(1, 9)
    ]),
}


def document(title, items):
    parts = [f'<?xml version="1.0"?><rss version="2.0"><channel><title>{escape(title)}</title>']
    for day, (name, description) in enumerate(items):
        parts.append(f"<item><guid>{escape(name)}</guid><title>{escape(name)}</title>"
                     f"<pubDate>{day + 1:02d} Dec 2026 10:00:00 GMT</pubDate><author>releases@example.org</author>"
                     f"<link>https://example.org/{day}</link><description><![CDATA[{description}]]></description>"
                     f'<enclosure type="application/x-bittorrent" url="https://example.org/{day}.torrent"/></item>')
    parts.append("</channel></rss>")
    return "".join(parts).encode()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--width", type=int, default=1366)
    parser.add_argument("--height", type=int, default=800)
    parser.add_argument("--out", default=str(ROOT / "docs"))
    args = parser.parse_args()
    out = Path(args.out)
    suffix = "" if args.width >= 1000 else f"-{args.width}"

    server = webpage.DocumentServer({path: document(*entry) for path, entry in FEEDS.items()})
    base = server.base
    work = Path(tempfile.mkdtemp(prefix="zendrix-screenshot-"))
    launcher = harness.Launcher(work)
    driver = None
    try:
        instance = webapi.WebAPI(launcher, settings={"RSS/Session/EnableProcessing": "true",
                                                      "RSS/Session/FetchDelay": "0"})
        api = f"{instance.base}/api/v2/"
        instance.http.post(api + "rss/addFolder", data={"path": "Video"})
        instance.http.post(api + "rss/addFeed", data={"url": base + "/linux.xml", "path": "Linux ISOs"})
        instance.http.post(api + "rss/addFeed", data={"url": base + "/films.xml", "path": "Video\\Open Movies"})
        instance.http.post(api + "rss/addFeed", data={"url": base + "/nature.xml", "path": "Video\\Nature"})
        instance.http.post(api + "rss/addFeed", data={"url": base + "/gone.xml", "path": "Broken feed"})
        instance.http.post(api + "rss/setRule", data={"ruleName": "Nature in HD", "ruleDef": (
            '{"enabled": true, "mustContain": "Nature", "mustNotContain": "720p", "episodeFilter": "1x3-6;",'
            f'"affectedFeeds": ["{base}/nature.xml"], "torrentParams": {{"category": "Documentaries",'
            '"save_path": "/srv/media/nature", "tags": ["nature"], "stopped": false}}')})
        instance.http.post(api + "rss/setRule", data={"ruleName": "Debian releases", "ruleDef": '{"enabled": false}'})
        harness.wait_for(lambda: all(feed.get("articles") for name, feed in
                                     instance.http.get(api + "rss/items", params={"withData": "true"}).json().items()
                                     if name == "Linux ISOs"))

        driver = webpage.chromium(work / "chromium", args.width, args.height, hide_scrollbars=True, disable_gpu=True)
        if args.width < 1000:
            # A window is never narrower than 500 px: a phone is emulated.
            webpage.emulate(driver, args.width, args.height)
        wait = WebDriverWait(driver, harness.HANG)
        webpage.log_in(driver, instance)
        wait.until(lambda d: d.find_elements(By.ID, "tab-rss"))
        driver.get(instance.base + "/#rss/feed/Linux ISOs")
        wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, "#rss-articles .article-row"))
        rows = sorted(driver.find_elements(By.CSS_SELECTOR, "#rss-articles .article-row"),
                      key=lambda row: int(row.get_attribute("aria-posinset")))
        rows[-1].click()
        if args.width < 1000:
            # A phone shows one pane at a time.
            for pane in ("article", "articles", "tree"):
                driver.execute_script("document.getElementById('view-rss').dataset.pane = arguments[0];", pane)
                time.sleep(1)
                driver.save_screenshot(str(out / f"screenshot-rss{suffix}-{pane}.png"))
        else:
            time.sleep(1.5)
            driver.save_screenshot(str(out / "screenshot-rss.png"))
        driver.find_element(By.ID, "rss-open-rules").click()
        wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, '#rules-list li[data-rule="Nature in HD"]'))
        driver.find_element(By.CSS_SELECTOR, '#rules-list li[data-rule="Nature in HD"]').click()
        wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, "#rule-matches li"))
        time.sleep(1)
        driver.save_screenshot(str(out / f"screenshot-rss-rules{suffix}.png"))
        for name in sorted(out.glob("screenshot-rss*.png")):
            print(f"{name}: {name.stat().st_size} bytes")
    finally:
        if driver is not None:
            driver.quit()
        launcher.close()
        server.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
