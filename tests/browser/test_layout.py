"""The main page on small screens: a phone 390 px wide, and a laptop screen
at 200 % zoom. Buttons take a finger and say what they do, nothing runs off
the right edge, a dialog's buttons stay in view."""

import re

from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions as EC

PHONE = {"width": 390, "height": 844, "deviceScaleFactor": 1, "mobile": False}
# 1366 x 768 at 200 %: half as many CSS pixels each way.
ZOOMED = {"width": 683, "height": 384, "deviceScaleFactor": 2, "mobile": False}

TOOLBAR_NAMES = {
    "btn-sidebar": "Filters", "btn-add": "Add torrent", "btn-start": "Start", "btn-stop": "Stop",
    "btn-delete": "Delete", "btn-more": "More actions", "btn-alt-speed": "Alternative speed limits",
    "btn-log": "Log", "btn-preferences": "Preferences", "btn-logout": "Log out",
}

BOX = "const r = arguments[0].getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom];"


def emulate(browser, metrics):
    browser.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", metrics)


def box(browser, element):
    return browser.driver.execute_script(BOX, element)


def viewport(browser):
    return browser.driver.execute_script("return [window.innerWidth, window.innerHeight];")


def no_sideways_overflow(browser):
    return browser.driver.execute_script(
        "return document.documentElement.scrollWidth <= window.innerWidth"
        " && document.body.scrollWidth <= window.innerWidth;")


def test_phone_toolbar_names_and_touch_targets_and_preferences_tabs_in_view(browser, instance):
    emulate(browser, PHONE)
    browser.log_in(instance)
    width, _ = viewport(browser)
    assert width == 390

    for button in browser.find_all("#toolbar button"):
        if not button.is_displayed():
            continue
        name = button.accessible_name
        assert re.search(r"[A-Za-z]{3}", name), (button.get_attribute("id"), name)
        left, top, right, bottom = box(browser, button)
        assert min(right - left, bottom - top) >= 44, (button.get_attribute("id"), right - left, bottom - top)
        assert 0 <= left and right <= width, (button.get_attribute("id"), left, right)
    assert {key: browser.find(f"#{key}").accessible_name for key in TOOLBAR_NAMES} == TOOLBAR_NAMES
    assert no_sideways_overflow(browser)

    browser.click("#btn-preferences")
    frame = browser.visible("#preferences-frame")
    left, _, right, _ = box(browser, frame)
    assert 0 <= left and right <= width
    browser.until(EC.frame_to_be_available_and_switch_to_it((By.CSS_SELECTOR, "iframe#preferences-frame")),
                  "the preferences view never loaded")
    browser.visible("[role=tab]")
    frame_width, _ = viewport(browser)
    tabs = browser.find_all("[role=tab]")
    assert len(tabs) >= 5
    for tab in tabs:
        tab_left, _, tab_right, _ = box(browser, tab)
        assert 0 <= tab_left and tab_right <= frame_width, (tab.text, tab_left, tab_right, frame_width)
    assert no_sideways_overflow(browser)
    browser.driver.switch_to.default_content()


def test_dialog_buttons_stay_in_view_at_twice_the_zoom(browser, instance):
    emulate(browser, ZOOMED)
    browser.log_in(instance)
    _, height = viewport(browser)
    for openers, dialog, buttons in (
            (["#btn-add"], "#add-dialog", ("#add-cancel", "#add-submit")),
            # The filters lie beside the page at this width.
            (["#btn-sidebar", "#btn-new-category"], "#input-dialog", ("#input-cancel", "#input-ok"))):
        for opener in openers:
            browser.click(opener)
        browser.visible(dialog)
        for selector in buttons:
            button = browser.find(selector)
            left, top, right, bottom = box(browser, button)
            assert 0 <= top and bottom <= height, (selector, top, bottom, height)
            # In view and on top: nothing of the dialog covers it.
            hit = browser.driver.execute_script(
                "return document.elementFromPoint(arguments[0], arguments[1])?.closest('button') === arguments[2];",
                (left + right) / 2, (top + bottom) / 2, button)
            assert hit, selector
        browser.click(buttons[0])
        browser.hidden(dialog)
