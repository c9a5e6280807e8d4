"""RSS feeds as the running program fetches them: local HTTP servers serve
RSS and Atom documents, a missing, a malformed and an oversized one, and the
sites' icons; the feeds come from a feeds.json written into the profile.

A feed's icon is fetched from the site without a port (port 80), so these
tests need a network namespace of their own (scripts/test.sh runs ctest in
one) and take a lock while they hold port 80 there."""

import fcntl
import json
import socket
import time
import uuid
from pathlib import Path

import pytest

import harness
import webapi
import feedserver
from feedserver import FeedServer

ICON = b"\x00\x00\x01\x00" + bytes(range(256)) * 4
PORT80_LOCK = Path("/tmp/zendrix-e2e-port80.lock")


def rss_document(items, title="E2E RSS"):
    """items: (guid, hour), each with a torrent to download."""
    return feedserver.rss_document([{"guid": guid, "title": f"Item {guid}", "hour": hour,
                                     "torrent": f"http://127.0.0.1/{guid}.torrent"} for guid, hour in items], title)


ATOM_DOCUMENT = (b'<?xml version="1.0"?><feed xmlns="http://www.w3.org/2005/Atom" xml:base="http://127.0.0.1/t/">'
                 b"<title>E2E Atom</title><updated>2024-01-02T00:00:00Z</updated>"
                 b'<entry><id>atom-1</id><title>One</title><link href="1.torrent"/>'
                 b"<updated>2024-01-01T10:00:00Z</updated></entry>"
                 b'<entry><id>atom-2</id><title>Two</title><link href="2.torrent"/>'
                 b"<updated>2024-01-01T11:00:00Z</updated></entry></feed>")


