"""The preferences view inside the main page: a changed preference is saved
on the server and shown again after the page is reloaded."""

from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions as EC


def open_preferences(browser):
    browser.click("#btn-preferences")
    browser.visible("#preferences-dialog")
    browser.until(EC.frame_to_be_available_and_switch_to_it((By.CSS_SELECTOR, "iframe#preferences-frame")),
                  "the preferences view never loaded")


def field(browser, key):
    """The field of a preference, brought into view: a view in sections
    shows the field's section first."""
    selector = f"#pref-{key}"
    element = browser.until(EC.presence_of_element_located((By.CSS_SELECTOR, selector)), f"no {selector}")
    if not element.is_displayed():
        section = browser.driver.execute_script(
            "return arguments[0].closest('[role=tabpanel]')?.id ?? null;", element)
        if section:
            browser.click(f'[role=tab][aria-controls="{section}"]')
    return browser.visible(selector)


def wait_for_value(browser, key, value):
    browser.until(lambda _: field(browser, key).get_attribute("value") == value,
                  f"#pref-{key} never showed {value!r}")


def test_changed_preference_is_saved_and_shown_after_a_reload(browser, instance, tmp_path):
    before = instance.get("app/preferences").json()
    save_path = str(tmp_path / "elsewhere")
    browser.log_in(instance)
    open_preferences(browser)
    # The view has its values once the server's save path is in its field.
    wait_for_value(browser, "save_path", before["save_path"])
    extension = field(browser, "incomplete_files_ext")
    assert extension.is_selected() == before["incomplete_files_ext"]

    path = field(browser, "save_path")
    path.clear()
    path.send_keys(save_path)
    field(browser, "incomplete_files_ext").click()
    browser.click("#prefs-save")
    browser.until(lambda _: (browser.text_of("#prefs-status") or "").strip() == "Saved.",
                  "the view never said it saved")
    after = instance.get("app/preferences").json()
    assert after["save_path"].rstrip("/") == save_path
    assert after["incomplete_files_ext"] is not before["incomplete_files_ext"]

    browser.driver.switch_to.default_content()
    browser.driver.refresh()
    browser.main_page()
    open_preferences(browser)
    wait_for_value(browser, "save_path", after["save_path"])
    assert field(browser, "incomplete_files_ext").is_selected() == after["incomplete_files_ext"]
    browser.driver.switch_to.default_content()
