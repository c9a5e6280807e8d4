"""The Search view and the torrent creator in a real browser against the real
program: a plug-in the test writes is installed through the plug-ins dialog
(and a bad one fails with the server's reason), a search shows its hits as
inert text, a hit is downloaded through the add dialog, and a torrent made
of a folder is created and seeded; each outcome is checked through the API.
Then the same views on a phone, by keyboard, and with the server gone."""

import json
import re

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select

import harness
from conftest import TIMEOUT

PYTHON = "/usr/bin/python3"
MAGNET = "magnet:?xt=urn:btih:{:040x}&dn=hit{}"
HOSTILE_NAME = '<img src=x onerror="document.title=\'pwned\'">Hostile'

# Prints a fixed set of hits: plain ones, one whose name is markup and whose
# description link is a script, and one with a web description page.
PLUGIN = """#VERSION: 1.2
from quarnprinter import prettyPrinter


class zdxlocal:
    name = "Local test site"
    url = "http://127.0.0.1:9/"
    supported_categories = {"all": "", "tv": "t", "software": "s"}

    def search(self, what, cat="all"):
        hits = [("%s number %d" % (what, i), "magnet:?xt=urn:btih:%040x&dn=hit%d" % (i + 1, i), i * 1048576, 20 - i, "")
                for i in range(12)]
        hits.append((HOSTILE, "magnet:?xt=urn:btih:%040x" % 99, 5, 50, "javascript:document.title='pwned'"))
        hits.append(("With page", "magnet:?xt=urn:btih:%040x" % 98, 6, 1, "http://127.0.0.1:9/page?id=1"))
        for name, link, size, seeds, page in hits:
            prettyPrinter({"link": link, "name": name, "size": size, "seeds": seeds, "leech": 3,
                           "engine_url": self.url, "desc_link": page, "pub_date": 1700000000})
""".replace("HOSTILE", json.dumps(HOSTILE_NAME))


def set_python(instance):
    answer = instance.post("app/setPreferences", json=json.dumps({"python_executable_path": PYTHON}))
    assert answer.status_code == 200, answer.text


def open_search(browser):
    browser.click("#tab-search")
    browser.visible("#search-pattern")


def install_through_dialog(browser, source):
    browser.click("#search-manage-plugins")
    browser.visible("#plugins-dialog")
    browser.type_into("#plugin-source", source)
    browser.click("#plugin-install")


def status_text(browser):
    return (browser.text_of("#plugins-dialog .plugins-status") or "").strip()


