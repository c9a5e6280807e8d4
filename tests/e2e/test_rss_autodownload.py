"""Automatic downloading end to end: one instance seeds a torrent, a local
HTTP server serves that .torrent and feeds whose articles link it, and a
second instance's rule takes the article, downloads the torrent from the seed
with the rule's options and marks the article read. Magnet articles are read
at once; a smart-filter rule takes an episode once and its repack once."""

import json
import secrets
from pathlib import Path

import pytest

import harness
import webapi
from feedserver import FeedServer, rss_document
from test_torrent_lifecycle import Tracker, instance_settings, make_torrent, same_content, start_seed


def feed_document(items):
    """items: (guid, title, link), oldest first."""
    return rss_document([{"guid": guid, "title": title, "torrent": link} for guid, title, link in items], "Feed")


def magnet():
    return "magnet:?xt=urn:btih:" + secrets.token_hex(20)


@pytest.fixture
def tracker():
    tracker = Tracker()
    yield tracker
    tracker.close()


@pytest.fixture
def site():
    with FeedServer() as site:
        yield site


def articles(api, name):
    feed = api.get("rss/items", withData="true").json().get(name, {})
    return {article["id"]: article for article in feed.get("articles", [])}


def read_ids(api, name):
    return {guid for guid, article in articles(api, name).items() if article.get("isRead")}


def test_rule_downloads_the_articles_torrent_from_a_local_seed(launcher, tracker, site, tmp_path):
    torrent_path, _ = make_torrent(tmp_path, tracker, hybrid=False)
    seeder = start_seed(launcher, tmp_path, tracker, torrent_path)
    download_dir = tmp_path / "download"

    site.routes["/content.torrent"] = torrent_path.read_bytes()
    site.routes["/files.xml"] = feed_document([
        ("local", "Content local", "file://" + str(torrent_path)),
        # A path of the feed's own site, as many feeds give their torrents
        ("content", "Content\nS01E01", "/content.torrent"),
        ("magnet", "Content magnet", magnet()),
        ("skipped", "Unrelated", magnet()),
    ])
    show_items = [("e5a", "Show S01E05 REPACK", magnet()), ("e5b", "Show S01E05 REPACK x264", magnet()),
                  ("e5c", "Show S01E05", magnet()), ("e5d", "Show S01E05 x264", magnet())]
    site.routes["/shows.xml"] = feed_document(show_items)

    settings = instance_settings(harness.free_port())
    settings["RSS/Session/FetchDelay"] = "0"
    settings["RSS/Session/EnableProcessing"] = "true"
    api = webapi.WebAPI(launcher, settings=settings)
    files_url, shows_url = site.url("/files.xml"), site.url("/shows.xml")
    assert api.post("rss/addFeed", url=files_url, path="Files").status_code == 200
    assert api.post("rss/addFeed", url=shows_url, path="Shows").status_code == 200
    assert harness.wait_for(lambda: len(articles(api, "Files")) == 4 and len(articles(api, "Shows")) == 4)

    grab = {"mustContain": "content", "affectedFeeds": [files_url],
            "torrentParams": {"category": "rsscat", "save_path": str(download_dir), "use_auto_tmm": False}}
    smart = {"mustContain": "show", "smartFilter": True, "affectedFeeds": [shows_url]}
    assert api.post("rss/setRule", ruleName="Grab", ruleDef=json.dumps(grab)).status_code == 200
    assert api.post("rss/setRule", ruleName="Smart", ruleDef=json.dumps(smart)).status_code == 200
    assert api.post("app/setPreferences", json=json.dumps({"rss_auto_downloading_enabled": True})).status_code == 200

    profile = api.profile
    assert profile.wait_for_log(lambda kind, text: text == (
        "RSS article 'Content S01E01' is accepted by rule 'Grab'. Trying to add torrent..."), 30)
    assert profile.wait_for_log(lambda kind, text: kind == "W" and "file://" + str(torrent_path) in text)
    # Peers that announced in the wrong order learn of each other only at the
    # next announce: ask for one now and then instead of waiting for it.
    def finished():
        found = profile.wait_for_log(lambda kind, text: text == 'Torrent download finished. Torrent: "content"', 5)
        if not found:
            api.post("torrents/reannounce", hashes="all")
        return found

    if not harness.wait_for(finished):
        pytest.fail(f"no finished download; swarms: {tracker.peers}\n{profile.log_text()}\n{seeder.profile.log_text()}")
    assert same_content(tmp_path / "seed", download_dir)
    # The rule's options reached the torrents it added (the magnet one has no name yet).
    listed = {torrent["name"]: torrent for torrent in api.get("torrents/info", category="rsscat").json()}
    assert len(listed) == 2 and "content" in listed
    assert Path(listed["content"]["save_path"]) == download_dir
    assert listed["content"]["auto_tmm"] is False

    assert harness.wait_for(lambda: read_ids(api, "Files") == {"content", "magnet"})
    # Newest first: the plain episode is taken, then one repack, nothing more.
    assert harness.wait_for(lambda: read_ids(api, "Shows") == {"e5d", "e5b"})
    rules = api.get("rss/rules").json()
    assert rules["Smart"]["previouslyMatchedEpisodes"] == ["1x5", "1x5-REPACK"]
    assert rules["Grab"]["lastMatch"] != ""

    assert api.process.stop() == 0
    categories = json.loads((profile.config_dir / "categories.json").read_text())
    assert "rsscat" in categories
    assert seeder.stop() == 0
