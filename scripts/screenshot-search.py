#!/usr/bin/python3
"""Takes docs/search.png, docs/search-plugins.png and docs/creator.png: the
Search view with a search's results, the search plug-ins dialog and the
torrent creator, in headless chromium against a program on 127.0.0.1 with a
search plug-in that prints made-up hits.

Run it after a build, inside a network namespace with only loopback:
    unshare -n -- bash -c 'ip link set lo up; /usr/bin/python3 scripts/screenshot-search.py'
Give --width=390 to see the phone layout (written to /tmp/zendrix-screenshots/).
"""

import json
import shutil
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
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

PLUGIN = """#VERSION: 2.3
from quarnprinter import prettyPrinter

NAMES = ["debian-12.8.0-amd64-DVD-1.iso", "debian-12.8.0-arm64-netinst.iso", "debian-live-12.8.0-amd64-kde.iso",
         "Debian GNU/Linux 12 Bookworm - Official Guide (EPUB)", "debian-edu-12.8.0-amd64-netinst.iso",
         "debian-12.8.0-i386-netinst.iso", "Debian Administrator's Handbook 12", "debian-12.8.0-ppc64el-DVD-1.iso"]


class %(name)s:
    name = "%(full)s"
    url = "https://%(name)s.example.org"
    supported_categories = {"all": "", "software": "s", "books": "b"}

    def search(self, what, cat="all"):
        for i, name in enumerate(NAMES * 3):
            prettyPrinter({"link": "magnet:?xt=urn:btih:%%040x" %% (i + %(seed)d), "name": name,
                           "size": (i * 7919 %% 4000 + 100) * 1048576, "seeds": (i * 37 + %(seed)d) %% 400,
                           "leech": (i * 13) %% 60, "engine_url": self.url,
                           "desc_link": self.url + "/t/%%d" %% i, "pub_date": 1733000000 - i * 86400 * 3})
"""


def main():
    width = 390 if "--width=390" in sys.argv else 1366
    height = 844 if width == 390 else 800
    suffix = "-390" if width == 390 else ""
    out = Path("/tmp/zendrix-screenshots") if width == 390 else ROOT / "docs"
    out.mkdir(exist_ok=True)
    work = Path(tempfile.mkdtemp(prefix="zendrix-screenshot-"))
    launcher = harness.Launcher(work)
    driver = None
    try:
        instance = webapi.WebAPI(launcher, settings={"BitTorrent/Session/RefreshInterval": "500"})
        instance.post("app/setPreferences", json=json.dumps({"python_executable_path": "/usr/bin/python3"}))
        for seed, (name, full) in enumerate([("linuxtracker", "Linux Tracker"), ("archiveorg", "Internet Archive")]):
            plugin = work / f"{name}.py"
            plugin.write_text(PLUGIN % {"name": name, "full": full, "seed": seed * 100})
            instance.post("search/installPlugin", sources=str(plugin))
        assert harness.wait_for(lambda: len(instance.get("search/plugins").json()) == 2)
        instance.post("search/enablePlugin", names="archiveorg", enable="false")
        share = work / "share" / "debian-mirror"
        share.mkdir(parents=True)
        (share / "README").write_text("mirror\n" * 1000)

        driver = webpage.chromium(work / "chromium", width, height, hide_scrollbars=True, disable_gpu=True)
        if width == 390:
            webpage.emulate(driver, width, height)
        wait = WebDriverWait(driver, harness.HANG)
        webpage.log_in(driver, instance)
        wait.until(lambda d: d.find_elements(By.ID, "tab-search"))
        driver.find_element(By.ID, "tab-search").click()
        wait.until(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#search-plugins option")) == 3)
        for pattern in ("ubuntu", "debian"):
            field = driver.find_element(By.ID, "search-pattern")
            field.clear()
            field.send_keys(pattern)
            driver.find_element(By.ID, "search-start").click()
            wait.until(lambda d, p=pattern: d.find_elements(By.CSS_SELECTOR, "#search-tabs [aria-selected=true]")
                       and p in d.find_element(By.CSS_SELECTOR, "#search-tabs [aria-selected=true]").text)
        wait.until(lambda d: "(24)" in d.find_element(By.CSS_SELECTOR, "#search-tabs [aria-selected=true]").text)
        driver.find_element(By.ID, "search-min-seeds").send_keys("20")
        rows = driver.find_elements(By.CSS_SELECTOR, "#search-results .search-row")
        rows[2].find_element(By.CSS_SELECTOR, "[data-col=fileName]").click()
        time.sleep(1)
        driver.save_screenshot(str(out / f"search{suffix}.png"))

        driver.find_element(By.ID, "search-manage-plugins").click()
        wait.until(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#plugins-table tr[data-name]")) == 2)
        driver.find_element(By.ID, "plugin-source").send_keys("/srv/plugins/missing.txt")
        driver.find_element(By.ID, "plugin-install").click()
        wait.until(lambda d: "Unknown" in d.find_element(By.CSS_SELECTOR, ".plugins-status").text)
        driver.save_screenshot(str(out / f"search-plugins{suffix}.png"))
        driver.find_element(By.ID, "plugins-close").click()

        driver.find_element(By.ID, "btn-create").click()
        wait.until(lambda d: d.find_element(By.ID, "creator-dialog").is_displayed())
        driver.find_element(By.ID, "creator-source").send_keys(str(share))
        driver.find_element(By.ID, "creator-trackers").send_keys(
            "https://tracker.example.org/announce\n\nudp://backup.example.net:6969/announce")
        driver.find_element(By.ID, "creator-comment").send_keys("Mirror snapshot")
        driver.find_element(By.ID, "creator-create").click()
        wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, "#creator-tasks tr[data-status=Finished]"))
        driver.find_element(By.ID, "creator-source").clear()
        driver.find_element(By.ID, "creator-source").send_keys(str(work / "profile"))
        driver.find_element(By.ID, "creator-create").click()
        wait.until(lambda d: d.find_element(By.ID, "creator-error").text)
        time.sleep(0.5)
        driver.save_screenshot(str(out / f"creator{suffix}.png"))
        errors = [entry for entry in driver.get_log("browser") if entry["level"] == "SEVERE"]
        print("console errors:", errors)
    finally:
        if driver is not None:
            driver.quit()
        launcher.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
