"""The torrent actions of the main page in real chromium, checked through the
API: HTTP sources, tracker edits, peers, file renames and priorities, share
limits, the torrent menu's options, set location with the folder chooser,
and the row's state right after Stop then Start. One daemon, one seeder and
one browser serve the whole file."""

import time

import pytest
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select

import harness
from conftest import TIMEOUT, TRANSFER_TIMEOUT, Instance, make_content, shared_session

SEEDING = ("uploading", "stalledUP")


@pytest.fixture(scope="module")
def setup(tmp_path_factory):
    """The daemon under test with a multi-file torrent it seeds, a seeder of
    a second torrent the daemon downloads, and a logged-in browser."""
    with shared_session(tmp_path_factory, "actions") as (launcher, browser, root):
        seed_dir, data_dir = root / "seed", root / "data"
        tree = make_content(root, data_dir, "tree", [("docs/a.txt", 20_000), ("docs/b.txt", 30_000),
                                                     ("c.bin", 40_000)])
        fetched = make_content(root, seed_dir, "fetched", [("f.bin", 3_000_000)])
        seeder = Instance(launcher, name="seeder")
        seeder.add_file(fetched.torrent_path, savepath=str(seed_dir), skip_checking="true")
        seeder.wait_for_record(fetched.hash, lambda record: record["state"] in SEEDING)
        instance = Instance(launcher, name="main")
        instance.add_file(tree.torrent_path, savepath=str(data_dir), skip_checking="true")
        instance.wait_for_record(tree.hash, lambda record: record["state"] in SEEDING)
        instance.add_file(fetched.torrent_path, savepath=str(root / "download"))
        instance.wait_for_record(fetched.hash, lambda record: True)
        browser.log_in(instance)
        # A headless browser's clipboard cannot be read back: what the page
        # writes to it is kept for the test instead.
        browser.driver.execute_script(
            "window.zdxCopied = null; navigator.clipboard.writeText = async (text) => { window.zdxCopied = text; };")
        yield {"instance": instance, "seeder": seeder, "browser": browser, "tree": tree, "fetched": fetched,
               "root": root}


def open_tab(browser, torrent_hash, tab):
    browser.select(torrent_hash)
    browser.click(f"#details button[data-tab={tab}]")
    browser.visible(f"#details-{tab}")


def answer_dialog(browser, values, submit="#input-ok"):
    """Fills the input dialog's fields (by field name) and submits it."""
    browser.visible("#input-dialog")
    for name, value in values.items():
        browser.type_into(f"#input-{name}", value)
    browser.click(submit)
    browser.hidden("#input-dialog")


def wait_api(check, message):
    assert harness.wait_for(check, timeout=TIMEOUT, interval=0.2), message


def clipboard(browser):
    return browser.driver.execute_script("return window.zdxCopied;") or ""


def test_http_sources_are_listed_added_edited_and_removed(setup):
    browser, instance, tree = setup["browser"], setup["instance"], setup["tree"]
    open_tab(browser, tree.hash, "webseeds")
    browser.visible("#details-webseeds .details-notice")

    def seeds():
        return sorted(seed["url"] for seed in instance.get("torrents/webseeds", hash=tree.hash).json())

    browser.click("#details-webseeds .webseeds-add")
    answer_dialog(browser, {"urls": "http://127.0.0.1:1/a b\nhttps://127.0.0.1:1/c"})
    wait_api(lambda: seeds() == ["http://127.0.0.1:1/a b", "https://127.0.0.1:1/c"], seeds())
    browser.until(lambda _: len(browser.find_all("#details-webseeds tbody tr")) == 2, "the tab never listed both")

    row = '#details-webseeds tr[data-url="https://127.0.0.1:1/c"]'
    browser.click(f'{row} button[data-action="edit"]')
    answer_dialog(browser, {"url": "ftp://127.0.0.1:1/d"})
    wait_api(lambda: seeds() == ["ftp://127.0.0.1:1/d", "http://127.0.0.1:1/a b"], seeds())

    # A scheme the server refuses keeps the dialog open with its reason.
    browser.tolerate(r"torrents/editWebSeed - Failed to load resource: the server responded with a status of 400")
    browser.click('#details-webseeds tr[data-url="ftp://127.0.0.1:1/d"] button[data-action="edit"]')
    browser.type_into("#input-url", "gopher://127.0.0.1/x")
    browser.click("#input-ok")
    browser.until(lambda _: "scheme" in browser.text_of("#input-error"), "no reason shown")
    browser.click("#input-cancel")
    browser.hidden("#input-dialog")

    browser.click('#details-webseeds tr[data-url="http://127.0.0.1:1/a b"] button[data-action="remove"]')
    wait_api(lambda: seeds() == ["ftp://127.0.0.1:1/d"], seeds())
    browser.until(lambda _: len(browser.find_all("#details-webseeds tbody tr")) == 1, "the row stayed")


