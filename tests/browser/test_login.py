"""Logging in and out through the pages: a refused password stays on the
login page with its message, the right one opens the main page, and logging
out ends the session on the server too."""

import requests

import harness


def test_login_refusal_login_and_logout(browser, instance):
    browser.open(instance)
    browser.visible("#loginform")
    assert browser.find_all("#torrent-rows") == []

    browser.type_into("#username", instance.username)
    browser.type_into("#password", instance.password + "x")
    browser.find("#loginform button[type=submit]").click()
    refusal = browser.text_of("#error-credentials")
    assert refusal
    browser.until(lambda _: browser.text_of("#error") == refusal, "no refusal was shown")
    assert browser.driver.get_cookie("SID") is None

    browser.type_into("#password", instance.password)
    browser.find("#loginform button[type=submit]").click()
    browser.main_page()
    sid = browser.driver.get_cookie("SID")["value"]
    api = f"{instance.base}/api/v2/torrents/info"
    assert requests.get(api, cookies={"SID": sid}, timeout=harness.HANG).status_code == 200

    browser.click("#btn-logout")
    browser.visible("#loginform")
    browser.until(lambda _: not browser.find_all("#torrent-rows"), "the main page stayed")
    assert requests.get(api, cookies={"SID": sid}, timeout=harness.HANG).status_code == 403
    # The login page comes back on a fresh load as well.
    browser.driver.refresh()
    browser.visible("#loginform")
