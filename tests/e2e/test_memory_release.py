"""Memory goes back to the system once big work is undone: a torrent of very
many files removed, many web sessions logged out, large feeds removed. Each
case takes the program's RssAnon just before the big input, makes the program
hold it, undoes it, and waits for RssAnon to come back near the figure before."""

import hashlib
import json

import pytest
import requests

import harness
from test_rss_api import site  # noqa: F401
from test_torrents_api import instance_settings, wait_for_records
from webapi import PASSWORD_LINE, USERNAME_LINE, WebAPI

# How far above its figure before the program may stay, and how soon it must
# be back there, once the input is gone.
TOLERANCE_KIB = 20 * 1024
RETURN_SECONDS = 30


def rss_anon_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("RssAnon:"):
                return int(line.split()[1])
    raise AssertionError("no RssAnon line")


def skip_under_the_address_sanitizer(api):
    if harness.address_sanitized(api.process.pid):
        pytest.skip("the address sanitizer's allocator holds freed memory back on purpose")


def assert_memory_returns(api, before, held, seconds=RETURN_SECONDS):
    """The program held at least something real (held KiB above before), then
    comes back within the tolerance of before within `seconds`."""
    pid = api.process.pid
    assert held - before > TOLERANCE_KIB, (before, held)
    figures = []

    def back():
        figures.append(rss_anon_kib(pid))
        return figures[-1] <= before + TOLERANCE_KIB

    assert harness.wait_for(back, timeout=seconds, interval=0.5), \
        f"RssAnon {figures[-1]} KiB, {before} KiB before, {held} KiB while held"