def test_http_sources_with_escapes_and_spaces_survive_edit_and_remove(setup):
    """A URL's own escapes ("%25" is a literal percent sign) are kept as they
    are, and a space still reaches the server as a valid URL, on every path."""
    browser, instance, tree = setup["browser"], setup["instance"], setup["tree"]
    open_tab(browser, tree.hash, "webseeds")

    def seeds():
        return {seed["url"] for seed in instance.get("torrents/webseeds", hash=tree.hash).json()}

    before = seeds()
    cases = [
        # (added, edited to)
        ("http://127.0.0.1:1/50%25 off", "http://127.0.0.1:1/x%25y/100%25"),
        ("http://127.0.0.1:1/e f", "http://127.0.0.1:1/g h%25"),
    ]
    for added, edited in cases:
        browser.click("#details-webseeds .webseeds-add")
        answer_dialog(browser, {"urls": added})
        wait_api(lambda: seeds() == before | {added}, (added, seeds()))
        row = f'#details-webseeds tr[data-url="{added}"]'
        browser.visible(row)
        browser.click(f'{row} button[data-action="edit"]')
        answer_dialog(browser, {"url": edited})
        wait_api(lambda: seeds() == before | {edited}, (edited, seeds()))
        row = f'#details-webseeds tr[data-url="{edited}"]'
        browser.visible(row)
        browser.click(f'{row} button[data-action="remove"]')
        wait_api(lambda: seeds() == before, (edited, seeds()))
        browser.until(lambda _: not browser.find_all(row), f"the row of {edited} stayed")


def test_a_trackers_url_is_edited(setup):
    browser, instance, tree = setup["browser"], setup["instance"], setup["tree"]
    assert instance.post("torrents/addTrackers", hash=tree.hash, urls="http://127.0.0.1:9/announce").status_code == 200
    open_tab(browser, tree.hash, "trackers")
    row = '#details-trackers tr[data-url="http://127.0.0.1:9/announce"]'
    browser.click(f"{row} .tracker-check")
    browser.click("#details-trackers .trackers-edit")
    answer_dialog(browser, {"url": "http://127.0.0.1:10/announce"})

    def urls():
        return {tracker["url"] for tracker in instance.get("torrents/trackers", hash=tree.hash).json()}

    wait_api(lambda: "http://127.0.0.1:10/announce" in urls() and "http://127.0.0.1:9/announce" not in urls(),
             urls())
    browser.visible('#details-trackers tr[data-url="http://127.0.0.1:10/announce"]')


def test_trackers_are_added_and_the_checked_ones_removed(setup):
    """URLs with a "|" or an escape in them reach the server whole both ways."""
    browser, instance, tree = setup["browser"], setup["instance"], setup["tree"]
    open_tab(browser, tree.hash, "trackers")

    def urls():
        return {tracker["url"] for tracker in instance.get("torrents/trackers", hash=tree.hash).json()}

    before = urls()
    added = ["http://127.0.0.1:11/announce?a=1|2", "http://127.0.0.1:12/announce?b=%25"]
    browser.type_into("#details-trackers .trackers-add-urls", "\n".join(added))
    browser.click("#details-trackers .trackers-add")
    wait_api(lambda: urls() == before | set(added), urls())
    browser.until(lambda _: browser.find("#details-trackers .trackers-add-urls").get_attribute("value") == "",
                  "the added URLs stayed in the field")
    for url in added:
        browser.click(f'#details-trackers tr[data-url="{url}"] .tracker-check')
    browser.click("#details-trackers .trackers-remove")
    wait_api(lambda: urls() == before, urls())
    browser.until(lambda _: not any(browser.find_all(f'#details-trackers tr[data-url="{url}"]') for url in added),
                  "the removed trackers' rows stayed")


def files_of(instance, torrent_hash):
    return {record["name"]: record for record in instance.get("torrents/files", hash=torrent_hash).json()}


