"""The main page by keyboard: an open menu or dialog takes the keys and its
action runs on the torrents it was opened for; the side bar's filters are
reached, moved through and chosen by keys, a category's or tag's menu opens
by the menu keys and by its ⋯ button; the list shows where the focus is."""

import harness
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

from conftest import make_content

STOPPED = ("stoppedDL", "stoppedUP")


def press(browser, *keys):
    """Sends keys to whatever has the focus, as a person typing."""
    ActionChains(browser.driver).send_keys(*keys).perform()


def press_shift_f10(browser):
    ActionChains(browser.driver).key_down(Keys.SHIFT).send_keys(Keys.F10).key_up(Keys.SHIFT).perform()


def press_context_menu_key(browser):
    """The menu key of a PC keyboard, which selenium names no constant for."""
    for kind in ("rawKeyDown", "keyUp"):
        browser.driver.execute_cdp_cmd("Input.dispatchKeyEvent", {
            "type": kind, "key": "ContextMenu", "code": "ContextMenu", "windowsVirtualKeyCode": 93})


def focused(browser):
    """What has the focus: an id, a menu action, a filter item, or a tag."""
    return browser.driver.execute_script("""
        const e = document.activeElement;
        if (!e) return null;
        if (e.id) return '#' + e.id;
        if (e.dataset.action) return 'action:' + e.dataset.action;
        if (e.dataset.menu) return 'menu:' + e.dataset.menu;
        if (e.dataset.state) return 'state:' + e.dataset.state;
        if (e.dataset.category !== undefined) return 'category:' + e.dataset.category;
        if (e.dataset.tag !== undefined) return 'tag:' + e.dataset.tag;
        if (e.matches('li.all, li.none')) return e.parentElement.id + ':' + e.className.split(' ')[0];
        return e.tagName;""")


def selected_hashes(browser):
    return browser.driver.execute_script(
        "return [...document.querySelectorAll('#torrent-rows tr.selected')].map((row) => row.dataset.hash);")


def add_three(instance, tmp_path):
    """Three stopped torrents, listed in the order a, b, c."""
    contents = [make_content(tmp_path, tmp_path / "data", name, [(f"{name}.bin", 20_000)]) for name in "abc"]
    for content in contents:
        instance.add_file(content.torrent_path, savepath=str(tmp_path / "data"), skip_checking="true",
                          stopped="true")
    return contents


def test_menu_and_dialog_keys_act_on_them_alone_and_on_the_torrents_they_were_opened_for(
        browser, instance, tmp_path):
    a, b, c = add_three(instance, tmp_path)
    browser.log_in(instance)
    browser.wait_for_shown({a.hash, b.hash, c.hash})
    assert browser.driver.execute_script(
        "return [...document.querySelectorAll('#torrent-rows tr[data-hash]')].map((row) => row.dataset.hash);"
    ) == [a.hash, b.hash, c.hash]

    # Opened by a right click on b: the arrows walk the menu, not the list.
    browser.select(b.hash)
    cell = browser.find(f'{browser.row_selector(b.hash)} td[data-col="name"]')
    ActionChains(browser.driver).context_click(cell).perform()
    browser.visible("#context-menu")
    assert focused(browser) == "action:start"
    press(browser, Keys.ARROW_DOWN, Keys.ARROW_DOWN)
    assert focused(browser) == "action:forceStart"
    press(browser, Keys.ARROW_UP, Keys.ARROW_UP, Keys.ARROW_UP)
    assert focused(browser) == "menu:columns"
    press(browser, Keys.HOME, Keys.PAGE_DOWN, Keys.END, Keys.HOME)
    assert focused(browser) == "action:start"
    assert selected_hashes(browser) == [b.hash]
    press(browser, Keys.ENTER)
    browser.hidden("#context-menu")
    instance.wait_for_record(b.hash, lambda record: record["state"] not in STOPPED)
    for other in (a, c):
        assert instance.record(other.hash)["state"] in STOPPED

    # Opened by Shift+F10 on the list: Escape closes it and gives the focus
    # back; the arrows then move the list again.
    press_shift_f10(browser)
    browser.visible("#context-menu")
    press(browser, Keys.ESCAPE)
    browser.hidden("#context-menu")
    assert focused(browser) == "#torrents"
    assert selected_hashes(browser) == [b.hash]
    press(browser, Keys.ARROW_UP)
    browser.until(lambda _: selected_hashes(browser) == [a.hash], "the arrow key did not move the list")

    # Delete from the menu: the keys pressed in the menu and in the dialog
    # leave the selection alone, and only a goes.
    press_shift_f10(browser)
    browser.visible("#context-menu")
    for _ in range(30):
        if focused(browser) == "action:delete":
            break
        press(browser, Keys.ARROW_DOWN)
    press(browser, Keys.ARROW_DOWN, Keys.ARROW_UP)
    assert selected_hashes(browser) == [a.hash]
    press(browser, Keys.ENTER)
    browser.visible("#delete-dialog")
    press(browser, Keys.ARROW_DOWN, Keys.ARROW_DOWN, Keys.END)
    assert selected_hashes(browser) == [a.hash]
    assert browser.text_of("#delete-names").strip() == "a"
    browser.click("#delete-confirm")
    browser.hidden("#delete-dialog")
    assert harness.wait_for(lambda: instance.record(a.hash) is None)
    browser.wait_for_shown({b.hash, c.hash})
    assert instance.record(b.hash) is not None and instance.record(c.hash) is not None