def many_files_torrent(count):
    """A torrent of count one-byte files in one folder, its info built
    directly as bencoded bytes (keys in order)."""
    entries = b"".join(b"d6:lengthi1e4:pathl%d:%bee" % (len(name), name)
                       for name in (b"file%07d.bin" % index for index in range(count)))
    pieces = b"".join(hashlib.sha1(b"\x00" * 16384).digest() for _ in range(-(-count // 16384)))
    info = (b"d5:filesl" + entries + b"e4:name4:many12:piece lengthi16384e6:pieces%d:" % len(pieces)
            + pieces + b"e")
    return b"d4:info" + info + b"e"


@pytest.fixture
def api(launcher):
    api = WebAPI(launcher, settings=instance_settings())
    skip_under_the_address_sanitizer(api)
    yield api
    assert api.process.stop() == 0, api.process.stderr


def test_memory_returns_after_a_torrent_of_many_files_is_removed(api, tmp_path):
    before = rss_anon_kib(api.process.pid)
    torrent = many_files_torrent(500_000)
    response = api.request("POST", "torrents/add", timeout=300, files=[("torrents", ("many.torrent", torrent))],
                           data={"stopped": "true", "savepath": str(tmp_path / "many")})
    assert response.text == "Ok."
    record = wait_for_records(api, lambda records: len(records) == 1 and records[0]["size"] == 500_000,
                              timeout=300)[0]
    held = rss_anon_kib(api.process.pid)

    assert api.post("torrents/delete", hashes=record["hash"], deleteFiles="false").status_code == 200
    wait_for_records(api, lambda records: records == [])
    assert_memory_returns(api, before, held)


def small_torrent(index):
    content = hashlib.shake_256(b"%d" % index).digest(1024)
    info = {"name": f"Some.Linux.Distribution.{index:05d}.iso", "length": len(content), "piece length": 16384,
            "pieces": hashlib.sha1(content).digest()}
    return harness.bencode({"announce": "http://127.0.0.1:9/announce", "info": info})


def logout(api, client):
    try:
        return client.post(f"{api.base}/api/v2/auth/logout", timeout=harness.HANG)
    except requests.ConnectionError:
        # On a busy machine the program may have dropped the client's idle
        # connection first: the request never reached it, and goes again.
        return client.post(f"{api.base}/api/v2/auth/logout", timeout=harness.HANG)


def hold_unconfirmed_records(api, client, count):
    """Makes the web session of client hold every record as sent and not
    confirmed: its client confirms an answer, misses a full one and asks
    from the one it confirmed, which carries every record again."""
    def maindata(rid):
        response = client.get(f"{api.base}/api/v2/sync/maindata", params={"rid": rid}, timeout=harness.HANG)
        assert response.status_code == 200
        return response.json()
    assert maindata(1)["rid"] == 2
    assert maindata(0)["full_update"] is True
    answer = maindata(1)
    assert "full_update" not in answer and len(answer["torrents"]) == count


def test_memory_returns_after_many_web_sessions_log_out(api, tmp_path):
    # Each session keeps what it sent its client of these and the client did
    # not confirm.
    files = [("torrents", (f"t{index}.torrent", small_torrent(index))) for index in range(300)]
    response = api.request("POST", "torrents/add", files=files, timeout=120,
                           data={"stopped": "true", "skip_checking": "true", "savepath": str(tmp_path / "data")})
    assert response.text == "Ok."
    wait_for_records(api, lambda records: len(records) == 300)
    username = USERNAME_LINE.search(api.process.stdout).group(1)
    password = PASSWORD_LINE.search(api.process.stdout).group(1)

    before = rss_anon_kib(api.process.pid)
    clients = []
    for _ in range(200):
        client = requests.Session()
        response = client.post(f"{api.base}/api/v2/auth/login", data={"username": username, "password": password},
                               timeout=harness.HANG)
        assert response.text == "Ok."
        assert client.get(f"{api.base}/api/v2/sync/maindata", timeout=harness.HANG).status_code == 200
        hold_unconfirmed_records(api, client, 300)
        clients.append(client)
    held = rss_anon_kib(api.process.pid)

    # Half the clients go away, the others keep their connections until the
    # program drops them as idle.
    for index, client in enumerate(clients):
        assert logout(api, client).status_code == 200
        if index % 2:
            client.close()
    assert_memory_returns(api, before, held)


def large_feed(name, count):
    """An RSS document of count items, each with a description of its own."""
    parts = [f'<?xml version="1.0"?><rss version="2.0"><channel><title>{name}</title>']
    for index in range(count):
        text = hashlib.shake_256(f"{name}{index}".encode()).hexdigest(1000)
        parts.append(f"<item><guid>{name}-{index}</guid><title>{name} item {index}</title>"
                     f"<description>{text}</description>"
                     f'<enclosure type="application/x-bittorrent" url="http://127.0.0.1:9/{name}{index}.torrent"/>'
                     "</item>")
    parts.append("</channel></rss>")
    return "".join(parts).encode()


def test_memory_returns_after_large_feeds_are_removed(launcher, site):  # noqa: F811
    api = WebAPI(launcher, settings={"RSS/Session/EnableProcessing": "true", "RSS/Session/FetchDelay": "0",
                                     "RSS/Session/MaxArticlesPerFeed": "5000"})
    skip_under_the_address_sanitizer(api)
    names = [f"feed{index}" for index in range(4)]
    for name in names:
        site.routes[f"/{name}.xml"] = large_feed(name, 5000)

    before = rss_anon_kib(api.process.pid)
    for name in names:
        response = api.request("POST", "rss/addFeed", data={"url": site.url(f"/{name}.xml"), "path": name}, timeout=60)
        assert response.status_code == 200

    def loaded():
        tree = api.get("rss/items", withData="true", timeout=60).json()
        return all(len(tree.get(name, {}).get("articles", [])) == 5000 for name in names)

    assert harness.wait_for(loaded, timeout=120, interval=1)
    held = rss_anon_kib(api.process.pid)

    # Merging this many articles may hold the program for a while on a busy machine.
    for name in names:
        assert api.request("POST", "rss/removeItem", data={"path": name}, timeout=60).status_code == 200
    assert api.request("GET", "rss/items", timeout=60).json() == {}
    assert_memory_returns(api, before, held)
    assert api.process.stop() == 0, api.process.stderr


def test_web_sessions_share_the_records_and_what_they_hold_goes_when_they_expire(launcher, tmp_path):
    # Loopback clients need no login: every request without a cookie starts
    # a session. Sessions expire after a while without requests: at first
    # far longer than a loaded machine takes between a client's first and
    # second visit below (13 s on a quiet one, over a minute on two busy
    # cores), then, once every session holds its records, short.
    api = WebAPI(launcher, settings={**instance_settings(), "Preferences/WebUI/LocalHostAuth": "false",
                                     "Preferences/WebUI/SessionTimeout": "3600"})
    skip_under_the_address_sanitizer(api)
    files = [("torrents", (f"t{index}.torrent", small_torrent(index))) for index in range(500)]
    response = api.request("POST", "torrents/add", files=files, timeout=120,
                           data={"stopped": "true", "skip_checking": "true", "savepath": str(tmp_path / "data")})
    assert response.text == "Ok."
    wait_for_records(api, lambda records: len(records) == 500)
    answer_size = len(api.get("sync/maindata").content)

    def maindata(client, rid):
        response = client.get(f"{api.base}/api/v2/sync/maindata", params={"rid": rid}, timeout=harness.HANG)
        assert response.status_code == 200
        return response.json()

    before = rss_anon_kib(api.process.pid)
    clients = []
    for _ in range(200):
        client = requests.Session()
        assert len(maindata(client, 0)["torrents"]) == 500
        clients.append(client)
    # A view holds the records every session shares, not copies of them.
    per_session = (rss_anon_kib(api.process.pid) - before) * 1024 / len(clients)
    assert per_session < answer_size / 2, (per_session, answer_size)

    for client in clients:
        hold_unconfirmed_records(api, client, 500)
    held = rss_anon_kib(api.process.pid)

    # No request comes from these clients any more: their sessions expire
    # and go by themselves.
    for client in clients:
        client.close()
    timeout = 5
    response = api.post("app/setPreferences", json=json.dumps({"web_ui_session_timeout": timeout}))
    assert response.status_code == 200
    assert_memory_returns(api, before, held, timeout + RETURN_SECONDS)