def index_of(instance, torrent_hash, name):
    return files_of(instance, torrent_hash)[name]["index"]


def file_row(instance, torrent_hash, name):
    return f'#details-files tr.file-row[data-index="{index_of(instance, torrent_hash, name)}"]'


def test_files_and_folders_are_renamed_by_f2_the_menu_and_the_toolbar(setup):
    browser, instance, tree = setup["browser"], setup["instance"], setup["tree"]
    open_tab(browser, tree.hash, "files")
    row = file_row(instance, tree.hash, "tree/c.bin")
    browser.visible(row)

    # F2 on a file's row.
    browser.find(f"{row} .file-check").send_keys(Keys.F2)
    answer_dialog(browser, {"name": "renamed.bin"})
    wait_api(lambda: "tree/renamed.bin" in files_of(instance, tree.hash), files_of(instance, tree.hash))

    # The row's menu on a folder.
    folder = '#details-files tr.folder-row[data-folder="tree/docs/"]'
    browser.visible(folder)
    ActionChains(browser.driver).context_click(browser.find(f"{folder} td.name")).perform()
    browser.click(".files-menu button")
    answer_dialog(browser, {"name": "papers"})
    wait_api(lambda: {"tree/papers/a.txt", "tree/papers/b.txt"} <= set(files_of(instance, tree.hash)),
             files_of(instance, tree.hash))

    # The toolbar's button, a touch path, for the one checked file.
    row = file_row(instance, tree.hash, "tree/papers/a.txt")
    browser.visible(row)
    browser.click(f"{row} .file-check")
    browser.click("#details-files .files-rename")
    answer_dialog(browser, {"name": "first.txt"})
    wait_api(lambda: "tree/papers/first.txt" in files_of(instance, tree.hash), files_of(instance, tree.hash))


def test_the_checked_files_take_one_priority(setup):
    browser, instance, tree = setup["browser"], setup["instance"], setup["tree"]
    open_tab(browser, tree.hash, "files")
    names = sorted(files_of(instance, tree.hash))
    chosen, other = names[:2], names[2]
    for name in names:
        box = browser.visible(f"{file_row(instance, tree.hash, name)} .file-check")
        if box.is_selected() != (name in chosen):
            box.click()
    Select(browser.find("#details-files .files-bulk-priority")).select_by_value("6")
    wait_api(lambda: {name: record["priority"] for name, record in files_of(instance, tree.hash).items()}
             == {chosen[0]: 6, chosen[1]: 6, other: 1}, files_of(instance, tree.hash))


def test_peers_are_added_copied_and_banned_after_confirmation(setup):
    browser, instance, seeder, fetched = setup["browser"], setup["instance"], setup["seeder"], setup["fetched"]
    address = f"127.0.0.1:{seeder.peer_port}"
    # Slowly, so that the peer stays connected while the test works with it.
    assert instance.post("torrents/setDownloadLimit", hashes=fetched.hash, limit=20_000).status_code == 200
    open_tab(browser, fetched.hash, "peers")
    browser.click("#details-peers .peers-add")
    answer_dialog(browser, {"peers": f"{address}\nnot-a-peer"})
    row = f'#details-peers tr[data-peer="{address}"]'
    browser.visible(row, TRANSFER_TIMEOUT)

    browser.click(f"{row} .peer-check")
    browser.click("#details-peers .peers-copy")
    browser.until(lambda _: clipboard(browser) == address, "the address was not copied")

    browser.click("#details-peers .peers-ban")
    browser.visible("#input-dialog")
    assert address in browser.text_of("#input-fields")
    # Cancelling bans nobody.
    browser.click("#input-cancel")
    browser.hidden("#input-dialog")
    assert "127.0.0.1" not in instance.get("app/preferences").json()["banned_IPs"]
    browser.click("#details-peers .peers-ban")
    browser.visible("#input-dialog")
    browser.click("#input-ok")
    browser.hidden("#input-dialog")
    wait_api(lambda: "127.0.0.1" in instance.get("app/preferences").json()["banned_IPs"], "never banned")
    assert instance.post("app/setPreferences", json='{"banned_IPs": ""}').status_code == 200
    # The download may finish now.
    assert instance.post("torrents/setDownloadLimit", hashes=fetched.hash, limit=0).status_code == 200
    assert instance.post("torrents/addPeers", hashes=fetched.hash, peers=address).status_code == 200


