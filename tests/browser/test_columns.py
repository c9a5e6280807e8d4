"""The torrent list's columns as the user arranges them (resized, hidden,
both kept across a reload), the whole text of a cut cell on hover, and the
log's times to the second."""

import re

from selenium.webdriver.common.action_chains import ActionChains

from conftest import make_content

CATEGORY = "a category name far too long for its narrow column"


def header(browser, column):
    return browser.find(f'#torrent-header th[data-col="{column}"]')


def width(browser, column):
    return browser.driver.execute_script("return arguments[0].getBoundingClientRect().width;", header(browser, column))


def shown(browser, torrent_hash, column):
    return header(browser, column).is_displayed(), \
        browser.find(f'{browser.row_selector(torrent_hash)} td[data-col="{column}"]').is_displayed()


def reload(browser, torrent_hash):
    browser.driver.refresh()
    browser.main_page()
    browser.row(torrent_hash)


def test_columns_resized_and_hidden_are_kept_and_cut_cells_show_their_text(browser, instance, tmp_path):
    content = make_content(tmp_path, tmp_path / "data", "film", [("f.bin", 10_000)])
    assert instance.post("torrents/createCategory", category=CATEGORY).status_code == 200
    instance.add_file(content.torrent_path, savepath=str(tmp_path / "data"), skip_checking="true", stopped="true",
                      category=CATEGORY)
    browser.log_in(instance)
    browser.wait_for_cell(content.hash, "category", lambda text: text == CATEGORY)

    # Cut: the cell says the whole of it on hover.
    cell = browser.find(f'{browser.row_selector(content.hash)} td[data-col="category"]')
    ActionChains(browser.driver).move_to_element(cell).perform()
    browser.until(lambda _: cell.get_attribute("title") == CATEGORY, "the cut cell has no title")

    # Dragging the size column's right edge widens it, without sorting by it.
    before = width(browser, "size")
    grip = browser.find('#torrent-header th[data-col="size"] .col-resize')
    ActionChains(browser.driver).click_and_hold(grip).move_by_offset(40, 0).move_by_offset(50, 0) \
        .release().perform()
    widened = width(browser, "size")
    assert abs(widened - (before + 90)) <= 3, (before, widened)
    assert "sorted" not in (header(browser, "size").get_attribute("class") or "")

    # Hidden from the column menu, reached through the ⋯ button.
    assert shown(browser, content.hash, "ratio") == (True, True)
    browser.click("#btn-more")
    browser.click('#context-menu [data-menu="columns"]')
    # The name column is always shown: the keys start at the next one.
    browser.visible("#column-menu")
    assert browser.driver.execute_script("return document.activeElement.dataset.col;") == "size"
    browser.click('#column-menu button[data-col="ratio"]')
    browser.until(lambda _: shown(browser, content.hash, "ratio") == (False, False), "the column stayed")
    assert browser.find('#column-menu button[data-col="ratio"]').get_attribute("aria-checked") == "false"
    assert not browser.find('#column-menu button[data-col="name"]').is_enabled()

    reload(browser, content.hash)
    assert abs(width(browser, "size") - widened) <= 1
    assert shown(browser, content.hash, "ratio") == (False, False)

    # Back through a right click on the header.
    ActionChains(browser.driver).context_click(header(browser, "name")).perform()
    browser.click('#column-menu button[data-col="ratio"]')
    browser.until(lambda _: shown(browser, content.hash, "ratio") == (True, True), "the column stayed hidden")
    reload(browser, content.hash)
    assert shown(browser, content.hash, "ratio") == (True, True)


def test_log_times_have_seconds(browser, instance):
    browser.log_in(instance)
    browser.click("#btn-log")
    time_cell = browser.visible("#log-view .log-row td.time")
    assert re.search(r"\d:\d\d:\d\d", time_cell.text), time_cell.text


# 1366 x 768, a common laptop screen.
LAPTOP = {"width": 1366, "height": 768, "deviceScaleFactor": 1, "mobile": False}

CUT = "return [arguments[0].scrollWidth, arguments[0].clientWidth];"


def test_the_longest_states_and_speeds_fit_their_columns_at_1366_px(browser, instance, tmp_path):
    browser.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", LAPTOP)
    # A link nobody serves stays waiting for its metadata.
    waiting = "1" * 40
    assert instance.post("torrents/add", urls=f"magnet:?xt=urn:btih:{waiting}&dn=waiting",
                         savepath=str(tmp_path / "data")).status_code == 200
    browser.log_in(instance)
    browser.wait_for_cell(waiting, "state", lambda text: text == "Downloading metadata")

    def fits(element):
        scroll, client = browser.driver.execute_script(CUT, element)
        return scroll <= client, (scroll, client)

    cell = browser.find(f'{browser.row_selector(waiting)} td[data-col="state"]')
    assert fits(cell)[0], fits(cell)[1]
    # The widest speed a row shows, in the page's own format.
    widest = browser.driver.execute_script(
        "const cell = arguments[0]; const old = cell.textContent; cell.textContent = '999.9 MiB/s';"
        " const sizes = [cell.scrollWidth, cell.clientWidth]; cell.textContent = old; return sizes;",
        browser.find(f'{browser.row_selector(waiting)} td[data-col="dlspeed"]'))
    assert widest[0] <= widest[1], widest
    # Every header reads whole beside them.
    for th in browser.find_all("#torrent-header th"):
        ok, sizes = fits(th)
        assert ok, (th.get_attribute("data-col"), sizes)
