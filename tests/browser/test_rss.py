"""The RSS view in a real browser against the real program, with a feed
server of the test's own on 127.0.0.1: subscribing, reading, marking read,
a download rule whose preview follows the editing and which then takes a
new article, and feed content from strangers that stays inert."""

import secrets

import pytest
from selenium.common.exceptions import NoAlertPresentException
from selenium.webdriver.common.keys import Keys

import harness
from conftest import Instance
from feedserver import FeedServer, rss_document

RSS_SETTINGS = {"RSS/Session/EnableProcessing": "true", "RSS/Session/FetchDelay": "0"}


@pytest.fixture
def feeds():
    with FeedServer(content_type="application/rss+xml") as server:
        yield server


@pytest.fixture
def rss_instance(launcher):
    return Instance(launcher, settings=RSS_SETTINGS)


def magnet():
    return "magnet:?xt=urn:btih:" + secrets.token_hex(20)


def document(items, title="Shows"):
    """items: dicts with guid, title, link, description (raw text put in
    CDATA), oldest first; each gets an hour of its own, a link of its own
    unless given one, and an empty description unless given one."""
    return rss_document([{"link": "https://example.invalid/" + item["guid"], "description": "", **item}
                         for item in items], title)


def feed_json(instance, name):
    return instance.get("rss/items", withData="true").json().get(name, {})


def wait_for_articles(instance, name, count):
    assert harness.wait_for(lambda: len(feed_json(instance, name).get("articles", [])) == count
                            and not feed_json(instance, name).get("isLoading"), timeout=harness.HANG)
    return {article["id"]: article for article in feed_json(instance, name)["articles"]}


def tree_item(browser, path):
    escaped = path.replace("\\", "\\\\").replace('"', '\\"')
    return f'#rss-tree [data-path="{escaped}"]'


def open_rss(browser, instance):
    browser.log_in(instance)
    browser.click("#tab-rss")
    browser.visible("#rss-tree")


def subscribe(browser, url, name):
    browser.click("#rss-add-feed")
    browser.type_into("#input-url", url)
    browser.type_into("#input-name", name)
    browser.click("#input-ok")
    browser.hidden("#input-dialog")
    browser.visible(tree_item(browser, name))


def unread_count(browser, path):
    return (browser.text_of(f"{tree_item(browser, path)} .count") or "").strip()


def article_titles(browser):
    return browser.driver.execute_script(
        "return [...document.querySelectorAll('#rss-articles .article-row')]"
        ".sort((a, b) => a.getAttribute('aria-posinset') - b.getAttribute('aria-posinset'))"
        ".map((row) => row.querySelector('.title').textContent);")


