"""Torrents through the main page: adding by upload and by magnet link and
downloading them from a second instance, stopping and starting, categories
and tags with the sidebar filters, deleting with the files, and rows reused
while scrolling a long list."""

import hashlib

from selenium.webdriver.support.ui import Select

import harness
from conftest import TRANSFER_TIMEOUT, Instance, make_content, same_tree

SEEDING = ("uploading", "stalledUP")


def state_text(browser, state):
    return browser.text_of(f'#texts [data-text="state.{state}"]').strip()


def add_through_dialog(browser, savepath, file=None, urls=None):
    browser.click("#btn-add")
    browser.visible("#add-dialog")
    if file is not None:
        browser.find("#add-files").send_keys(str(file))
    if urls is not None:
        browser.type_into("#add-urls", urls)
    browser.type_into("#add-savepath", str(savepath))
    browser.click("#add-submit")
    browser.hidden("#add-dialog")


def test_upload_and_magnet_link_download_from_a_seeder_then_stop_and_start(browser, launcher, tmp_path):
    seed_dir, download_dir = tmp_path / "seed", tmp_path / "download"
    by_file = make_content(tmp_path, seed_dir, "by file", [("a.bin", 300_000), ("b.bin", 70_001)])
    by_link = make_content(tmp_path, seed_dir, "by link", [("c.bin", 200_000)])
    seeder = Instance(launcher, name="seeder")
    for content in (by_file, by_link):
        seeder.add_file(content.torrent_path, savepath=str(seed_dir), skip_checking="true")
        seeder.wait_for_record(content.hash, lambda record: record["progress"] == 1 and record["state"] in SEEDING)

    leecher = Instance(launcher, name="leecher")
    browser.log_in(leecher)
    add_through_dialog(browser, download_dir, file=by_file.torrent_path)
    browser.row(by_file.hash)
    add_through_dialog(browser, download_dir, urls=by_link.magnet)
    browser.row(by_link.hash)
    assert browser.cell_text(by_file.hash, "name") == "by file"

    # Neither has a tracker: the seeder is handed over as a peer.
    for content in (by_file, by_link):
        answer = leecher.post("torrents/addPeers", hashes=content.hash, peers=f"127.0.0.1:{seeder.peer_port}")
        assert answer.status_code == 200, answer.text
    for content in (by_file, by_link):
        browser.wait_for_cell(content.hash, "progress", lambda text: text == "100.0%", TRANSFER_TIMEOUT)
        browser.wait_for_cell(content.hash, "name", lambda text, name=content.name: text == name)
        record = leecher.wait_for_record(content.hash, lambda record: record["state"] in SEEDING)
        assert record["save_path"] == str(download_dir)
        assert same_tree(content.path, download_dir / content.name)

    seeding, completed = state_text(browser, "uploading"), state_text(browser, "stoppedUP")
    assert browser.cell_text(by_file.hash, "state").strip() == seeding
    browser.select(by_file.hash)
    browser.click("#btn-stop")
    browser.wait_for_cell(by_file.hash, "state", lambda text: text == completed)
    leecher.wait_for_record(by_file.hash, lambda record: record["state"] == "stoppedUP")
    # Only the selected one stopped.
    assert leecher.record(by_link.hash)["state"] in SEEDING

    browser.click("#btn-start")
    browser.wait_for_cell(by_file.hash, "state", lambda text: text == seeding)
    leecher.wait_for_record(by_file.hash, lambda record: record["state"] in SEEDING)


def test_category_and_tag_filters_and_deleting_with_files(browser, instance, tmp_path):
    data_dir = tmp_path / "data"
    plain = make_content(tmp_path, data_dir, "plain", [("p.bin", 50_000)])
    sorted_ = make_content(tmp_path, data_dir, "sorted", [("s.bin", 60_000), ("t.bin", 1_000)])
    for content in (plain, sorted_):
        instance.add_file(content.torrent_path, savepath=str(data_dir), skip_checking="true", stopped="true")
    browser.log_in(instance)
    browser.wait_for_shown({plain.hash, sorted_.hash})

    browser.click("#btn-new-category")
    browser.visible("#input-dialog")
    browser.type_into("#input-name", "Films")
    browser.click("#input-ok")
    browser.hidden("#input-dialog")
    browser.visible('#filter-categories li[data-category="Films"]')

    browser.context_action(sorted_.hash, "setCategory")
    browser.visible("#input-dialog")
    Select(browser.visible("#input-category")).select_by_value("Films")
    browser.click("#input-ok")
    browser.hidden("#input-dialog")
    browser.wait_for_cell(sorted_.hash, "category", lambda text: text == "Films")

    browser.context_action(sorted_.hash, "addTags")
    browser.visible("#input-dialog")
    browser.type_into("#input-tags", "keep")
    browser.click("#input-ok")
    browser.hidden("#input-dialog")
    browser.wait_for_cell(sorted_.hash, "tags", lambda text: text == "keep")
    record = instance.record(sorted_.hash)
    assert (record["category"], record["tags"]) == ("Films", "keep")
    assert (instance.record(plain.hash)["category"], instance.record(plain.hash)["tags"]) == ("", "")

    for selector, shown in (
            ('#filter-categories li[data-category="Films"]', {sorted_.hash}),
            ("#filter-categories li.none", {plain.hash}),
            ("#filter-categories li.all", {plain.hash, sorted_.hash}),
            ('#filter-tags li[data-tag="keep"]', {sorted_.hash}),
            ("#filter-tags li.none", {plain.hash}),
            ("#filter-tags li.all", {plain.hash, sorted_.hash})):
        browser.click(selector)
        browser.wait_for_shown(shown)

    assert sorted_.path.is_dir()
    browser.select(sorted_.hash)
    browser.click("#btn-delete")
    browser.visible("#delete-dialog")
    assert "sorted" in browser.text_of("#delete-dialog")
    if not browser.visible("#delete-files").is_selected():
        browser.click("#delete-files")
    assert browser.find("#delete-files").is_selected()
    browser.click("#delete-confirm")
    browser.hidden("#delete-dialog")
    browser.wait_for_shown({plain.hash})
    assert harness.wait_for(lambda: not sorted_.path.exists()), list(sorted_.path.rglob("*"))
    assert harness.wait_for(lambda: instance.record(sorted_.hash) is None)
    assert (plain.path / "p.bin").is_file()


