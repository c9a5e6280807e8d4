"""What the main page tells the user: stop and start show at once, states
and sidebar counts read as the server has them, a failed add says why, a
lost server reads the same everywhere, and an idle page polls less."""

import shutil

import webapi
from conftest import TRANSFER_TIMEOUT, Instance, make_content

SEEDING = ("uploading", "stalledUP")
STATE_FILTERS = ("all", "downloading", "seeding", "completed", "running", "stopped", "active", "inactive",
                 "stalled", "checking", "moving", "errored")


def state_text(browser, state):
    return browser.text_of(f'#texts [data-text="{state}"]').strip()


def click_and_read_row(browser, button, torrent_hash):
    """Clicks the toolbar button and reads the row's state text and classes
    in the same task, before any answer of the server can have come."""
    return browser.driver.execute_script(
        "document.getElementById(arguments[0]).click();"
        "const row = document.querySelector(arguments[1]);"
        "return [row.querySelector('td[data-col=\"state\"]').textContent.trim(), [...row.classList]];",
        button, browser.row_selector(torrent_hash))


def test_stop_and_start_show_at_once_until_the_server_shows_the_outcome(browser, instance, tmp_path):
    data_dir = tmp_path / "data"
    content = make_content(tmp_path, data_dir, "switch", [("s.bin", 40_000)])
    instance.add_file(content.torrent_path, savepath=str(data_dir), skip_checking="true")
    instance.wait_for_record(content.hash, lambda record: record["state"] in ("uploading", "stalledUP"))
    browser.log_in(instance)
    browser.select(content.hash)
    seeding = browser.wait_for_cell(content.hash, "state", lambda text: text == state_text(browser, "state.stalledUP"))

    for button, pending, outcome in (("btn-stop", "stopping", "state.stoppedUP"),
                                     ("btn-start", "starting", "state.stalledUP")):
        shown, classes = click_and_read_row(browser, button, content.hash)
        assert (shown, "pending" in classes) == (state_text(browser, pending), True)
        browser.wait_for_cell(content.hash, "state", lambda text, outcome=outcome: text == state_text(browser, outcome))
        assert "pending" not in browser.find(browser.row_selector(content.hash)).get_attribute("class")
    assert browser.cell_text(content.hash, "state").strip() == seeding


def sidebar_counts(browser):
    return browser.driver.execute_script(
        "return Object.fromEntries([...document.querySelectorAll('#filter-states li[data-state]')]"
        ".map((item) => [item.dataset.state, Number(item.querySelector('.count').textContent)]));")