def test_subscribe_read_mark_read_and_manage_feeds(browser, rss_instance, feeds):
    items = [{"guid": f"g{n}", "title": f"Episode {n}", "description": f"<p>Notes of <b>episode {n}</b></p>",
              "torrent": magnet()} for n in range(1, 4)]
    feeds.routes["/shows.xml"] = document(items)
    hostile_feed(rss_instance, feeds)
    assert rss_instance.post("rss/addFeed", url=feeds.url("/gone.xml"), path="Gone").status_code == 200
    open_rss(browser, rss_instance)
    assert browser.driver.current_url.endswith("#rss")

    subscribe(browser, feeds.url("/shows.xml"), "Shows")
    browser.until(lambda _: unread_count(browser, "Shows") == "3", "the feed never showed 3 unread")
    browser.click(tree_item(browser, "Shows"))
    browser.until(lambda _: article_titles(browser) == ["Episode 3", "Episode 2", "Episode 1"],
                  "the articles never showed newest first")

    # Opening an article shows it and marks it read, here and on the server.
    browser.click('#rss-articles .article-row[aria-posinset="2"]')
    browser.until(lambda _: (browser.text_of(".article-title") or "") == "Episode 2", "the article never opened")
    assert browser.find("#rss-article-body .description b").text == "episode 2"
    browser.until(lambda _: unread_count(browser, "Shows") == "2", "reading did not lower the count")
    assert harness.wait_for(lambda: wait_for_articles(rss_instance, "Shows", 3)["g2"].get("isRead") is True)

    # The arrow keys move through the list and open what they reach.
    browser.find("#rss-articles").send_keys(Keys.ARROW_DOWN)
    browser.until(lambda _: (browser.text_of(".article-title") or "") == "Episode 1", "the arrow did not move")

    # Download opens the add dialog with the article's torrent link.
    browser.click("#rss-download")
    browser.visible("#add-dialog")
    assert browser.find("#add-urls").get_attribute("value") == items[0]["torrent"]
    browser.find("#add-urls").send_keys(Keys.ESCAPE)
    browser.hidden("#add-dialog")

    # The filter keeps the matching titles.
    browser.type_into("#rss-filter", "episode 3")
    browser.until(lambda _: article_titles(browser) == ["Episode 3"], "the filter did not apply")

    # The feed as a whole.
    browser.click('#rss-item-actions [data-item-action="markRead"]')
    browser.until(lambda _: unread_count(browser, "Shows") == "", "mark as read left unread articles")
    assert harness.wait_for(lambda: all(article.get("isRead") for article in
                                        wait_for_articles(rss_instance, "Shows", 3).values()))

    # The view and the feed live in the fragment: a reload comes back to them,
    # the back button goes to where the user came from.
    browser.until(lambda _: "#rss/feed/Shows" in browser.driver.current_url, "the feed is not in the fragment")
    browser.driver.refresh()
    browser.until(lambda _: browser.find("#view-rss").is_displayed()
                  and browser.find(tree_item(browser, "Shows")).get_attribute("aria-selected") == "true",
                  "the reload lost the view")
    browser.driver.back()
    browser.until(lambda _: browser.find("#layout").is_displayed(), "back did not return to the transfers")
    browser.driver.forward()
    browser.visible("#rss-tree")

    assert_hostile_content_inert(browser, feeds)

    # A feed that fails says why, in the server's words.
    browser.until(lambda _: "error" in (browser.find(tree_item(browser, "Gone")).get_attribute("class") or ""),
                  "the failed feed never showed its error")
    browser.click(tree_item(browser, "Gone"))
    browser.until(lambda _: f"Failed to download RSS feed at '{feeds.url('/gone.xml')}'"
                  in (browser.text_of("#rss-feed-state") or ""), "the reason never showed")

    # Folders: new, move a feed in, rename it, remove the feed after a question.
    browser.click("#rss-new-folder")
    browser.type_into("#input-name", "Kept")
    browser.click("#input-folder")
    browser.find('#input-folder option[value=""]').click()
    browser.click("#input-ok")
    browser.visible(tree_item(browser, "Kept"))
    browser.click(tree_item(browser, "Shows"))
    browser.click('#rss-item-actions [data-item-action="move"]')
    browser.find('#input-folder option[value="Kept"]').click()
    browser.click("#input-ok")
    browser.visible(tree_item(browser, "Kept\\Shows"))
    browser.click('#rss-item-actions [data-item-action="rename"]')
    browser.type_into("#input-name", "Series")
    browser.click("#input-ok")
    browser.visible(tree_item(browser, "Kept\\Series"))
    assert set(rss_instance.get("rss/items").json()["Kept"]) == {"Series"}
    browser.click('#rss-item-actions [data-item-action="remove"]')
    browser.visible("#input-dialog")
    assert "Kept\\Series" in browser.text_of("#input-title")
    browser.click("#input-cancel")
    browser.hidden("#input-dialog")
    assert "Series" in rss_instance.get("rss/items").json()["Kept"]
    browser.click('#rss-item-actions [data-item-action="remove"]')
    browser.click("#input-ok")
    browser.until(lambda _: not browser.find_all(tree_item(browser, "Kept\\Series")), "the feed stayed")
    assert rss_instance.get("rss/items").json()["Kept"] == {}

    # A server that goes away shows in every view.
    browser.tolerate(r"ERR_CONNECTION_REFUSED|Failed to load resource")
    rss_instance.process.stop()
    banner = browser.visible("#connection-banner")
    assert banner.text == "Connection to the server lost; retrying…"