def test_install_a_plugin_search_and_download_a_hit(browser, instance, tmp_path):
    set_python(instance)
    plugin = tmp_path / "zdxlocal.py"
    plugin.write_text(PLUGIN)
    browser.log_in(instance)
    open_search(browser)

    # A file that is no plug-in fails with the server's own reason.
    install_through_dialog(browser, str(tmp_path / "notes.txt"))
    browser.until(lambda _: "Unknown search engine plugin file format." in status_text(browser),
                  "the failed installation never showed its reason")
    assert "error" in browser.find("#plugins-dialog .plugins-status").get_attribute("class")

    browser.type_into("#plugin-source", str(plugin))
    browser.click("#plugin-install")
    browser.visible('#plugins-table tr[data-name="zdxlocal"]')
    row = '#plugins-table tr[data-name="zdxlocal"]'
    assert browser.text_of(f"{row} td.version") == "1.2"
    assert browser.text_of(f"{row} td.url") == "http://127.0.0.1:9/"
    # Disabled and enabled again through its switch, as the API tells.
    for expected in (False, True):
        browser.click(f"{row} input[type=checkbox]")
        harness.wait_for(lambda: instance.get("search/plugins").json()[0]["enabled"] == expected)
        assert instance.get("search/plugins").json()[0]["enabled"] == expected
    # The update check shows what the log says of it (here, with no network,
    # that it failed).
    browser.click("#plugins-update")
    browser.until(lambda _: "plugin" in status_text(browser), "the update check never told its outcome")
    browser.find("#plugins-close").click()
    browser.hidden("#plugins-dialog")

    # The category choice offers the plug-in's categories.
    browser.until(lambda _: {o.get_attribute("value") for o in browser.find_all("#search-category option")}
                  == {"all", "tv", "software"}, "the categories never came")
    browser.type_into("#search-pattern", "ubuntu")
    browser.find("#search-pattern").send_keys(Keys.ENTER)
    browser.visible("#search-tabs [role=tab][aria-selected=true]")
    browser.until(lambda _: browser.text_of("#search-tabs [aria-selected=true] .tab-count") == " (14)",
                  "the tab never counted the hits")
    browser.until(lambda _: not browser.find("#search-tabs [aria-selected=true]").get_attribute("class").count("running"),
                  "the search never ended")
    assert browser.find("#search-stop").get_attribute("disabled") is not None

    # Sorted by seeds, most first: the hostile hit (50 seeds) leads, as text.
    first_name = "#search-results .search-row[aria-posinset='1'] [data-col=fileName]"
    browser.until(lambda _: browser.text_of(first_name) == HOSTILE_NAME, "the hits never showed")
    assert not browser.find_all("#search-results img")
    assert browser.driver.title != "pwned"
    hostile_link = browser.find("#search-results .search-row[aria-posinset='1'] .row-description")
    assert not hostile_link.is_displayed() and hostile_link.get_attribute("href") is None

    # Filters: text, size range and seeds.
    browser.type_into("#search-filter", "number 1")
    browser.until(lambda _: len(browser.find_all("#search-results .search-row")) == 3, "the text filter")  # 1, 10, 11
    browser.type_into("#search-min-size", "10")
    browser.until(lambda _: len(browser.find_all("#search-results .search-row")) == 2, "the size filter")
    browser.type_into("#search-min-seeds", "10")
    browser.until(lambda _: len(browser.find_all("#search-results .search-row")) == 1, "the seeds filter")
    assert browser.text_of(first_name) == "ubuntu number 10"
    browser.driver.execute_script(
        "for (const id of ['search-filter', 'search-min-size', 'search-min-seeds']) {"
        "  const field = document.getElementById(id); field.value = '';"
        "  field.dispatchEvent(new Event('input')); }")
    browser.until(lambda _: len(browser.find_all("#search-results .search-row")) == 14, "the filters never cleared")

    # Sorting by name, and the web description page opening apart.
    browser.driver.find_element(By.CSS_SELECTOR, "#search-results .search-header button[data-col=fileName]").click()
    browser.until(lambda _: browser.text_of(first_name).startswith("<img"), "the name sort")
    page_link = browser.find_all("#search-results .search-row .row-description[href]")
    assert [(a.get_attribute("href"), a.get_attribute("target"), a.get_attribute("rel")) for a in page_link] \
        == [("http://127.0.0.1:9/page?id=1", "_blank", "noopener noreferrer")]

    # The keyboard picks a hit and Enter opens the add dialog with its link.
    browser.find("#search-results").send_keys(Keys.HOME, Keys.ARROW_DOWN)
    browser.until(lambda _: browser.find_all("#search-results .search-row.selected"), "no hit was selected")
    selected = browser.text_of("#search-results .search-row.selected [data-col=fileName]")
    match = re.fullmatch(r"ubuntu number (\d+)", selected)
    assert match, selected
    number = int(match.group(1))
    browser.find("#search-results").send_keys(Keys.ENTER)
    browser.visible("#add-dialog")
    assert browser.find("#add-urls").get_attribute("value") == MAGNET.format(number + 1, number)
    browser.click("#add-submit")
    wanted = f"{number + 1:040x}"
    assert harness.wait_for(lambda: any(t["hash"] == wanted for t in instance.records()), TIMEOUT)
    # The torrent can be listed before the page has the answer and closes the
    # dialog, which keeps the page behind it out of reach until then.
    browser.hidden("#add-dialog")

    # A second search runs in a tab of its own; closing it forgets it on the server.
    browser.type_into("#search-pattern", "debian")
    browser.click("#search-start")
    browser.until(lambda _: len(browser.find_all("#search-tabs [role=tab]")) == 2, "no second tab")
    browser.click("#search-tabs [aria-selected=true] .tab-close")
    browser.until(lambda _: len(browser.find_all("#search-tabs [role=tab]")) == 1, "the tab never closed")
    assert browser.text_of("#search-tabs [aria-selected=true] .tab-label") == "ubuntu"