def test_a_finished_torrents_general_tab_shows_no_download_speed(setup):
    browser, instance, fetched = setup["browser"], setup["instance"], setup["fetched"]
    record = instance.wait_for_record(fetched.hash, lambda record: record["progress"] == 1, TRANSFER_TIMEOUT)
    open_tab(browser, fetched.hash, "general")
    speed = '#details-general dd[data-field="dl_speed"]'
    browser.until(lambda _: (browser.text_of(speed) or "").startswith("0 B/s"),
                  f"General shows {browser.text_of(speed)!r} for a finished torrent ({record['dlspeed']} B/s)")


def menu_action(browser, torrent_hash, action):
    browser.context_action(torrent_hash, action)


def test_share_limits_from_the_menu_and_from_general(setup):
    browser, instance, tree = setup["browser"], setup["instance"], setup["tree"]
    menu_action(browser, tree.hash, "shareLimits")
    browser.visible("#input-dialog")
    Select(browser.find("#share-ratioLimit-mode")).select_by_value("value")
    browser.type_into("#share-ratioLimit", "1.5")
    Select(browser.find("#share-seedingTimeLimit-mode")).select_by_value("none")
    browser.click("#input-ok")
    browser.hidden("#input-dialog")
    record = instance.wait_for_record(tree.hash, lambda r: r["ratio_limit"] == 1.5)
    assert (record["seeding_time_limit"], record["inactive_seeding_time_limit"]) == (-1, -2)

    open_tab(browser, tree.hash, "general")
    browser.click("#details-general .share-limits-edit")
    browser.visible("#input-dialog")
    assert Select(browser.find("#share-ratioLimit-mode")).first_selected_option.get_attribute("value") == "value"
    Select(browser.find("#share-ratioLimit-mode")).select_by_value("global")
    Select(browser.find("#share-inactiveSeedingTimeLimit-mode")).select_by_value("value")
    browser.type_into("#share-inactiveSeedingTimeLimit", "90")
    browser.click("#input-ok")
    browser.hidden("#input-dialog")
    record = instance.wait_for_record(tree.hash, lambda r: r["inactive_seeding_time_limit"] == 90)
    assert (record["ratio_limit"], record["seeding_time_limit"]) == (-2, -1)


def test_the_general_tabs_share_limits_dialog_shows_a_change_it_has_not_polled(setup):
    """Submitted as it opened, a dialog with the limits the tab last showed
    would write those back over the change."""
    browser, instance, tree = setup["browser"], setup["instance"], setup["tree"]
    open_tab(browser, tree.hash, "general")
    browser.until(lambda _: browser.text_of('#details-general [data-field="ratio_limit"]'), "no limits shown")
    # The pane stops polling while the page is hidden, and takes up again
    # when it is shown.
    hide = ("Object.defineProperty(document, 'hidden', {configurable: true, get: () => arguments[0]});"
            "document.dispatchEvent(new Event('visibilitychange'));")
    browser.driver.execute_script(hide, True)
    before = instance.record(tree.hash)
    ratio = 5.5 if before["ratio_limit"] == 4.5 else 4.5
    try:
        answer = instance.post("torrents/setShareLimits", hashes=tree.hash, ratioLimit=str(ratio),
                               seedingTimeLimit="-1", inactiveSeedingTimeLimit="-2")
        assert answer.status_code == 200, answer.text
        instance.wait_for_record(tree.hash, lambda r: r["ratio_limit"] == ratio)
        browser.driver.execute_script(
            "Object.defineProperty(document, 'hidden', {configurable: true, get: () => false});")
        browser.click("#details-general .share-limits-edit")
        browser.visible("#input-dialog")
        assert Select(browser.find("#share-ratioLimit-mode")).first_selected_option.get_attribute("value") == "value"
        assert float(browser.find("#share-ratioLimit").get_attribute("value")) == ratio
        browser.click("#input-cancel")
        browser.hidden("#input-dialog")
    finally:
        browser.driver.execute_script(hide, False)
        instance.post("torrents/setShareLimits", hashes=tree.hash, ratioLimit=str(before["ratio_limit"]),
                      seedingTimeLimit=str(before["seeding_time_limit"]),
                      inactiveSeedingTimeLimit=str(before["inactive_seeding_time_limit"]))


@pytest.mark.parametrize("action, field", [
    ("sequential", "seq_dl"), ("firstLastPiece", "f_l_piece_prio"), ("superSeeding", "super_seeding"),
    ("autoTMM", "auto_tmm")])
