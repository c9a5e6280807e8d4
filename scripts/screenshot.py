#!/usr/bin/python3
"""Takes docs/screenshot.png: the browser interface with a few torrents, in
headless chromium (Debian's chromium, chromium-driver, python3-selenium).

Run it after a build, inside a network namespace with only loopback:
    unshare -n -- bash -c 'ip link set lo up; /usr/bin/python3 scripts/screenshot.py'
"""

import hashlib
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "bench"))
import webpage  # noqa: E402  (sets the module path up)
import harness  # noqa: E402
import webapi  # noqa: E402

from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support import expected_conditions as EC  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

MAKETORRENT = ROOT / "build" / "tests" / "e2e" / "e2e_maketorrent"
OUTPUT = ROOT / "docs" / "screenshot.png"

# (name, size in MiB, category, tags, stopped)
TORRENTS = [
    ("debian-12.8.0-amd64-netinst.iso", 6, "Linux", "iso", False),
    ("Big Buck Bunny (2008) 1080p", 9, "Films", "open-movies", False),
    ("Sintel (2010) 4K", 12, "Films", "open-movies", True),
    ("Project Gutenberg - Top 100", 3, "Books", "", False),
]


def make_torrent(work, name, mebibytes):
    content = work / "downloads"
    path = content / name
    path.parent.mkdir(parents=True, exist_ok=True)
    chunk = hashlib.shake_256(name.encode()).digest(1024 * 1024)
    with open(path, "wb") as file:
        for _ in range(mebibytes):
            file.write(chunk)
    torrent = work / f"{hashlib.sha1(name.encode()).hexdigest()}.torrent"
    subprocess.run([str(MAKETORRENT), str(torrent), str(content), name], check=True, capture_output=True)
    return torrent, content


def main():
    work = Path(tempfile.mkdtemp(prefix="zendrix-screenshot-"))
    launcher = harness.Launcher(work)
    driver = None
    try:
        instance = webapi.WebAPI(launcher, settings={"BitTorrent/Session/RefreshInterval": "500"})
        for category in sorted({entry[2] for entry in TORRENTS}):
            instance.http.post(f"{instance.base}/api/v2/torrents/createCategory", data={"category": category})
        for name, size, category, tags, stopped in TORRENTS:
            torrent, content = make_torrent(work, name, size)
            answer = instance.http.post(f"{instance.base}/api/v2/torrents/add", data={
                "savepath": str(content), "category": category, "tags": tags,
                "skip_checking": "true", "stopped": "true" if stopped else "false"},
                files=[("torrents", (torrent.name, torrent.read_bytes(), "application/x-bittorrent"))])
            assert answer.text == "Ok.", answer.text
        # One still waiting for its metadata.
        instance.http.post(f"{instance.base}/api/v2/torrents/add", data={
            "urls": "magnet:?xt=urn:btih:" + hashlib.sha1(b"example").hexdigest() + "&dn=ubuntu-24.04.1-live-server-amd64.iso",
            "category": "Linux", "tags": "iso"})

        driver = webpage.chromium(work / "chromium", 1366, 768, hide_scrollbars=True, disable_gpu=True)
        wait = WebDriverWait(driver, harness.HANG)
        webpage.log_in(driver, instance)
        wait.until(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#torrent-rows tr[data-hash]")) == len(TORRENTS) + 1)
        rows = driver.find_elements(By.CSS_SELECTOR, "#torrent-rows tr[data-hash]")
        target = next(row for row in rows if TORRENTS[1][0] in row.text)
        target.find_element(By.CSS_SELECTOR, 'td[data-col="name"]').click()
        wait.until(EC.visibility_of_element_located((By.CSS_SELECTOR, "#torrent-rows tr.selected")))
        # The details and speeds settle after a few refreshes.
        time.sleep(3)
        driver.save_screenshot(str(OUTPUT))
        print(f"{OUTPUT}: {OUTPUT.stat().st_size} bytes")
    finally:
        if driver is not None:
            driver.quit()
        launcher.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