def test_create_a_torrent_and_seed_it_and_the_views_on_a_phone(browser, instance, tmp_path):
    source = tmp_path / "share" / "album"
    source.mkdir(parents=True)
    for index in range(3):
        (source / f"track{index}.bin").write_bytes(bytes([index]) * 70_000)
    browser.log_in(instance)
    browser.click("#btn-create")
    browser.visible("#creator-dialog")

    # A source the server refuses shows its text.
    browser.tolerate(r"torrentcreator/addTask - .* status of 400")
    browser.type_into("#creator-source", str(instance.profile.data_dir))
    browser.click("#creator-create")
    browser.until(lambda _: browser.text_of("#creator-error").strip() == "The source includes the program's own files",
                  "the refusal never showed")

    browser.type_into("#creator-source", str(source))
    Select(browser.find("#creator-format")).select_by_value("v1")
    browser.type_into("#creator-trackers", "http://127.0.0.1:9/announce\nhttp://127.0.0.1:10/announce\n\n"
                                           "http://127.0.0.1:11/announce")
    browser.type_into("#creator-comment", "made in the browser")
    browser.click("#creator-ignore-limits")
    browser.click("#creator-create")
    row = "#creator-tasks tr[data-status=Finished]"
    browser.visible(row)
    assert browser.text_of("#creator-error").strip() == ""

    tasks = instance.get("torrentcreator/status").json()
    assert len(tasks) == 1, tasks
    task = tasks[0]
    assert (task["format"], task["comment"], task["trackers"]) == (
        "v1", "made in the browser",
        ["http://127.0.0.1:9/announce", "http://127.0.0.1:10/announce", "", "http://127.0.0.1:11/announce"])

    # The link hands over the very file the server made.
    link = browser.find(f"{row} a[download]")
    fetched = browser.driver.execute_async_script(
        "const done = arguments[1];"
        "fetch(arguments[0]).then((r) => r.arrayBuffer()).then((b) => done(new Uint8Array(b).length));",
        link.get_attribute("href"))
    expected = instance.get("torrentcreator/torrentFile", taskID=task["taskID"])
    assert fetched == len(expected.content) > 0
    assert expected.content.startswith(b"d")

    # Seeding started from the folder in place, without share limits.
    assert harness.wait_for(lambda: any(t["name"] == "album" and t["state"] in ("uploading", "stalledUP")
                                        for t in instance.records()), TIMEOUT), instance.records()
    limits = ("ratio_limit", "seeding_time_limit", "inactive_seeding_time_limit")
    assert harness.wait_for(lambda: [[t[key] for key in limits] for t in instance.records()] == [[-1, -1, -1]],
                            TIMEOUT), instance.records()

    browser.click(f"{row} button[data-action=delete]")
    browser.until(lambda _: browser.find_all("#creator-tasks td.empty"), "the task never went")
    assert instance.get("torrentcreator/status").json() == []
    browser.find("#creator-form textarea").send_keys(Keys.ESCAPE)
    browser.hidden("#creator-dialog")
    phone_layout_keyboard_and_lost_server(browser, instance)


PHONE = {"width": 390, "height": 844, "deviceScaleFactor": 1, "mobile": False}
# The visible controls of a part of the page that take a finger, with their sizes.
SMALL_TARGETS = """
return [...arguments[0].querySelectorAll("button, input, select, a[href], [role=tab]")]
    .filter((node) => node.offsetParent !== null && node.type !== "checkbox")
    .map((node) => [node.id || node.className || node.tagName, node.getBoundingClientRect()])
    .filter(([, box]) => box.height < 44 || (box.width < 44))
    .map(([name, box]) => [name, Math.round(box.width), Math.round(box.height)]);
"""


def phone_layout_keyboard_and_lost_server(browser, instance):
    """On a phone: no sideways scroll, finger-sized targets, the Tab order,
    Escape closing the dialogs; then the server goes away."""
    browser.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", PHONE)
    browser.driver.refresh()
    browser.main_page()
    open_search(browser)
    assert browser.driver.execute_script("return document.documentElement.scrollWidth <= window.innerWidth;")
    assert browser.driver.execute_script(SMALL_TARGETS, browser.find("#view-search")) == []
    # The search box has the focus, and Tab walks the form in order.
    assert browser.driver.switch_to.active_element.get_attribute("id") == "search-pattern"
    order = []
    for _ in range(4):
        browser.driver.switch_to.active_element.send_keys(Keys.TAB)
        order.append(browser.driver.switch_to.active_element.get_attribute("id"))
    assert order == ["search-plugins", "search-category", "search-start", "search-manage-plugins"]

    # The plug-ins dialog and the creator close with Escape, fit and take a finger.
    browser.driver.switch_to.active_element.send_keys(Keys.ENTER)
    browser.visible("#plugins-dialog")
    browser.until(lambda _: browser.find_all("#plugins-table td.empty"), "the empty list never showed")
    assert browser.driver.execute_script(SMALL_TARGETS, browser.find("#plugins-dialog")) == []
    browser.driver.switch_to.active_element.send_keys(Keys.ESCAPE)
    browser.hidden("#plugins-dialog")
    assert browser.driver.switch_to.active_element.get_attribute("id") == "search-manage-plugins"
    browser.click("#btn-create")
    browser.visible("#creator-dialog")
    assert browser.driver.switch_to.active_element.get_attribute("id") == "creator-source"
    assert browser.driver.execute_script(SMALL_TARGETS, browser.find("#creator-dialog")) == []
    browser.driver.switch_to.active_element.send_keys(Keys.ESCAPE)
    browser.hidden("#creator-dialog")

    # With the server gone, a search says so in the page's words.
    browser.tolerate(r"ERR_CONNECTION_REFUSED|Failed to load resource")
    lost = browser.text_of('#texts [data-text="serverLost"]').strip()
    assert instance.process.stop() == 0, instance.process.stderr
    browser.type_into("#search-pattern", "anything")
    browser.click("#search-start")
    browser.until(lambda _: browser.text_of("#search-error").strip() == lost, "the lost server never showed")
    browser.visible("#connection-banner")