def test_the_menus_options_switch_on_and_off(setup, action, field):
    browser, instance, tree = setup["browser"], setup["instance"], setup["tree"]
    before = instance.record(tree.hash)[field]
    for expected in (not before, before):
        menu_action(browser, tree.hash, action)
        instance.wait_for_record(tree.hash, lambda r, expected=expected: r[field] == expected)
        # The menu ticks what the torrent has, once the list has the change.
        browser.until(lambda _, expected=expected: menu_tick(browser, tree.hash, action) == str(expected).lower(),
                      "the menu's tick is wrong")


def menu_tick(browser, torrent_hash, action):
    """Opens the row's menu, reads the option's tick and closes the menu."""
    ActionChains(browser.driver).context_click(
        browser.find(f'{browser.row_selector(torrent_hash)} td[data-col="name"]')).perform()
    browser.visible("#context-menu")
    tick = browser.find(f'#context-menu button[data-action="{action}"]').get_attribute("aria-checked")
    ActionChains(browser.driver).send_keys(Keys.ESCAPE).perform()
    browser.hidden("#context-menu")
    return tick


def test_names_hashes_and_links_are_copied(setup):
    browser, tree = setup["browser"], setup["tree"]
    for action, expected in (("copyName", "tree"), ("copyHashV1", tree.hash), ("copyMagnet", tree.magnet[:60])):
        menu_action(browser, tree.hash, action)
        browser.until(lambda _, expected=expected: clipboard(browser).startswith(expected),
                      f"{action} copied {clipboard(browser)!r}")


def test_the_torrent_file_is_exported(setup):
    browser, tree, root = setup["browser"], setup["tree"], setup["root"]
    downloads = root / "downloads"
    downloads.mkdir()
    browser.driver.execute_cdp_cmd("Page.setDownloadBehavior", {"behavior": "allow", "downloadPath": str(downloads)})
    menu_action(browser, tree.hash, "exportTorrent")
    assert harness.wait_for(lambda: any(path.suffix == ".torrent" for path in downloads.iterdir()),
                            timeout=TIMEOUT, interval=0.2), list(downloads.iterdir())
    exported = next(path for path in downloads.iterdir() if path.suffix == ".torrent")
    assert exported.read_bytes().startswith(b"d")


def test_set_location_walks_folders_in_the_chooser(setup):
    browser, instance, tree, root = setup["browser"], setup["instance"], setup["tree"], setup["root"]
    target = root / "moved" / "here"
    target.mkdir(parents=True)
    menu_action(browser, tree.hash, "setLocation")
    browser.visible("#folder-chooser")
    # Typed path, then into a folder with the keyboard.
    field = browser.type_into("#folder-chooser-path", str(root / "moved"))
    field.send_keys(Keys.ENTER)
    browser.visible('#folder-chooser-list li[data-path$="/here"]')
    field.send_keys(Keys.ARROW_DOWN)
    browser.find("#folder-chooser-list").send_keys(Keys.ENTER)
    browser.until(lambda _: browser.find("#folder-chooser-path").get_attribute("value") == str(target),
                  "the chooser never opened the folder")
    browser.click("#folder-chooser-choose")
    browser.hidden("#folder-chooser")
    instance.wait_for_record(tree.hash, lambda r: r["save_path"] == str(target))


def test_start_right_after_stop_does_not_read_stopping(setup):
    browser, instance, tree = setup["browser"], setup["instance"], setup["tree"]
    instance.wait_for_record(tree.hash, lambda record: record["state"] in SEEDING + ("moving",))
    instance.wait_for_record(tree.hash, lambda record: record["state"] in SEEDING)
    browser.select(tree.hash)
    stopping = browser.text_of('#texts [data-text="stopping"]').strip()
    shown = browser.driver.execute_script(
        "document.getElementById('btn-stop').click(); document.getElementById('btn-start').click();"
        "return document.querySelector(arguments[0] + ' td[data-col=\"state\"]').textContent.trim();",
        browser.row_selector(tree.hash))
    assert shown != stopping
    # Nor later, while the server answers both.
    end = time.monotonic() + 3
    while time.monotonic() < end:
        assert browser.cell_text(tree.hash, "state").strip() != stopping or \
            instance.record(tree.hash)["state"] in ("stoppedUP",)
        time.sleep(0.1)
    instance.wait_for_record(tree.hash, lambda record: record["state"] in SEEDING)