def test_states_and_sidebar_counts_read_as_the_server_has_them(browser, launcher, tmp_path):
    instance = Instance(launcher)
    data_dir, kept_dir = tmp_path / "data", tmp_path / "kept"
    # Seeding; stopped complete; stopped incomplete (its files were never
    # there); and one running and one stopped whose files go missing.
    seeding = make_content(tmp_path, kept_dir, "seeding", [("a.bin", 30_000)])
    finished = make_content(tmp_path, kept_dir, "finished", [("b.bin", 30_000)])
    unfinished = make_content(tmp_path, tmp_path / "elsewhere", "unfinished", [("c.bin", 30_000)])
    lost_running = make_content(tmp_path, data_dir, "lost running", [("d.bin", 30_000)])
    lost_stopped = make_content(tmp_path, data_dir, "lost stopped", [("e.bin", 30_000)])
    for content, options in ((seeding, {}), (finished, {"stopped": "true"}), (lost_running, {}),
                             (lost_stopped, {"stopped": "true"})):
        instance.add_file(content.torrent_path, savepath=str(content.folder), skip_checking="true", **options)
    instance.add_file(unfinished.torrent_path, savepath=str(tmp_path / "empty"), stopped="true")
    for content in (finished, lost_stopped):
        instance.wait_for_record(content.hash, lambda record: record["state"] == "stoppedUP")
    for content in (seeding, lost_running):
        instance.wait_for_record(content.hash, lambda record: record["state"] in ("uploading", "stalledUP"))
    instance.wait_for_record(unfinished.hash, lambda record: record["state"] == "stoppedDL")

    assert instance.process.stop() == 0, instance.process.stderr
    shutil.rmtree(data_dir)
    instance.start()
    # A new start prints a new temporary password for the login page.
    instance.password = webapi.PASSWORD_LINE.search(instance.process.stdout).group(1)
    for content in (lost_running, lost_stopped):
        instance.wait_for_record(content.hash, lambda record: record["state"] == "missingFiles")
    # The others check their resume data for a while after the start first.
    instance.wait_for_record(seeding.hash, lambda record: record["state"] in SEEDING)
    instance.wait_for_record(finished.hash, lambda record: record["state"] == "stoppedUP")
    instance.wait_for_record(unfinished.hash, lambda record: record["state"] == "stoppedDL")
    expected = {name: len(instance.records(filter=name)) for name in STATE_FILTERS}
    # The two with missing files differ only in being stopped, which their
    # records do not show.
    assert (expected["running"], expected["stopped"]) == (2, 3), expected

    browser.log_in(instance)
    browser.wait_for_shown({seeding.hash, finished.hash, unfinished.hash, lost_running.hash, lost_stopped.hash})
    for content, state in ((finished, "state.stoppedUP"), (unfinished, "state.stoppedDL"),
                           (lost_running, "state.missingFiles")):
        assert browser.cell_text(content.hash, "state").strip() == state_text(browser, state)
    assert state_text(browser, "state.stoppedUP") == "Stopped"

    last = None

    def counts_agree(_):
        nonlocal last
        last = sidebar_counts(browser)
        return last == expected

    try:
        browser.until(counts_agree)
    except Exception:
        raise AssertionError(f"the sidebar counts {last}, the server {expected}") from None

    # Stopping the running one with missing files moves it at once, though
    # its state stays the same.
    browser.select(lost_running.hash)
    browser.click("#btn-stop")
    expected.update(running=1, stopped=4)
    instance.wait_for_record(lost_running.hash, lambda record: record["state"] == "missingFiles")
    assert {name: len(instance.records(filter=name)) for name in STATE_FILTERS} == expected
    try:
        browser.until(counts_agree)
    except Exception:
        raise AssertionError(f"the sidebar counts {last}, the server {expected}") from None


def test_a_finished_download_shows_no_download_speed(browser, launcher, tmp_path):
    seed_dir, download_dir = tmp_path / "seed", tmp_path / "download"
    content = make_content(tmp_path, seed_dir, "fetched", [("f.bin", 24_000_000)])
    seeder = Instance(launcher, name="seeder")
    seeder.add_file(content.torrent_path, savepath=str(seed_dir), skip_checking="true")
    seeder.wait_for_record(content.hash, lambda record: record["state"] in SEEDING)
    leecher = Instance(launcher, name="leecher")
    browser.log_in(leecher)
    # A few seconds of download, so that the engine's rate average builds up.
    assert leecher.post("transfer/setDownloadLimit", limit=8_000_000).status_code == 200
    leecher.add_file(content.torrent_path, savepath=str(download_dir))
    leecher.wait_for_record(content.hash, lambda record: True)
    answer = leecher.post("torrents/addPeers", hashes=content.hash, peers=f"127.0.0.1:{seeder.peer_port}")
    assert answer.status_code == 200, answer.text

    seeding = {state_text(browser, f"state.{state}") for state in SEEDING}
    browser.wait_for_cell(content.hash, "state", lambda text: text in seeding, TRANSFER_TIMEOUT)
    # The engine's download rate still runs down, but nothing is downloaded.
    assert leecher.record(content.hash)["dlspeed"] > 0
    assert browser.cell_text(content.hash, "dlspeed").strip() == ""