@pytest.fixture
def sites():
    """The feed sites and their icons on port 80, one test at a time."""
    if [name for _, name in socket.if_nameindex()] != ["lo"]:
        pytest.skip("needs a network namespace of its own (run through scripts/test.sh)")

    with open(PORT80_LOCK, "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        try:
            icons = FeedServer({"/favicon.ico": ICON}, address=("127.0.0.1", 80))
            big_icons = FeedServer({"/favicon.ico": b"\x00" * (1024 * 1024 + 1)}, address=("127.0.0.2", 80))
        except OSError as error:
            pytest.skip(f"port 80 is taken in this namespace: {error}")
        feeds = FeedServer({
            "/rss.xml": rss_document([("rss-1", 10), ("rss-2", 11)]),
            "/atom.xml": ATOM_DOCUMENT,
            "/malformed.xml": rss_document([("bad-1", 10)]).replace(b"</channel></rss>", b"<item><guid>bad-2</guid><title>x<b/>"),
            "/huge.xml": b" " * (20 * 1024 * 1024 + 1),
        })
        other_host = FeedServer({"/small.xml": rss_document([("small-1", 10)], "Small")}, address=("127.0.0.2", 0))
        all_sites = {"icons": icons, "big_icons": big_icons, "feeds": feeds, "other": other_host}
        try:
            yield all_sites
        finally:
            for site in all_sites.values():
                site.close()


def wait_for_messages(profile, expected, timeout=harness.HANG):
    """Waits until every (type, text prefix) pair is in the log file."""
    def missing():
        messages = profile.log_messages()
        return [pair for pair in expected
                if not any(kind == pair[0] and text.startswith(pair[1]) for kind, text in messages)]
    harness.wait_for(lambda: not missing(), timeout)
    assert not missing(), profile.log_messages()


def message(profile, prefix):
    return next(text for _, text in profile.log_messages() if text.startswith(prefix))


def write_feeds(profile, feeds):
    """feeds.json from {name: url or a nested dict}; returns {url: uid}."""
    uids = {}

    def convert(tree):
        result = {}
        for name, value in tree.items():
            if isinstance(value, dict):
                result[name] = convert(value)
            else:
                uids[value] = uuid.uuid4()
                result[name] = {"uid": "{" + str(uids[value]) + "}", "url": value}
        return result

    path = profile.config_dir / "rss" / "feeds.json"
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(json.dumps(convert(feeds), indent=4))
    return uids


def article_file(profile, uid, suffix=".json"):
    return profile.data_dir / "rss" / "articles" / (uid.hex + suffix)


def stored_ids(profile, uid):
    return sorted(article["id"] for article in json.loads(article_file(profile, uid).read_text()))


def test_feeds_become_articles_that_survive_a_restart(launcher, sites):
    feeds, other = sites["feeds"], sites["other"]
    rss_url, atom_url = feeds.url("/rss.xml"), feeds.url("/atom.xml")
    missing_url, malformed_url, huge_url = feeds.url("/missing"), feeds.url("/malformed.xml"), feeds.url("/huge.xml")
    local_url, small_url = "file:///etc/hostname", other.url("/small.xml")

    profile = launcher.profile(settings={"RSS/Session/EnableProcessing": "true", "RSS/Session/FetchDelay": "1"})
    uids = write_feeds(profile, {
        rss_url: rss_url,   # named after its URL: takes its title
        "News": {"Atom": atom_url},
        "Missing": missing_url,
        "Malformed": malformed_url,
        "Huge": huge_url,
        "Local": local_url,
        "Small": small_url,
    })

    process = launcher.start(profile)
    process.wait_until_running()
    wait_for_messages(profile, [
        ("N", f"RSS feed at '{rss_url}' updated. Added 2 new articles."),
        ("N", f"RSS feed at '{atom_url}' updated. Added 2 new articles."),
        ("N", f"RSS feed at '{small_url}' updated. Added 1 new articles."),
        ("W", f"Failed to download RSS feed at '{missing_url}'. Reason: "),
        ("W", f"Failed to parse RSS feed at '{malformed_url}'. Reason: "),
        ("N", f"RSS feed at '{malformed_url}' updated. Added 2 new articles."),
        ("W", f"Failed to download RSS feed at '{huge_url}'. Reason: "),
        ("W", f"Failed to download RSS feed at '{local_url}'. Reason: Only http and https addresses are fetched"),
    ])
    assert "(404)" in message(profile, f"Failed to download RSS feed at '{missing_url}'")
    assert "exceeds the download limit" in message(profile, f"Failed to download RSS feed at '{huge_url}'")
    assert message(profile, f"Failed to parse RSS feed at '{malformed_url}'").endswith(")."), \
        "the reader's error with its line, column and offset"

    assert harness.wait_for(lambda: article_file(profile, uids[rss_url], ".ico").exists())
    assert article_file(profile, uids[rss_url], ".ico").read_bytes() == ICON
    assert process.stop() == 0

    assert stored_ids(profile, uids[rss_url]) == ["rss-1", "rss-2"]
    assert stored_ids(profile, uids[atom_url]) == ["atom-1", "atom-2"]
    atom_links = {a["id"]: a["link"] for a in json.loads(article_file(profile, uids[atom_url]).read_text())}
    assert atom_links == {"atom-1": "http://127.0.0.1/t/1.torrent", "atom-2": "http://127.0.0.1/t/2.torrent"}
    # Icons come from http(s) sites only, and only up to 1 MiB
    assert sites["big_icons"].requests_to("/favicon.ico")
    assert not article_file(profile, uids[small_url], ".ico").exists()
    assert not article_file(profile, uids[local_url], ".ico").exists()
    assert not article_file(profile, uids[missing_url]).exists() or stored_ids(profile, uids[missing_url]) == []

    stored_tree = json.loads((profile.config_dir / "rss" / "feeds.json").read_text())
    assert rss_url not in stored_tree
    assert stored_tree["E2E RSS"] == {"uid": "{" + str(uids[rss_url]) + "}", "url": rss_url}

    # One request to the feeds' host at a time, a fetch delay apart
    arrivals = sorted(arrival for path in ("/rss.xml", "/atom.xml", "/missing", "/malformed.xml", "/huge.xml")
                      for arrival in feeds.requests_to(path))
    assert len(arrivals) == 5
    assert all(later - earlier >= 0.9 for earlier, later in zip(arrivals, arrivals[1:])), arrivals

    # Known articles are kept and not counted again: only the new one is added
    feeds.routes["/rss.xml"] = rss_document([("rss-1", 10), ("rss-2", 11), ("rss-3", 12)])
    process = launcher.start(profile)
    process.wait_until_running()
    wait_for_messages(profile, [("N", f"RSS feed at '{rss_url}' updated. Added 1 new articles.")])
    assert process.stop() == 0
    assert stored_ids(profile, uids[rss_url]) == ["rss-1", "rss-2", "rss-3"]


def test_corrupt_feed_list_is_reported_and_left_as_it_is(launcher):
    profile = launcher.profile()
    feeds_file = profile.config_dir / "rss" / "feeds.json"
    feeds_file.parent.mkdir(parents=True)
    corrupt = b'{"News": {"Feed": {"url": "http://127.0.0.1:9/x"'
    feeds_file.write_bytes(corrupt)

    process = launcher.start(profile)
    process.wait_until_running()
    wait_for_messages(profile, [("W", f'Failed to parse RSS session data. File: "{feeds_file}". Error: ')])
    assert process.stop() == 0
    assert feeds_file.read_bytes() == corrupt


def test_program_runs_on_without_rss_when_its_folder_cannot_be_made(launcher):
    profile = launcher.profile()
    profile.data_dir.mkdir(parents=True)
    (profile.data_dir / "rss").write_text("a file where the folder should be")

    process = launcher.start(profile)
    process.wait_until_running()
    wait_for_messages(profile, [("C", "Failed to start the RSS session. Reason: ")])
    assert process.wait_for_stdout("To control Zendrix, access the WebUI at: ")
    assert process.stop() == 0
    assert not (profile.config_dir / "rss" / "feeds.json").exists()


def test_preferences_switch_the_feed_processing_of_the_running_session(launcher):
    feeds = FeedServer({"/rss.xml": rss_document([("pref-1", 10)])})
    try:
        api = webapi.WebAPI(launcher)
        rss_url = feeds.url("/rss.xml")
        write_feeds(api.profile, {"Feed": rss_url})
        api.restart()
        time.sleep(1.0)
        assert not feeds.requests_to("/rss.xml"), "processing is off by default"

        response = api.post("app/setPreferences", json=json.dumps(
            {"rss_processing_enabled": True, "rss_refresh_interval": 5, "rss_max_articles_per_feed": 7}))
        assert response.status_code == 200
        assert harness.wait_for(lambda: feeds.requests_to("/rss.xml")), "switching processing on fetches the feeds"
        preferences = api.get("app/preferences").json()
        assert (preferences["rss_processing_enabled"], preferences["rss_refresh_interval"],
                preferences["rss_max_articles_per_feed"]) == (True, 5, 7)
        assert api.process.stop() == 0
    finally:
        feeds.close()