def test_rule_preview_follows_editing_and_the_rule_takes_a_new_article_also_on_a_phone(browser, rss_instance, feeds):
    items = [{"guid": "a1", "title": "Nature S01E01 720p", "torrent": magnet()},
             {"guid": "a2", "title": "Nature S01E02 1080p", "torrent": magnet()},
             {"guid": "b1", "title": "Cooking S03E07", "torrent": magnet()}]
    feeds.routes["/tv.xml"] = document(items, "TV")
    assert rss_instance.post("rss/addFeed", url=feeds.url("/tv.xml"), path="TV").status_code == 200
    wait_for_articles(rss_instance, "TV", 3)
    # Every article there is already read: only what comes later downloads.
    assert rss_instance.post("rss/markAsRead", itemPath="TV").status_code == 200

    open_rss(browser, rss_instance)
    browser.click("#rss-open-rules")
    browser.until(lambda _: browser.driver.current_url.endswith("#rss/rules"), "the rules are not in the fragment")
    browser.click("#rule-add")
    browser.type_into("#input-name", "Nature")
    browser.click("#input-ok")
    browser.visible('#rules-list li[data-rule="Nature"]')
    browser.type_into("#rule-must", "Nature")
    browser.click('#rule-feeds input[type=checkbox]')

    def matches():
        return [node.text for node in browser.find_all("#rule-matches li")]

    browser.until(lambda _: matches() == ["Nature S01E02 1080p", "Nature S01E01 720p"], "the preview never came")
    browser.type_into("#rule-mustnot", "720p")
    browser.until(lambda _: matches() == ["Nature S01E02 1080p"], "the preview did not follow the edit")
    # Nothing saved yet: the stored rule still has no expression.
    assert rss_instance.get("rss/rules").json()["Nature"]["mustContain"] == ""

    browser.type_into("#rule-savepath", "/tmp/nature")
    browser.click("#rule-save")
    browser.until(lambda _: rss_instance.get("rss/rules").json().get("Nature", {}).get("mustNotContain") == "720p",
                  "the rule was never saved")
    # The preview's stand-in goes with the save.
    assert harness.wait_for(lambda: list(rss_instance.get("rss/rules").json()) == ["Nature"]), \
        list(rss_instance.get("rss/rules").json())
    stored = rss_instance.get("rss/rules").json()
    rule = stored["Nature"]
    assert rule["affectedFeeds"] == [feeds.url("/tv.xml")]
    assert rule["torrentParams"]["save_path"] == "/tmp/nature" and rule["torrentParams"]["use_auto_tmm"] is False

    # Auto-downloading from the settings dialog.
    browser.click("#rules-settings-open")
    browser.visible("#rules-settings")
    if not browser.find("#rss-set-auto").is_selected():
        browser.click("#rss-set-auto")
    browser.click("#rss-set-save")
    browser.hidden("#rules-settings")
    assert rss_instance.get("app/preferences").json()["rss_auto_downloading_enabled"] is True

    # A new episode appears; a refresh from the view brings it in and the rule takes it.
    fresh = magnet()
    feeds.routes["/tv.xml"] = document(items + [{"guid": "a3", "title": "Nature S01E03 1080p", "torrent": fresh}], "TV")
    browser.click("#rules-back")
    browser.click(tree_item(browser, "TV"))
    browser.click('#rss-item-actions [data-item-action="refresh"]')
    info_hash = fresh.rsplit(":", 1)[1]
    assert harness.wait_for(lambda: rss_instance.records(hashes=info_hash), timeout=harness.HANG)
    assert rss_instance.records(hashes=info_hash)[0]["save_path"].rstrip("/") == "/tmp/nature"
    # None of the old, read articles was taken.
    assert len(rss_instance.records()) == 1

    assert_phone_layout_and_keyboard_paths(browser, rss_instance)


HOSTILE_TITLE = '<img src=x onerror="alert(1)">Title'


