"""The page in a translated language: the texts of the views whose scripts
load only when first shown come translated as those of the page itself, and
every text the interface marks is in each started catalogue."""

import subprocess
import sys
from pathlib import Path

from conftest import Instance

ROOT = Path(__file__).resolve().parent.parent.parent


def test_every_marked_text_is_in_the_started_catalogues():
    check = subprocess.run([sys.executable, str(ROOT / "scripts" / "webui-translations.py"), "--check"],
                           capture_output=True, text=True, timeout=60)
    assert check.returncode == 0, check.stdout[-3000:] + check.stderr


def test_views_loaded_later_come_in_the_chosen_language(browser, launcher):
    instance = Instance(launcher, settings={"Preferences/General/Locale": "de_DE"})
    browser.log_in(instance)
    assert browser.text_of("#tab-transfers") == "Übertragungen"
    for tab, selector, text in (
            # Built by the RSS view's script, and a text it writes at run time.
            ("#tab-rss", "#rss-add-feed", "Feed hinzufügen"),
            ("#tab-rss", "#rss-tree", "Noch keine Feeds"),
            ("#tab-search", "#search-start", "Suchen")):
        browser.click(tab)
        browser.visible(selector)
        browser.until(lambda _, selector=selector, text=text: text in browser.text_of(selector),
                      f"{selector} reads {browser.text_of(selector)!r}")
    # Straight into a view on reload.
    browser.driver.get(browser.driver.current_url.split("#")[0] + "#rss")
    browser.until(lambda _: browser.find_all("#rss-add-feed") and browser.text_of("#rss-add-feed") == "Feed hinzufügen",
                  "the RSS view never came up translated")
