"""The "rss" scope of the web API against a running program: feeds served by
a local HTTP server, the feed tree with its session's refusals, read marks,
refreshing, and the automatic download rules with their preview; the tree,
the rules and the read marks survive a restart."""

import json
import time

import pytest
import requests

import harness
import webapi
from feedserver import FeedServer, rss_document

POST_ONLY = ["addFolder", "addFeed", "setFeedURL", "removeItem", "moveItem",
             "markAsRead", "refreshItem", "setRule", "renameRule", "removeRule"]


def feed_document(items, title="Shows"):
    """items: (guid, title), oldest first, each with a torrent to download."""
    return rss_document([{"guid": guid, "title": name, "torrent": f"http://127.0.0.1:9/{guid}.torrent"}
                         for guid, name in items], title)


@pytest.fixture
def site():
    with FeedServer() as site:
        yield site


@pytest.fixture
def api(launcher):
    api = webapi.WebAPI(launcher, settings={"RSS/Session/EnableProcessing": "true", "RSS/Session/FetchDelay": "0"})
    yield api
    api.process.stop()


def items(api, with_data=True):
    response = api.get("rss/items", withData="true" if with_data else "false")
    assert response.status_code == 200
    return response.json()


def wait_articles(api, path, count):
    def feed():
        node = items(api)
        for part in path.split("\\"):
            node = node[part]
        return node
    assert harness.wait_for(lambda: len(feed().get("articles", [])) == count and not feed()["isLoading"])
    return {article["id"]: article for article in feed()["articles"]}


def test_tree_actions_refuse_with_the_session_messages(api, site):
    url = site.url("/shows.xml")
    site.routes["/shows.xml"] = feed_document([])
    assert api.post("rss/addFolder", path="Folder").status_code == 200
    assert api.post("rss/addFolder", path="Folder\\Sub").status_code == 200
    assert api.post("rss/addFeed", url=url, path="Folder\\Feed").status_code == 200

    refusals = [
        ("addFolder", {"path": ""}, "Incorrect RSS Item path: ."),
        ("addFolder", {"path": "Folder"}, "RSS item with given path already exists: Folder."),
        ("addFolder", {"path": "Nowhere\\New"}, "Parent folder doesn't exist: Nowhere."),
        ("addFeed", {"url": url, "path": "\\bad"}, f"RSS feed with given URL already exists: {url}."),
        ("setFeedURL", {"path": "Folder", "url": site.url("/x")}, "Feed doesn't exist: Folder."),
        ("setFeedURL", {"path": "Folder\\Feed", "url": url + "?"}, None),
        ("removeItem", {"path": "Missing"}, "Item doesn't exist: Missing."),
        ("removeItem", {"path": ""}, "Cannot delete root folder."),
        ("moveItem", {"itemPath": "", "destPath": "X"}, "Cannot move root folder."),
        ("moveItem", {"itemPath": "Missing", "destPath": "X"}, "Item doesn't exist: Missing."),
        ("moveItem", {"itemPath": "Folder", "destPath": "Folder\\Sub\\Folder"}, "Couldn't move folder into itself."),
    ]
    for action, data, text in refusals:
        response = api.post(f"rss/{action}", **data)
        if text is None:
            assert response.status_code == 200, (action, data, response.text)
        else:
            assert (response.status_code, response.text) == (409, text), (action, data)

    assert api.post("rss/addFeed", url=url).status_code == 400
    assert api.post("rss/markAsRead").status_code == 400
    assert api.post("rss/setRule", ruleName="r").status_code == 400
    assert api.get("rss/matchingArticles").status_code == 400
    for action in POST_ONLY:
        assert api.get(f"rss/{action}").status_code == 405, action
    assert api.get("rss/noSuchAction").status_code == 404

    # An empty path puts the feed at the top, named by its URL (a feed without
    # a title of its own keeps that name).
    other = site.url("/other.xml")
    site.routes["/other.xml"] = feed_document([], title="")
    assert api.post("rss/addFeed", url=other, path="").status_code == 200
    tree = items(api, with_data=False)
    assert set(tree) == {"Folder", other}
    assert set(tree["Folder"]["Feed"]) == {"uid", "url"}
    assert set(api.get("rss/items", withData="yes").json()["Folder"]["Feed"]) == {"uid", "url"}
    assert "articles" in api.get("rss/items", withData="TRUE").json()["Folder"]["Feed"]

    assert api.post("rss/moveItem", itemPath="Folder\\Feed", destPath="Renamed").status_code == 200
    assert api.post("rss/removeItem", path="Folder").status_code == 200
    assert set(items(api, with_data=False)) == {"Renamed", other}