LOADED_SCRIPTS = """return performance.getEntriesByType("resource")
    .map((entry) => new URL(entry.name).pathname.split("/").pop());"""


def test_the_torrent_list_carries_no_other_view_until_one_is_shown(browser, instance):
    """The views beside the list, and the dialogs and details tabs nobody
    opened, cost the list nothing: their scripts load and their panels are
    built when first shown."""
    browser.log_in(instance)
    browser.visible("#torrents")
    later = {"rssview.js", "rsspanel.js", "rssrules.js", "search.js", "creator.js", "adddialog.js",
             "folderchooser.js", "sharelimits.js", "trackers.js", "peers.js", "webseeds.js", "files.js"}
    assert not later & set(browser.driver.execute_script(LOADED_SCRIPTS))
    assert not browser.find_all("#view-rss *") and not browser.find_all("#view-search *")
    for tab, element, scripts in (("#tab-rss", "#rss-tree", {"rssview.js", "rsspanel.js"}),
                                  ("#tab-search", "#search-pattern", {"search.js"}),
                                  ("#tab-transfers", "#torrents", set())):
        browser.click(tab)
        browser.visible(element)
        assert scripts <= set(browser.driver.execute_script(LOADED_SCRIPTS)), scripts
    # The rules are built when first opened, the add dialog when first asked for.
    assert not browser.find_all("#rss-rules-view")
    browser.click("#btn-add")
    browser.visible("#add-dialog")
    assert "adddialog.js" in browser.driver.execute_script(LOADED_SCRIPTS)


# Scrolls the list a screen at a time to the bottom; at each stop, after the
# list has drawn, notes every drawn row whose name cell does not read its own
# torrent's name. Answers those and the hashes seen.
SCROLL_AND_READ = """
const [names] = arguments, done = arguments[arguments.length - 1];
const scroller = document.getElementById("torrents");
const wrong = [], seen = new Set();
const look = () => {
    for (const row of document.querySelectorAll("#torrent-rows tr[data-hash]")) {
        seen.add(row.dataset.hash);
        const shown = row.querySelector('td[data-col="name"]').textContent;
        if (shown !== names[row.dataset.hash])
            wrong.push([row.dataset.hash, shown]);
    }
    if (scroller.scrollTop + scroller.clientHeight < scroller.scrollHeight - 1) {
        scroller.scrollTop += scroller.clientHeight;
        requestAnimationFrame(() => requestAnimationFrame(look));
    }
    else
        done({wrong, seen: [...seen]});
};
scroller.scrollTop = 0;
requestAnimationFrame(() => requestAnimationFrame(look));
"""


def test_rows_reused_while_scrolling_show_their_own_torrents(browser, instance, tmp_path):
    """The list draws only the rows in view and gives the rows scrolled out
    to the torrents scrolled in: each must read its own torrent, and a change
    to a torrent reaches a reused row."""
    files = []
    for index in range(300):
        content = b"%d" % index * 64
        info = {"name": f"Reused.Row.{index:04d}.bin", "length": len(content), "piece length": 16384,
                "pieces": hashlib.sha1(content).digest()}
        files.append(("torrents", (f"{index}.torrent", harness.bencode({"info": info}), "application/x-bittorrent")))
    answer = instance.request("POST", "torrents/add", files=files,
                              data={"stopped": "true", "skip_checking": "true", "savepath": str(tmp_path / "data")})
    assert answer.text == "Ok.", answer.text
    assert harness.wait_for(lambda: len(instance.records()) == 300)
    names = {record["hash"]: record["name"] for record in instance.records()}

    browser.log_in(instance)
    browser.until(lambda _: len(browser.find_all("#torrent-rows tr[data-hash]")) > 0, "no rows drawn")
    answer = browser.driver.execute_async_script(SCROLL_AND_READ, names)
    assert answer["wrong"] == [], answer["wrong"][:5]
    assert set(answer["seen"]) == set(names)
    assert len(browser.find_all("#torrent-rows tr[data-hash]")) < 100

    # A row drawn now has shown other torrents before; a rename reaches it.
    last = browser.driver.execute_script(
        "const rows = document.querySelectorAll('#torrent-rows tr[data-hash]'); return rows[rows.length - 1].dataset.hash;")
    assert instance.post("torrents/rename", hash=last, name="Renamed at the bottom").status_code == 200
    browser.wait_for_cell(last, "name", lambda text: text == "Renamed at the bottom")