def add_outcome_of(browser, urls=None, file=None):
    """Adds one source through the dialog and reads the outcome it reports."""
    browser.click("#btn-add")
    browser.visible("#add-dialog")
    if urls is not None:
        browser.type_into("#add-urls", urls)
    if file is not None:
        browser.find("#add-files").send_keys(str(file))
    browser.click("#add-submit")
    browser.until(lambda _: browser.find_all("#add-results li:not(.pending)"), "the add dialog never said anything")
    rows = browser.find_all("#add-results li")
    assert len(rows) == 1, [row.text for row in rows]
    text = browser.text_of("#add-results li .outcome")
    browser.click("#add-cancel")
    browser.hidden("#add-dialog")
    return text


def test_a_failed_add_shows_the_servers_reason(browser, instance, tmp_path):
    content = make_content(tmp_path, tmp_path / "data", "twice", [("t.bin", 20_000)])
    instance.add_file(content.torrent_path, savepath=str(tmp_path / "data"), skip_checking="true", stopped="true")
    browser.log_in(instance)
    browser.row(content.hash)

    for urls, file, reasons in (
            (content.magnet, None, ("twice",)),
            (None, content.torrent_path, ("twice",)),
            ("ftp://127.0.0.1/not-a-torrent", None,
             ("Only magnet links, info-hashes and HTTP(S) URLs are accepted",))):
        text = add_outcome_of(browser, urls=urls, file=file)
        assert all(reason in text for reason in reasons), text


def test_the_details_pane_reads_connection_lost_like_the_status_bar(browser, instance, tmp_path):
    content = make_content(tmp_path, tmp_path / "data", "watched", [("w.bin", 20_000)])
    instance.add_file(content.torrent_path, savepath=str(tmp_path / "data"), skip_checking="true", stopped="true")
    browser.log_in(instance)
    browser.select(content.hash)
    browser.visible("#details")
    lost = state_text(browser, "serverLost")

    browser.tolerate(r"ERR_CONNECTION_REFUSED|Failed to load resource")
    instance.process.stop()
    browser.until(lambda _: browser.text_of("#status-connection") == lost, "the status bar never said it")
    error = browser.until(lambda _: next((node for node in browser.find_all("#details .details-error")
                                          if node.is_displayed()), None), "the details pane showed no error")
    browser.until(lambda _: error.text.strip() == lost, f"the details pane said {error.text!r}")


# Times of the page's sync requests, in ms of the page's clock.
SYNC_STARTS = """
return performance.getEntriesByType("resource").filter((entry) => entry.name.includes("/sync/maindata"))
    .map((entry) => entry.startTime);
"""


def test_an_idle_page_polls_less_and_an_action_brings_it_back(browser, instance):
    browser.log_in(instance)
    browser.driver.execute_script("performance.setResourceTimingBufferSize(100000); performance.clearResourceTimings();")
    refresh = 200  # the test profile's refresh interval, ms

    def gaps():
        starts = browser.driver.execute_script(SYNC_STARTS)
        return [later - earlier for earlier, later in zip(starts, starts[1:])], starts

    # Nothing changes: the rounds grow further apart.
    browser.until(lambda _: any(gap > 8 * refresh for gap in gaps()[0]), "the poll never slowed down", 120)
    before, starts = gaps()
    longest = max(before)

    # Right after a round, a key press: the next round comes at the normal
    # interval, not after the slowed-down one.
    browser.until(lambda _: len(gaps()[1]) > len(starts), "no further round", 120)
    _, starts = gaps()
    pressed = browser.driver.execute_script(
        "document.body.dispatchEvent(new KeyboardEvent('keydown', {key: 'Shift', bubbles: true}));"
        "return performance.now();")
    browser.until(lambda _: len(gaps()[1]) > len(starts), "no round after the key press", 120)
    _, after = gaps()
    assert after[len(starts)] - pressed < longest, (after[len(starts)] - pressed, longest, before)