def test_articles_read_marks_refresh_and_rules_survive_a_restart(api, site):
    site.routes["/a.xml"] = feed_document([("a1", "Show S01E01"), ("a2", "Show S01E02"), ("a3", "Other S01E01")])
    site.routes["/b.xml"] = feed_document([("b1", "Show S02E01")])
    url_a, url_b = site.url("/a.xml"), site.url("/b.xml")
    assert api.post("rss/addFolder", path="Group").status_code == 200
    assert api.post("rss/addFeed", url=url_a, path="Group\\A").status_code == 200
    assert api.post("rss/addFeed", url=url_b, path="B").status_code == 200
    assert api.get("rss/items").json() != {}

    articles = wait_articles(api, "Group\\A", 3)
    assert "isRead" not in articles["a1"]
    assert articles["a1"]["title"] == "Show S01E01"
    assert articles["a1"]["date"] == "01 Jan 2024 00:00:00 +0000"

    # One article, then an article id given for a folder (no effect), then the folder.
    assert api.post("rss/markAsRead", itemPath="Group\\A", articleId="a1").status_code == 200
    assert api.post("rss/markAsRead", itemPath="Group", articleId="a2").status_code == 200
    assert api.post("rss/markAsRead", itemPath="Missing").status_code == 200
    articles = wait_articles(api, "Group\\A", 3)
    assert articles["a1"].get("isRead") is True
    assert "isRead" not in articles["a2"]
    assert api.post("rss/markAsRead", itemPath="Group").status_code == 200
    assert all(article.get("isRead") for article in wait_articles(api, "Group\\A", 3).values())
    assert "isRead" not in wait_articles(api, "B", 1)["b1"]

    site.routes["/b.xml"] = feed_document([("b1", "Show S02E01"), ("b2", "Show S02E02")])
    assert api.post("rss/refreshItem", itemPath="B").status_code == 200
    assert api.post("rss/refreshItem", itemPath="Missing").status_code == 200
    wait_articles(api, "B", 2)

    rule = {"enabled": False, "mustContain": "show", "affectedFeeds": [url_a, url_b], "priority": 2,
            "torrentParams": {"category": "tv", "save_path": "/srv/tv"}}
    assert api.post("rss/setRule", ruleName="Shows", ruleDef=json.dumps(rule)).status_code == 200
    assert api.post("rss/setRule", ruleName="Junk", ruleDef="not json").status_code == 200
    rules = api.get("rss/rules").json()
    assert set(rules) == {"Shows", "Junk"}
    assert rules["Shows"]["assignedCategory"] == "tv"
    assert rules["Shows"]["savePath"] == "/srv/tv"
    assert rules["Shows"]["torrentParams"]["category"] == "tv"
    assert rules["Junk"]["enabled"] is True and rules["Junk"]["affectedFeeds"] == []

    matching = api.post("rss/matchingArticles", ruleName="Shows").json()
    assert matching == {"A": ["Show S01E02", "Show S01E01"], "B": ["Show S02E02", "Show S02E01"]}
    assert api.get("rss/matchingArticles", ruleName="Unknown").json() == {}
    assert api.get("rss/matchingArticles", ruleName="Junk").json() == {}

    assert api.post("rss/renameRule", ruleName="Junk", newRuleName="Shows").status_code == 200
    assert set(api.get("rss/rules").json()) == {"Shows", "Junk"}
    assert api.post("rss/renameRule", ruleName="Junk", newRuleName="Spare").status_code == 200
    assert api.post("rss/removeRule", ruleName="Missing").status_code == 200
    assert set(api.get("rss/rules").json()) == {"Shows", "Spare"}
    assert api.post("rss/removeRule", ruleName="Spare").status_code == 200

    config = api.profile.config_dir / "rss"
    api.restart()
    assert json.loads((config / "download_rules.json").read_text()).keys() == {"Shows"}
    assert "Group" in json.loads((config / "feeds.json").read_text())
    assert api.get("rss/rules").json()["Shows"]["priority"] == 2
    articles = wait_articles(api, "Group\\A", 3)
    assert all(article.get("isRead") for article in articles.values())
    assert set(wait_articles(api, "B", 2)) == {"b1", "b2"}


