"""The add dialog in real chromium: every add option reaches the torrent and
the defaults follow the preferences; each file and link of one submit
reports its own outcome, with no other client's log lines; a web link that
fails after the answer says so when the server learns it. One daemon and one
browser serve the whole file."""

import http.server
import json
import threading

import pytest
import requests
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select

from conftest import TIMEOUT, Instance, make_content, shared_session


@pytest.fixture(scope="module")
def setup(tmp_path_factory):
    with shared_session(tmp_path_factory, "adding") as (launcher, browser, root):
        instance = Instance(launcher)
        data = root / "data"
        present = make_content(root, data, "present", [("p.bin", 20_000)])
        instance.add_file(present.torrent_path, savepath=str(data), skip_checking="true", stopped="true")
        browser.log_in(instance)
        browser.row(present.hash)
        yield {"instance": instance, "browser": browser, "root": root, "present": present}


def open_dialog(browser):
    browser.click("#btn-add")
    browser.visible("#add-dialog")


def outcomes(browser):
    """{source: outcome} once no source is on its way any more."""
    browser.until(lambda _: browser.find_all("#add-results li")
                  and not browser.find_all("#add-results li.pending"), "the outcomes never came")
    return {row.find_element("css selector", ".source").get_attribute("title"):
            row.find_element("css selector", ".outcome").text for row in browser.find_all("#add-results li")}


def test_the_defaults_follow_the_preferences_and_every_option_reaches_the_torrent(setup):
    browser, instance, root = setup["browser"], setup["instance"], setup["root"]
    preferences = {"add_stopped_enabled": True, "torrent_content_layout": "Subfolder",
                   "torrent_stop_condition": "MetadataReceived"}
    answer = instance.post("app/setPreferences", json=json.dumps(preferences))
    assert answer.status_code == 200, answer.text
    assert instance.post("torrents/createCategory", category="Books", savePath="").status_code == 200
    fresh = make_content(root, root / "source", "fresh", [("one.bin", 10_000), ("two.bin", 12_000)])
    target = root / "target" / "inner"
    target.mkdir(parents=True)

    open_dialog(browser)
    browser.until(lambda _: Select(browser.find("#add-content-layout")).first_selected_option
                  .get_attribute("value") == "Subfolder", "the layout does not follow the preferences")
    assert Select(browser.find("#add-stop-condition")).first_selected_option.get_attribute("value") \
        == "MetadataReceived"
    assert not browser.find("#add-start").is_selected()

    browser.find("#add-files").send_keys(str(fresh.torrent_path))
    # The save path through the folder chooser, by keyboard.
    browser.click("#add-savepath-browse")
    browser.visible("#folder-chooser")
    field = browser.type_into("#folder-chooser-path", str(target.parent))
    field.send_keys(Keys.ENTER)
    browser.visible('#folder-chooser-list li[data-path$="/inner"]')
    browser.click('#folder-chooser-list li[data-path$="/inner"]')
    browser.click("#folder-chooser-choose")
    browser.hidden("#folder-chooser")
    assert browser.find("#add-savepath").get_attribute("value") == str(target)

    if not browser.find("#add-use-download-path").is_selected():
        browser.find("#add-use-download-path").click()
    browser.type_into("#add-download-path", str(root / "incomplete"))
    browser.type_into("#add-category", "Books")
    browser.type_into("#add-tags", "alpha, beta")
    browser.type_into("#add-rename", "renamed")
    Select(browser.find("#add-content-layout")).select_by_value("NoSubfolder")
    Select(browser.find("#add-stop-condition")).select_by_value("None")
    for box in ("#add-skip-check", "#add-sequential", "#add-first-last"):
        browser.find(box).click()
    browser.click("#add-limits summary")
    browser.type_into("#add-dl-limit", "100")
    browser.type_into("#add-up-limit", "50")
    Select(browser.find("#add-ratioLimit-mode")).select_by_value("value")
    browser.type_into("#add-ratioLimit", "2")
    Select(browser.find("#add-seedingTimeLimit-mode")).select_by_value("none")
    browser.click("#add-submit")
    browser.hidden("#add-dialog")
    browser.until(lambda _: "Torrents added." in (browser.text_of("#toast") or ""), "no message")

    record = instance.wait_for_record(fresh.hash, lambda r: True)
    assert (record["save_path"], record["download_path"]) == (str(target), str(root / "incomplete"))
    assert (record["category"], sorted(record["tags"].split(", ")), record["name"]) == \
        ("Books", ["alpha", "beta"], "renamed")
    assert (record["seq_dl"], record["f_l_piece_prio"]) == (True, True)
    assert (record["dl_limit"], record["up_limit"]) == (100 * 1024, 50 * 1024)
    assert (record["ratio_limit"], record["seeding_time_limit"], record["inactive_seeding_time_limit"]) == \
        (2, -1, -2)
    # Not started (whatever state hides it, the stopped filter tells).
    assert [r["hash"] for r in instance.records(filter="stopped", hashes=fresh.hash)] == [fresh.hash]
    # No subfolder: the files lie in the save path itself.
    names = sorted(file["name"] for file in instance.get("torrents/files", hash=fresh.hash).json())
    assert names == ["one.bin", "two.bin"], names
    instance.post("app/setPreferences", json='{"add_stopped_enabled": false}')


def test_each_source_reports_its_own_outcome(setup):
    browser, instance, root, present = setup["browser"], setup["instance"], setup["root"], setup["present"]
    new = make_content(root, root / "source", "brand new", [("n.bin", 11_000)])
    other = make_content(root, root / "source", "someone else's", [("o.bin", 9_000)])
    open_dialog(browser)
    for path in (new.torrent_path, present.torrent_path):
        browser.find("#add-files").send_keys(str(path))
    refused = "ftp://127.0.0.1/not-a-torrent"
    browser.type_into("#add-urls", f"{present.magnet}\n{refused}")
    # Another client adds a torrent and logs in meanwhile: its log lines
    # are no outcome of this dialog.
    instance.add_file(other.torrent_path, savepath=str(root / "source"), stopped="true")
    login = requests.post(instance.base + "/api/v2/auth/login",
                          data={"username": instance.username, "password": instance.password}, timeout=TIMEOUT)
    assert login.status_code == 200, login.text
    browser.click("#add-submit")
    shown = outcomes(browser)
    assert shown == {
        new.torrent_path.name: "Added",
        present.torrent_path.name: "Already in the list: present",
        present.magnet: "Already in the list: present",
        refused: 'Failed: Only magnet links, info-hashes and HTTP(S) URLs are accepted from this source',
    }, shown
    assert "someone else" not in browser.text_of("#add-dialog")
    instance.wait_for_record(new.hash, lambda r: True)
    # What did not go in stays in the form to mend.
    assert browser.find("#add-urls").get_attribute("value") == refused
    assert browser.driver.execute_script("return document.getElementById('add-files').files.length;") == 0
    browser.find("#add-urls").send_keys(Keys.ESCAPE)
    browser.hidden("#add-dialog")


class NotFound(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_error(404, "no such torrent")

    def log_message(self, *args):
        pass


def test_a_web_link_that_fails_later_says_so(setup):
    browser = setup["browser"]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), NotFound)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        url = f"http://127.0.0.1:{server.server_address[1]}/missing.torrent"
        open_dialog(browser)
        browser.type_into("#add-urls", url)
        browser.click("#add-submit")
        browser.hidden("#add-dialog")
        browser.until(lambda _: any(url in node.text and "could not be added" in node.text
                                    for node in browser.find_all("#toast .error")),
                      "the later failure never showed", TIMEOUT)
    finally:
        server.shutdown()
        server.server_close()