def test_sidebar_filters_by_keyboard_and_their_menus_by_keys_and_touch(browser, instance, tmp_path):
    a, b, c = add_three(instance, tmp_path)
    assert instance.post("torrents/createCategory", category="Films").status_code == 200
    assert instance.post("torrents/setCategory", hashes=b.hash, category="Films").status_code == 200
    assert instance.post("torrents/addTags", hashes=c.hash, tags="keep").status_code == 200
    assert instance.post("torrents/start", hashes=a.hash).status_code == 200
    instance.wait_for_record(a.hash, lambda record: record["state"] not in STOPPED)
    browser.log_in(instance)
    browser.wait_for_shown({a.hash, b.hash, c.hash})
    browser.visible('#filter-categories li[data-category="Films"]')
    browser.visible('#filter-tags li[data-tag="keep"]')
    browser.select(c.hash)

    # Each list is one Tab stop, at its current item.
    for list_id in ("filter-states", "filter-categories", "filter-tags"):
        stops = browser.driver.execute_script(
            "return [...document.getElementById(arguments[0]).children].filter((li) => li.tabIndex === 0)"
            ".map((li) => li.classList.contains('current'));", list_id)
        assert stops == [True], (list_id, stops)

    # Into the state list by Tab from the toolbar's last button; the arrows
    # move in it and leave the torrent list alone; Enter chooses.
    browser.driver.execute_script("document.getElementById('btn-logout').focus();")
    press(browser, Keys.TAB)
    assert focused(browser) == "state:all"
    press(browser, Keys.ARROW_DOWN, Keys.ARROW_DOWN, Keys.ARROW_UP)
    assert focused(browser) == "state:downloading"
    press(browser, Keys.END, Keys.HOME)
    assert focused(browser) == "state:all"
    for _ in range(5):
        press(browser, Keys.ARROW_DOWN)
    assert focused(browser) == "state:stopped"
    assert selected_hashes(browser) == [c.hash]
    press(browser, Keys.ENTER)
    browser.wait_for_shown({b.hash, c.hash})
    assert "current" in browser.find('#filter-states li[data-state="stopped"]').get_attribute("class")

    # The categories: Tab passes the new-category button, then Space chooses.
    press(browser, Keys.TAB)
    assert focused(browser) == "#btn-new-category"
    press(browser, Keys.TAB)
    assert focused(browser) == "filter-categories:all"
    press(browser, Keys.ARROW_DOWN, Keys.ARROW_DOWN)
    assert focused(browser) == "category:Films"
    press(browser, Keys.SPACE)
    browser.wait_for_shown({b.hash})

    # The menu key opens the category's menu, Escape gives the focus back.
    press_context_menu_key(browser)
    browser.visible("#filter-menu")
    assert focused(browser) == "action:edit"
    press(browser, Keys.ESCAPE)
    browser.hidden("#filter-menu")
    assert focused(browser) == "category:Films"

    # So does Shift+F10; the arrows and Enter choose in it.
    press_shift_f10(browser)
    browser.visible("#filter-menu")
    assert focused(browser) == "action:edit"
    press(browser, Keys.ARROW_DOWN)
    assert focused(browser) == "action:remove"
    press(browser, Keys.ENTER)
    browser.hidden("#filter-menu")
    assert harness.wait_for(lambda: "Films" not in instance.get("torrents/categories").json())
    browser.hidden('#filter-categories li[data-category="Films"]')

    # A tag's menu by touch: its ⋯ button, which does not choose the tag.
    browser.click('#filter-tags li[data-tag="keep"] .item-menu')
    browser.visible("#filter-menu")
    assert not browser.find('#filter-menu [data-action="edit"]').is_displayed()
    assert "current" not in browser.find('#filter-tags li[data-tag="keep"]').get_attribute("class")
    browser.click('#filter-menu [data-action="remove"]')
    assert harness.wait_for(lambda: "keep" not in instance.get("torrents/tags").json())

    # Tab from the last filter list reaches the torrent list, which shows a
    # focus ring, and on the row the arrows moved to.
    browser.driver.execute_script("document.querySelector('#filter-tags li[tabindex=\"0\"]').focus();")
    press(browser, Keys.TAB)
    assert focused(browser) == "#torrents"
    press(browser, Keys.HOME)
    browser.until(lambda _: len(selected_hashes(browser)) == 1, "Home selected no row")
    outlines = browser.driver.execute_script("""
        const style = (e) => getComputedStyle(e);
        const row = document.querySelector('#torrent-rows tr.selected');
        return [style(document.getElementById('torrents')).outlineStyle, style(row).outlineStyle];""")
    assert "none" not in outlines, outlines