def test_preferences_drive_the_downloader(api):
    prefs = api.get("app/preferences").json()
    assert prefs["rss_auto_downloading_enabled"] is False
    assert prefs["rss_download_repack_proper_episodes"] is True
    assert prefs["rss_smart_episode_filters"].split("\n")[0] == "s(\\d+)e(\\d+)"

    update = {"rss_auto_downloading_enabled": True, "rss_download_repack_proper_episodes": False,
              "rss_smart_episode_filters": "a(\\d+)\n\nb(\\d+)"}
    assert api.post("app/setPreferences", json=json.dumps(update)).status_code == 200
    prefs = api.get("app/preferences").json()
    assert {key: prefs[key] for key in update} == update
    api.restart()
    prefs = api.get("app/preferences").json()
    assert {key: prefs[key] for key in update} == update


def test_rules_beyond_their_bounds_are_refused_with_a_message(api):
    numbers = lambda count, pattern: "".join(pattern.format(i) for i in range(count))
    cases = [
        ({"episodeFilter": "1x" + numbers(1000, "{};")}, None),
        ({"episodeFilter": "1x" + numbers(1001, "{};")}, "The episode filter has more than 1000 parts."),
        ({"mustContain": numbers(1000, "w{} ")}, None),
        ({"mustContain": numbers(500, "w{}|"), "mustNotContain": numbers(501, "v{} ")},
         "The rule has more than 1000 words or expressions to match."),
        ({"useRegex": True, "mustContain": "(*LIMIT_MATCH=100000000)^(a+)+$"},
         "A regular expression may not start with settings such as (*LIMIT_MATCH=n)."),
        ({"useRegex": True, "mustNotContain": "(*UTF)x"},
         "A regular expression may not start with settings such as (*LIMIT_MATCH=n)."),
    ]
    for index, (rule, message) in enumerate(cases):
        response = api.post("rss/setRule", ruleName=f"r{index}", ruleDef=json.dumps(rule))
        if message is None:
            assert response.status_code == 200, (index, response.text)
        else:
            assert (response.status_code, response.text) == (400, message), index
    # A refused rule is not kept, and an accepted one does not change by it.
    assert set(api.get("rss/rules").json()) == {"r0", "r2"}
    response = api.post("rss/setRule", ruleName="r0", ruleDef=json.dumps(cases[1][0]))
    assert response.status_code == 400
    assert api.get("rss/rules").json()["r0"]["episodeFilter"] == cases[0][0]["episodeFilter"]


def test_a_feed_of_countless_items_is_cut_with_one_warning_while_requests_are_answered(launcher, site):
    api = webapi.WebAPI(launcher, settings={"RSS/Session/EnableProcessing": "true", "RSS/Session/FetchDelay": "0",
                                            "RSS/Session/MaxArticlesPerFeed": "20000"})
    try:
        # Close to the largest document a feed may download, of the smallest items.
        head = b'<?xml version="1.0"?><rss version="2.0"><channel><title>Huge</title>'
        tiny_items = b"".join(b"<item><guid>%d</guid></item>" % i for i in range(650000))
        site.routes["/huge.xml"] = head + tiny_items + b"<title>Last</title></channel></rss>"
        url = site.url("/huge.xml")

        prober = requests.Session()
        prober.cookies.update(api.http.cookies)
        worst = 0.0
        began = time.monotonic()
        deadline = began + 240
        assert api.post("rss/addFeed", url=url, path="Huge").status_code == 200
        while not api.profile.wait_for_log(lambda kind, text: f"'{url}' updated." in text, 0):
            start = time.monotonic()
            assert prober.get(f"{api.base}/api/v2/app/version", timeout=60).status_code == 200
            worst = max(worst, time.monotonic() - start)
            assert start < deadline, "the feed was never updated"
        # Reading the feed on the main thread would hold the answer for most
        # of the reading; a loaded machine slows both alike.
        took = time.monotonic() - began
        assert worst < max(3.0, took / 2), (worst, took)

        messages = api.profile.log_messages()
        assert [text for kind, text in messages if "lists more than" in text] == [
            f"RSS feed at '{url}' lists more than 10000 articles: only the first 10000 were read,"
            f" {650000 - 10000} more were left out."]
        assert any(text == f"RSS feed at '{url}' updated. Added 10000 new articles." for kind, text in messages)
        feed = wait_articles(api, "Huge", 10000)
        assert "0" in feed and "9999" in feed and "10000" not in feed
        assert items(api)["Huge"]["title"] == "Last"
    finally:
        api.process.stop()
