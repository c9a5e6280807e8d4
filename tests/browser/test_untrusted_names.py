"""Names come from strangers (torrent files, their folders, other people's
categories and tags): the interface shows markup in them as text and runs
nothing of it."""

from selenium.common.exceptions import NoAlertPresentException

from conftest import make_content

NAME = "<img src=x onerror=alert(1)>"
FOLDER = "<svg onload=alert(2)>"
FILE = "<b onclick=alert(3)>.bin"
CATEGORY = "<em>films"
TAG = "<u>mark"
MARKUP = "img, svg, b, em, u"


def assert_nothing_ran(browser):
    try:
        alert = browser.driver.switch_to.alert
    except NoAlertPresentException:
        alert = None
    assert alert is None, alert.text
    fetched = browser.driver.execute_script(
        "return performance.getEntriesByType('resource').map((entry) => entry.name);")
    assert not [url for url in fetched if url.split("?")[0].endswith("/x")], fetched


def markup_inside(browser, selector):
    return browser.driver.execute_script(
        "return [...document.querySelector(arguments[0]).querySelectorAll(arguments[1])].map((e) => e.outerHTML);",
        selector, MARKUP)


def test_markup_in_names_is_shown_as_text(browser, instance, tmp_path):
    save_path = tmp_path / FOLDER
    content = make_content(tmp_path, save_path, NAME, [(FILE, 40_000), ("plain.bin", 1_000)])
    assert instance.post("torrents/createCategory", category=CATEGORY).status_code == 200
    instance.add_file(content.torrent_path, savepath=str(save_path), skip_checking="true", stopped="true",
                      category=CATEGORY, tags=TAG)
    instance.wait_for_record(content.hash, lambda record: record["name"] == NAME)

    browser.log_in(instance)
    browser.row(content.hash)
    browser.wait_for_cell(content.hash, "name", lambda text: text == NAME)
    assert browser.cell_text(content.hash, "category") == CATEGORY
    assert browser.cell_text(content.hash, "tags") == TAG
    assert markup_inside(browser, "#torrent-rows") == []
    browser.visible(f'#filter-categories li[data-category="{CATEGORY}"]')
    browser.visible(f'#filter-tags li[data-tag="{TAG}"]')
    assert markup_inside(browser, "#sidebar") == []

    browser.select(content.hash)
    browser.click("#details button[data-tab=general]")
    browser.until(lambda _: str(save_path) in (browser.text_of("#details-general") or ""),
                  "the general tab never showed the save path")
    browser.click("#details button[data-tab=files]")
    browser.until(lambda _: FILE in (browser.text_of("#details-files") or ""),
                  "the files tab never showed the file")
    assert markup_inside(browser, "#details") == []

    browser.click("#btn-delete")
    browser.visible("#delete-dialog")
    assert NAME in browser.text_of("#delete-dialog")
    assert markup_inside(browser, "#delete-dialog") == []
    browser.click("#delete-cancel")
    browser.hidden("#delete-dialog")

    assert_nothing_ran(browser)
    assert instance.record(content.hash) is not None