def hostile_feed(rss_instance, feeds):
    """Subscribes to a feed whose article is made to attack the page."""
    tracker = feeds.url("/tracker.png")
    description = (
        "<p>Hello <b>bold</b> <a href=\"javascript:alert(2)\">js link</a>"
        " <a href=\" JaVaScRiPt:alert(3)\">spaced</a> <a href=\"data:text/html,<script>alert(4)</script>\">data</a>"
        " <a href=\"https://example.invalid/page\" onclick=\"alert(5)\">fine link</a></p>"
        f"<img src=\"{tracker}\" alt=\"pixel\" onerror=\"alert(6)\">"
        "<script>alert(7)</script><iframe src=\"javascript:alert(8)\"></iframe>"
        "<svg onload=\"alert(9)\"><circle r=\"5\"/></svg><style>body { display: none }</style>"
        "<form action=\"https://example.invalid/\"><input name=\"q\"><button>go</button></form>"
        "<div style=\"position:fixed;inset:0\" onmouseover=\"alert(10)\">cover</div>"
        "<math><mi xlink:href=\"javascript:alert(11)\">x</mi></math>"
        "<object data=\"https://example.invalid/x.swf\"></object>"
        "<table><tr><td colspan=\"2\" onclick=\"alert(12)\">cell</td></tr></table>")
    feeds.routes["/bad.xml"] = document([{"guid": "h1", "title": HOSTILE_TITLE, "description": description,
                                          "link": "javascript:alert(13)", "torrent": "javascript:alert(14)"}])
    assert rss_instance.post("rss/addFeed", url=feeds.url("/bad.xml"), path="Bad").status_code == 200
    wait_for_articles(rss_instance, "Bad", 1)


def assert_hostile_content_inert(browser, feeds):
    tracker = feeds.url("/tracker.png")
    browser.click(tree_item(browser, "Bad"))
    browser.until(lambda _: article_titles(browser) == [HOSTILE_TITLE], "the title was not shown as text")
    browser.click('#rss-articles .article-row[aria-posinset="1"]')
    browser.until(lambda _: browser.text_of(".article-title") == HOSTILE_TITLE, "the article never opened")
    body = browser.find("#rss-article-body")
    assert "fine link" in body.text and "cell" in body.text

    report = browser.driver.execute_script("""
        const root = document.getElementById("rss-feeds-view");
        const all = [...root.querySelectorAll("#rss-tree *, #rss-articles *, #rss-article-body *")];
        return {
            forbidden: all.filter((e) => ["SCRIPT", "IFRAME", "IMG", "SVG", "STYLE", "FORM", "INPUT", "OBJECT", "MATH"]
                .includes(e.tagName.toUpperCase())).map((e) => e.outerHTML),
            handlers: all.flatMap((e) => [...e.attributes].filter((a) => a.name.startsWith("on"))
                .map((a) => e.tagName + " " + a.name)),
            styled: [...root.querySelectorAll("#rss-article-body [style]")].map((e) => e.outerHTML),
            hrefs: [...root.querySelectorAll("#rss-article-body a")].map((a) => a.getAttribute("href")),
        };""")
    assert report["forbidden"] == [], report["forbidden"]
    assert report["handlers"] == [], report["handlers"]
    assert report["styled"] == [], report["styled"]
    # Only real web links stay links; the picture became a link to click.
    assert sorted(report["hrefs"]) == sorted(["https://example.invalid/page", tracker]), report["hrefs"]
    # Neither the article's javascript: link nor its torrent link becomes a link.
    assert not browser.find_all('#rss-article-body a[href^="javascript"]')

    # Nothing ran, and nothing was fetched from the feed's side.
    try:
        alert = browser.driver.switch_to.alert
    except NoAlertPresentException:
        alert = None
    assert alert is None, alert.text
    assert "/tracker.png" not in feeds.asked
    assert browser.driver.execute_script("return document.body.style.display") == ""


PHONE = {"width": 390, "height": 844, "deviceScaleFactor": 1, "mobile": False}


def small_targets(browser, root):
    """Shown buttons and fields under root that a finger cannot hit or that
    run off the screen's edge."""
    return browser.driver.execute_script("""
        const width = window.innerWidth;
        return [...document.querySelectorAll(arguments[0] + " button, " + arguments[0] + " input, "
                + arguments[0] + " select, " + arguments[0] + " [role=treeitem], " + arguments[0] + " [role=option]")]
            .filter((e) => e.getClientRects().length && e.type !== "checkbox")
            .map((e) => [e.id || e.dataset.itemAction || e.textContent.trim().slice(0, 20), e.getBoundingClientRect()])
            .filter(([, r]) => r.width > 0 && (Math.min(r.width, r.height) < 44 || r.left < 0 || r.right > width))
            .map(([name, r]) => [name, Math.round(r.width), Math.round(r.height), Math.round(r.left)]);""", root)


def assert_phone_layout_and_keyboard_paths(browser, rss_instance):
    """On a phone, from the Transfers view, with the feed "TV" of four articles."""
    browser.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", PHONE)
    browser.driver.get(rss_instance.base + "/")
    browser.driver.refresh()
    browser.main_page()

    # The tab strip: the arrows move between the views.
    browser.find("#tab-transfers").click()
    browser.find("#tab-transfers").send_keys(Keys.ARROW_RIGHT)
    browser.until(lambda _: browser.driver.current_url.endswith("#rss"), "the arrow did not open the RSS view")
    assert browser.driver.execute_script("return document.activeElement.id") == "tab-rss"
    browser.visible(tree_item(browser, "TV"))
    assert small_targets(browser, "#rss-side") == []
    assert browser.driver.execute_script("return document.documentElement.scrollWidth <= window.innerWidth")

    # The tree: one Tab stop; the arrows choose, Enter opens the articles.
    browser.driver.execute_script("document.querySelector(arguments[0]).focus();", tree_item(browser, ""))
    browser.driver.switch_to.active_element.send_keys(Keys.ARROW_DOWN)
    browser.until(lambda _: browser.driver.execute_script("return document.activeElement.dataset.path") == "TV",
                  "the arrow did not move in the tree")
    browser.driver.switch_to.active_element.send_keys(Keys.ENTER)
    browser.until(lambda _: browser.find("#rss-articles").is_displayed(), "Enter did not open the articles")
    assert not browser.find("#rss-side").is_displayed()
    assert browser.driver.execute_script("return document.activeElement.id") == "rss-articles"
    browser.driver.switch_to.active_element.send_keys(Keys.ARROW_DOWN)
    browser.until(lambda _: browser.find("#rss-article").is_displayed(), "the arrow opened no article")
    assert browser.text_of(".article-title") == "Nature S01E03 1080p"
    assert small_targets(browser, "#rss-article") == []
    browser.click('#rss-article [data-pane-back="articles"]')
    browser.visible("#rss-articles")
    assert small_targets(browser, "#rss-list") == []
    browser.click('#rss-list [data-pane-back="tree"]')

    # A dialog: Escape closes it without a change, Enter in a field submits it.
    browser.click("#rss-new-folder")
    browser.visible("#input-dialog")
    browser.driver.switch_to.active_element.send_keys(Keys.ESCAPE)
    browser.hidden("#input-dialog")
    browser.click("#rss-new-folder")
    browser.type_into("#input-name", "Later")
    browser.driver.switch_to.active_element.send_keys(Keys.ENTER)
    browser.visible(tree_item(browser, "Later"))
    assert "Later" in rss_instance.get("rss/items").json()

    # The rules fit the phone too; Enter in a field saves.
    browser.click("#rss-open-rules")
    browser.click("#rule-add")
    browser.type_into("#input-name", "Any")
    browser.driver.switch_to.active_element.send_keys(Keys.ENTER)
    browser.visible('#rules-list li[data-rule="Any"]')
    assert small_targets(browser, "#rss-rules-view") == []
    assert browser.driver.execute_script("return document.documentElement.scrollWidth <= window.innerWidth")
    browser.type_into("#rule-must", "Cooking").send_keys(Keys.ENTER)
    assert harness.wait_for(lambda: rss_instance.get("rss/rules").json().get("Any", {}).get("mustContain") == "Cooking")
