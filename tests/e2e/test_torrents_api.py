"""The "torrents" scope through the real binary and HTTP: adding by upload,
magnet link and http URL between two instances on loopback, the listing with
its filters, sorting and paging, the control actions, categories and tags,
and the error answers."""

import hashlib
import http.server
import json
import subprocess
import threading
import time

import pytest

import harness
from test_torrent_lifecycle import MAKETORRENT, Tracker
from webapi import WebAPI

TEXT = "text/plain"

# Key -> JSON kind; "number" takes the doubles, which Qt writes without a
# fraction when they are whole.
RECORD_KINDS = {
    "hash": str, "infohash_v1": str, "infohash_v2": str, "name": str, "magnet_uri": str, "size": int,
    "progress": "number", "dlspeed": int, "upspeed": int, "priority": int, "num_seeds": int,
    "num_complete": int, "num_leechs": int, "num_incomplete": int, "state": str, "eta": int,
    "seq_dl": bool, "f_l_piece_prio": bool, "category": str, "tags": str, "super_seeding": bool,
    "force_start": bool, "save_path": str, "download_path": str, "content_path": str, "root_path": str,
    "added_on": int, "completion_on": int, "tracker": str, "trackers_count": int, "dl_limit": int,
    "up_limit": int, "downloaded": int, "uploaded": int, "downloaded_session": int,
    "uploaded_session": int, "amount_left": int, "completed": int, "max_ratio": "number",
    "max_seeding_time": int, "max_inactive_seeding_time": int, "ratio": "number",
    "ratio_limit": "number", "popularity": "number", "seeding_time_limit": int,
    "inactive_seeding_time_limit": int, "seen_complete": int, "auto_tmm": bool, "time_active": int,
    "seeding_time": int, "last_activity": int, "availability": "number", "reannounce": int,
    "comment": str, "private": "bool-or-null", "total_size": int, "has_metadata": bool,
}


def check_record(record):
    assert len(RECORD_KINDS) == 57
    assert sorted(record) == sorted(RECORD_KINDS), set(record) ^ set(RECORD_KINDS)
    for key, kind in RECORD_KINDS.items():
        value = record[key]
        if kind == "number":
            ok = isinstance(value, (int, float)) and not isinstance(value, bool)
        elif kind == "bool-or-null":
            ok = value is None or isinstance(value, bool)
        elif kind is int:
            ok = isinstance(value, int) and not isinstance(value, bool)
        else:
            ok = isinstance(value, kind)
        assert ok, (key, value)


def write_content(folder, name, sizes, seed):
    """Writes <folder>/<name>/<file> with content derived from seed."""
    for index, size in enumerate(sizes):
        path = folder / name / f"f{index}.bin"
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(hashlib.shake_256(b"%s-%d" % (seed.encode(), index)).digest(size))


def make_torrent(tmp_path, folder, name, sizes, *extra):
    """Content under folder and its .torrent in tmp_path; returns (path, magnet link)."""
    write_content(folder, name, sizes, name)
    torrent_path = tmp_path / f"{name}.torrent"
    result = subprocess.run([MAKETORRENT, str(torrent_path), str(folder), name, *extra],
                            check=True, capture_output=True, text=True)
    return torrent_path, result.stdout.strip()


def instance_settings():
    return {
        "BitTorrent/Session/BTProtocol": "TCP",
        "BitTorrent/Session/Port": str(harness.free_port()),
        "BitTorrent/Session/RefreshInterval": "200",
    }


def upload(api, paths, **options):
    files = [("torrents", (path.name, path.read_bytes(), "application/x-bittorrent")) for path in paths]
    return api.request("POST", "torrents/add", data=options, files=files)


def info(api, **params):
    response = api.get("torrents/info", **params)
    assert response.status_code == 200, response.text
    assert response.headers["content-type"].startswith("application/json")
    return response.json()


def names(api, **params):
    return [record["name"] for record in info(api, **params)]


def wait_for_records(api, predicate, timeout=harness.HANG, **params):
    """Waits until the listing satisfies predicate; returns the last listing."""
    last = []

    def check():
        nonlocal last
        last = info(api, **params)
        return predicate(last)

    assert harness.wait_for(check, timeout=timeout, interval=0.2), last
    return last


def swarm_report(tracker, **instances):
    """What each instance's torrents and their trackers say, what the
    tracker saw and the instances' logs: for a download that did not end."""
    lines = [f"tracker swarms: {tracker.peers}, announces by port: {tracker.announces}"]
    for who, api in instances.items():
        for record in info(api):
            trackers = [(entry["url"], entry["status"], entry["msg"])
                        for entry in api.get("torrents/trackers", hash=record["hash"]).json()]
            lines.append(f"{who}: {record['name']} {record['state']}, {record['amount_left']} left,"
                         f" {record['num_seeds']} seeds, trackers {trackers}")
        lines.append(f"--- {who} log ---\n{api.profile.log_text()}")
    return "\n".join(lines)


def same_tree(left, right):
    files = sorted(path.relative_to(left) for path in left.rglob("*") if path.is_file())
    return files and all((left / name).read_bytes() == (right / name).read_bytes() for name in files)


@pytest.fixture
def tracker():
    tracker = Tracker()
    yield tracker
    tracker.close()


class FileServer:
    """Serves the files of one folder over http on 127.0.0.1."""

    def __init__(self, root):
        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *args, **kwargs):
                super().__init__(*args, directory=str(root), **kwargs)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.base = f"http://127.0.0.1:{self.server.server_address[1]}"
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def test_uploaded_torrents_reach_a_second_instance_by_magnet_link_and_url(launcher, tracker, tmp_path):
    seed_dir, download_dir = tmp_path / "seed", tmp_path / "download"
    first, magnet = make_torrent(tmp_path, seed_dir, "first", [300_000, 70_001], f"--tracker={tracker.url}", "--hybrid")
    second, _ = make_torrent(tmp_path, seed_dir, "second", [200_000], f"--tracker={tracker.url}")

    seeder = WebAPI(launcher, settings=instance_settings())
    answer = upload(seeder, [first, second], savepath=str(seed_dir), skip_checking="true")
    assert (answer.status_code, answer.text) == (200, "Ok.")
    seeded = wait_for_records(seeder, lambda records: len(records) == 2
                              and all(r["state"] in ("stalledUP", "uploading") for r in records))
    assert {r["progress"] for r in seeded} == {1}
    for record in seeded:
        check_record(record)

    files = FileServer(tmp_path)
    try:
        leecher = WebAPI(launcher, settings=instance_settings(), name="leecher")
        urls = f"{magnet}\r\n\r\n{files.base}/second.torrent\r\n"
        answer = leecher.post("torrents/add", urls=urls, savepath=str(download_dir), tags="fetched")
        assert (answer.status_code, answer.text) == (200, "Ok.")
        def downloaded():
            records = info(leecher)
            return len(records) == 2 and all(r["progress"] == 1 and r["state"] in ("stalledUP", "uploading")
                                             for r in records)
        assert harness.wait_for(downloaded, timeout=120, interval=0.2), \
            swarm_report(tracker, leecher=leecher, seeder=seeder)
        done = info(leecher)
    finally:
        files.close()

    for record in done:
        check_record(record)
        assert record["tags"] == "fetched"
        assert record["has_metadata"] is True and record["private"] is False
        assert record["save_path"] == str(download_dir)
        # A hybrid torrent counts its pad files in total_size.
        assert record["amount_left"] == 0 and record["completed"] == record["size"] <= record["total_size"]
    by_name = {record["name"]: record for record in done}
    assert by_name["first"]["infohash_v2"] != "" and by_name["first"]["hash"] == by_name["first"]["infohash_v2"][:40]
    assert by_name["second"]["infohash_v2"] == "" and by_name["second"]["hash"] == by_name["second"]["infohash_v1"]
    assert same_tree(seed_dir / "first", download_dir / "first")
    assert same_tree(seed_dir / "second", download_dir / "second")


@pytest.fixture
def listing(launcher, tmp_path):
    """One instance with five stopped torrents: three complete ones (one of
    them private), one without its data and a magnet link without metadata."""
    api = WebAPI(launcher, settings=instance_settings())
    data_dir = tmp_path / "data"
    specs = [("Alpha", [50_000], []), ("beta", [20_000, 5_000], []), ("Gamma", [70_000], ["--private"]),
             ("delta", [10_000], [])]
    paths = {name: make_torrent(tmp_path, data_dir, name, sizes, *extra) for name, sizes, extra in specs}
    for name in ("Alpha", "beta", "Gamma"):
        answer = upload(api, [paths[name][0]], savepath=str(data_dir), skip_checking="true", stopped="true")
        assert answer.text == "Ok."
    assert upload(api, [paths["delta"][0]], savepath=str(tmp_path / "empty"), stopped="true").text == "Ok."
    # Adds finish in the background: delta takes its queue position before the magnet link comes.
    wait_for_records(api, lambda records: "delta" in {r["name"] for r in records})
    magnet = "magnet:?xt=urn:btih:" + "ab" * 20 + "&dn=epsilon"
    assert api.post("torrents/add", urls=magnet, stopped="true", savepath=str(tmp_path / "empty")).text == "Ok."
    wait_for_records(api, lambda records: len(records) == 5
                     and sorted(r["state"] for r in records) == ["stoppedDL"] * 2 + ["stoppedUP"] * 3)

    for name in ("one", "two"):
        assert api.post("torrents/createCategory", category=name).status_code == 200
    ids = {record["name"]: record["hash"] for record in info(api)}
    assert api.post("torrents/setCategory", hashes=f"{ids['Alpha']}|{ids['beta']}", category="one").status_code == 200
    assert api.post("torrents/setCategory", hashes=ids["Gamma"], category="two").status_code == 200
    assert api.post("torrents/addTags", hashes=f"{ids['Alpha']}|{ids['delta']}", tags="red").status_code == 200
    assert api.post("torrents/addTags", hashes=ids["delta"], tags="blue").status_code == 200
    return api, ids


def test_listing_filters_sorting_and_paging(listing):
    api, ids = listing
    everything = info(api)
    for record in everything:
        check_record(record)
    epsilon = next(r for r in everything if r["name"] == "epsilon")
    assert (epsilon["has_metadata"], epsilon["private"], epsilon["total_size"], epsilon["content_path"],
            epsilon["root_path"]) == (False, None, -1, "", "")
    assert next(r for r in everything if r["name"] == "delta")["tags"] == "blue, red"
    assert all(r["last_activity"] == r["added_on"] for r in everything)
    # Only the incomplete torrents are in the download queue, counted from 1.
    assert sorted((r["priority"], r["name"]) for r in everything) == [
        (0, "Alpha"), (0, "Gamma"), (0, "beta"), (1, "delta"), (2, "epsilon")]
    assert api.get("torrents/count").text == "5"

    by_name = sorted(["Alpha", "Gamma", "beta", "delta", "epsilon"])  # capitals first
    cases = [
        ({}, set(by_name)),
        ({"filter": "completed"}, {"Alpha", "beta", "Gamma"}),
        ({"filter": "stopped"}, set(by_name)),
        ({"filter": "running"}, set()),
        ({"filter": "downloading"}, {"delta", "epsilon"}),
        ({"filter": "seeding"}, set()),
        ({"filter": "active"}, set()),
        ({"filter": "inactive"}, set(by_name)),
        ({"filter": "stalled"}, set()),
        ({"filter": "stalled_uploading"}, set()),
        ({"filter": "stalled_downloading"}, set()),
        ({"filter": "checking"}, set()),
        ({"filter": "moving"}, set()),
        ({"filter": "errored"}, set()),
        ({"filter": "Downloading"}, set(by_name)),
        ({"category": "one"}, {"Alpha", "beta"}),
        ({"category": ""}, {"delta", "epsilon"}),
        ({"category": "nosuch"}, set()),
        ({"tag": "red"}, {"Alpha", "delta"}),
        ({"tag": ""}, {"beta", "Gamma", "epsilon"}),
        ({"tag": "  "}, {"beta", "Gamma", "epsilon"}),
        ({"private": "true"}, {"Gamma"}),
        ({"private": "FALSE"}, {"Alpha", "beta", "delta", "epsilon"}),
        ({"private": "maybe"}, set(by_name)),
        ({"hashes": "all"}, set()),
        ({"hashes": ids["beta"].upper() + "|"}, {"beta"}),
        ({"hashes": f"{ids['beta']}|nonsense|{ids['delta']}"}, {"beta", "delta"}),
        ({"filter": "completed", "category": "one", "tag": "red"}, {"Alpha"}),
    ]
    for params, expected in cases:
        assert set(names(api, **params)) == expected, params

    sizes = {r["name"]: r["size"] for r in everything}
    by_size = sorted(by_name, key=lambda name: sizes[name])
    paging = [
        ({"sort": "name"}, by_name),
        ({"sort": "name", "reverse": "true"}, by_name[::-1]),
        ({"sort": "size"}, by_size),
        ({"sort": "size", "reverse": "TRUE"}, by_size[::-1]),
        ({"sort": "name", "reverse": "yes"}, by_name),
        ({"sort": "name", "offset": "-2"}, by_name[-2:]),
        ({"sort": "name", "offset": "5"}, by_name),
        ({"sort": "name", "offset": "-9"}, by_name),
        ({"sort": "name", "offset": "3", "limit": "3"}, by_name[3:]),
        ({"sort": "name", "offset": "1", "limit": "2"}, by_name[1:3]),
        ({"sort": "name", "offset": "1", "limit": "-1"}, by_name[1:]),
        ({"sort": "name", "offset": "x", "limit": "2.5"}, by_name),
        ({"sort": "name", "offset": "7", "limit": "2"}, by_name[:2]),
    ]
    for params, expected in paging:
        assert names(api, **params) == expected, params

    # A missing "private" sorts before every present one; lists compare element by element.
    by_private = names(api, sort="private")
    assert (by_private[0], by_private[-1], sorted(by_private)) == ("epsilon", "Gamma", by_name)
    with_trackers = info(api, includeTrackers="true", sort="trackers")
    assert sorted(r["name"] for r in with_trackers) == sorted(by_name)
    assert all(r["trackers"] == [] for r in with_trackers)
    assert harness.wait_for(lambda: "Unhandled QVariant comparison, type: 9, name: QVariantList\n" in api.process.stderr)

    answer = api.get("torrents/info", sort="nosuchkey")
    assert (answer.status_code, answer.text) == (400, "'sort' parameter is invalid")
    assert info(api, sort="nosuchkey", category="nosuch") == []


def test_control_actions(listing, tmp_path):
    api, ids = listing
    alpha, beta = ids["Alpha"], ids["beta"]

    def record(torrent_id):
        return info(api, hashes=torrent_id)[0]

    for action in ("start", "stop", "recheck", "reannounce", "toggleSequentialDownload", "toggleFirstLastPiecePrio"):
        answer = api.post(f"torrents/{action}")
        assert (answer.status_code, answer.text) == (400, "Bad Request"), action
        assert api.get(f"torrents/{action}", hashes=alpha).status_code == 405, action
    for action, value in (("setSuperSeeding", "value"), ("setForceStart", "value"), ("setAutoManagement", "enable"),
                          ("delete", "deleteFiles")):
        assert api.post(f"torrents/{action}", hashes=alpha).text == "Bad Request", action
        assert api.post(f"torrents/{action}", **{value: "true"}).text == "Bad Request", action

    # The same id twice toggles twice; each torrent flips its own flag.
    assert api.post("torrents/toggleSequentialDownload", hashes=f"{alpha}|{alpha}").status_code == 200
    assert record(alpha)["seq_dl"] is False
    assert api.post("torrents/toggleSequentialDownload", hashes=alpha).status_code == 200
    assert api.post("torrents/toggleSequentialDownload", hashes=f"{alpha}|{beta}").status_code == 200
    assert (record(alpha)["seq_dl"], record(beta)["seq_dl"]) == (False, True)
    assert api.post("torrents/toggleFirstLastPiecePrio", hashes=f"all").status_code == 200
    assert all(r["f_l_piece_prio"] for r in info(api, filter="completed"))

    assert api.post("torrents/setAutoManagement", hashes=beta, enable="TRUE").status_code == 200
    assert record(beta)["auto_tmm"] is True
    assert api.post("torrents/setAutoManagement", hashes=beta, enable="1").status_code == 200
    assert record(beta)["auto_tmm"] is False

    # "all|" is two pieces, neither an id.
    assert api.post("torrents/start", hashes="all|").status_code == 200
    assert names(api, filter="running") == []
    assert api.post("torrents/start", hashes=f"{alpha}|{'0' * 40}").status_code == 200
    wait_for_records(api, lambda records: records[0]["state"] in ("stalledUP", "uploading"), hashes=alpha)
    assert api.post("torrents/setForceStart", hashes=alpha, value="TRUE").status_code == 200
    wait_for_records(api, lambda records: records[0]["force_start"] and records[0]["state"] == "forcedUP",
                     hashes=alpha)
    assert api.post("torrents/setSuperSeeding", hashes=alpha, value="true").status_code == 200
    wait_for_records(api, lambda records: records[0]["super_seeding"], hashes=alpha)
    assert api.post("torrents/reannounce", hashes=alpha).status_code == 200
    assert api.post("torrents/setForceStart", hashes=alpha, value="yes").status_code == 200
    wait_for_records(api, lambda records: not records[0]["force_start"], hashes=alpha)
    assert api.post("torrents/stop", hashes="all").status_code == 200
    wait_for_records(api, lambda records: records[0]["state"] == "stoppedUP", hashes=alpha)

    # A stopped torrent is checked and stops again.
    assert api.post("torrents/recheck", hashes=beta).status_code == 200
    wait_for_records(api, lambda records: records[0]["state"] == "stoppedUP" and records[0]["progress"] == 1,
                     hashes=beta)

    data_dir = tmp_path / "data"
    assert api.post("torrents/delete", hashes=alpha, deleteFiles="1").status_code == 200
    assert api.post("torrents/delete", hashes=f"{beta}|{beta}", deleteFiles="True").status_code == 200
    assert sorted(names(api)) == ["Gamma", "delta", "epsilon"]
    assert (data_dir / "Alpha" / "f0.bin").exists()
    assert harness.wait_for(lambda: not (data_dir / "beta").exists())
    assert api.post("torrents/delete", hashes="all", deleteFiles="false").status_code == 200
    assert info(api) == [] and api.get("torrents/count").text == "0"
    assert (data_dir / "Gamma" / "f0.bin").exists()


def test_categories_and_tags(listing):
    api, ids = listing
    alpha, beta, gamma = ids["Alpha"], ids["beta"], ids["Gamma"]

    def error(action, **data):
        answer = api.post(f"torrents/{action}", **data)
        return answer.status_code, answer.text

    errors = [
        ("createCategory", {}, (400, "Bad Request")),
        ("createCategory", {"category": ""}, (400, "Category cannot be empty")),
        ("createCategory", {"category": "bad/"}, (409, "Incorrect category name")),
        ("createCategory", {"category": "one"}, (409, "Unable to create category")),
        ("editCategory", {"category": "one"}, (400, "Bad Request")),
        ("editCategory", {"category": "", "savePath": "/x"}, (400, "Category cannot be empty")),
        ("editCategory", {"category": "bad/", "savePath": "/x"}, (409, "Unable to edit category")),
        ("removeCategories", {}, (400, "Bad Request")),
        ("createTags", {}, (400, "Bad Request")),
        ("deleteTags", {}, (400, "Bad Request")),
        ("setCategory", {"hashes": alpha}, (400, "Bad Request")),
        ("setCategory", {"hashes": f"{beta}|{alpha}", "category": " one"}, (409, "Incorrect category name")),
        ("addTags", {"hashes": alpha}, (400, "Bad Request")),
        ("setTags", {"tags": "x"}, (400, "Bad Request")),
        ("removeTags", {"tags": "x"}, (400, "Bad Request")),
    ]
    for action, data, expected in errors:
        assert error(action, **data) == expected, (action, data)
    assert info(api, hashes=beta)[0]["category"] == "one"
    # An unknown category with no torrent selected asks nobody.
    assert error("setCategory", hashes="0" * 40, category="nosuch") == (200, "")

    assert error("createCategory", category="three", savePath="/srv/three", downloadPathEnabled="false",
                 downloadPath="/tmp/x") == (200, "")
    assert error("createCategory", category="four", downloadPathEnabled="TRUE", downloadPath="/srv/inc") == (200, "")
    assert error("createCategory", category="five", downloadPathEnabled="maybe", downloadPath="/srv/x") == (200, "")
    assert error("editCategory", category="two", savePath="/srv/two") == (200, "")
    categories = api.get("torrents/categories").json()
    assert categories == {
        "five": {"name": "five", "savePath": ""},
        "four": {"name": "four", "savePath": "", "download_path": "/srv/inc"},
        "one": {"name": "one", "savePath": ""},
        "three": {"name": "three", "savePath": "/srv/three", "download_path": False},
        "two": {"name": "two", "savePath": "/srv/two"},
    }
    assert error("removeCategories", categories="three\nfive\nnosuch\n") == (200, "")
    assert sorted(api.get("torrents/categories").json()) == ["four", "one", "two"]
    assert error("setCategory", hashes=gamma, category="") == (200, "")
    assert info(api, hashes=gamma)[0]["category"] == ""

    assert api.get("torrents/tags").json() == ["blue", "red"]
    assert error("createTags", tags="green, Amber,,") == (200, "")
    assert error("createTags", tags=",,") == (200, "")
    assert error("deleteTags", tags="nosuch,blue") == (200, "")
    assert api.get("torrents/tags").json() == ["Amber", "green", "red"]
    assert info(api, tag="blue") == []

    def tags(torrent_id):
        return info(api, hashes=torrent_id)[0]["tags"]

    assert error("addTags", hashes=beta, tags="b, a,,b") == (200, "")
    assert tags(beta) == "a, b"
    assert error("addTags", hashes=beta, tags=" ") == (200, "")
    assert api.get("torrents/tags").json() == ["a", "Amber", "b", "green", "red"]
    assert error("addTags", hashes="all|", tags="zz") == (200, "")
    assert "zz" not in api.get("torrents/tags").json()

    assert error("setTags", hashes=beta, tags="x,b") == (200, "")
    assert tags(beta) == "b, x"
    assert error("setTags", hashes=beta, tags="X") == (200, "")
    assert tags(beta) == "X"
    assert error("setTags", hashes="all|", tags="one,two") == (200, "")
    assert {r["tags"] for r in info(api)} == {"one, two"}

    assert error("removeTags", hashes=alpha, tags="nosuch") == (200, "")
    assert error("removeTags", hashes=alpha, tags=" ") == (200, "")
    assert tags(alpha) == "one, two"
    assert error("removeTags", hashes=alpha, tags="two") == (200, "")
    assert tags(alpha) == "one"
    assert error("removeTags", hashes=f"{beta}|{gamma}", tags=",,") == (200, "")
    assert error("removeTags", hashes=alpha) == (200, "")
    assert info(api, tag="") and {r["name"] for r in info(api, tag="")} == {"Alpha", "beta", "Gamma"}
    assert "two" in api.get("torrents/tags").json()


def test_add_options_and_refusals(launcher, tmp_path):
    api = WebAPI(launcher, settings=instance_settings())
    data_dir = tmp_path / "data"
    first, _ = make_torrent(tmp_path, data_dir, "first", [40_000])
    second, _ = make_torrent(tmp_path, data_dir, "second", [30_000])
    junk = tmp_path / "junk.torrent"
    junk.write_bytes(b"this is no torrent")

    assert api.post("torrents/createCategory", category="cat").status_code == 200
    options = {
        "savepath": f"  {data_dir}  ", "skip_checking": "true", "stopped": "true", "category": "cat",
        "tags": "x,,y,x", "rename": " renamed ", "upLimit": "2048", "dlLimit": "12.5",
        "ratioLimit": "1.5", "seedingTimeLimit": "60", "inactiveSeedingTimeLimit": "x",
        "sequentialDownload": "TRUE", "firstLastPiecePrio": "true", "autoTMM": "false",
        "shareLimitAction": "Remove", "contentLayout": "sub", "paused": "false",
    }
    answer = upload(api, [first], **options)
    assert (answer.status_code, answer.text) == (200, "Ok.")
    added = wait_for_records(api, lambda records: len(records) == 1 and records[0]["state"] == "stoppedUP")[0]
    expected = {
        "name": "renamed", "save_path": str(data_dir), "category": "cat", "tags": "x, y", "up_limit": 2048,
        "dl_limit": 0, "ratio_limit": 1.5, "seeding_time_limit": 60, "inactive_seeding_time_limit": -2,
        "seq_dl": True, "f_l_piece_prio": True, "auto_tmm": False, "progress": 1,
    }
    assert {key: added[key] for key in expected} == expected

    # A bad file refuses the whole request: neither the links nor the good
    # files beside it are added, and the engine's reason is told and logged.
    magnet = "magnet:?xt=urn:btih:" + "ef" * 20 + "&dn=linked"
    files = [("torrents", ("second.torrent", second.read_bytes(), "application/x-bittorrent")),
             ("torrents", ("junk.torrent", junk.read_bytes(), "application/x-bittorrent"))]
    answer = api.request("POST", "torrents/add", files=files,
                         data={"urls": magnet, "stopped": "true", "skip_checking": "true", "savepath": str(data_dir)})
    prefix = "Error: 'junk.torrent' is not a valid torrent file. Reason: "
    assert (answer.status_code, answer.text[:len(prefix)]) == (415, prefix)
    reason = answer.text[len(prefix):]
    assert reason
    assert api.profile.wait_for_log(lambda kind, message: message == (
        f'Failed to add torrent. Source: "junk.torrent". Reason: "{reason}"'))
    # Adds reach the engine in order: once a later one is there, the refused
    # request's would be too.
    marker = "magnet:?xt=urn:btih:" + "ab" * 20 + "&dn=marker"
    assert api.post("torrents/add", urls=marker, stopped="true", savepath=str(tmp_path / "empty")).text == "Ok."
    listed = wait_for_records(api, lambda records: "marker" in [r["name"] for r in records])
    assert sorted(r["name"] for r in listed) == ["marker", "renamed"]
    assert api.post("torrents/add", urls=magnet, stopped="true", savepath=str(tmp_path / "empty")).text == "Ok."
    assert upload(api, [second], savepath=str(data_dir), skip_checking="true", stopped="true").text == "Ok."
    wait_for_records(api, lambda records: sorted(r["name"] for r in records) == ["linked", "marker", "renamed",
                                                                                    "second"])

    # Links from a client never read local files.
    for source in (str(first), first.as_uri()):
        answer = api.post("torrents/add", urls=source)
        assert (answer.status_code, answer.text) == (200, "Fails."), source
        assert api.profile.wait_for_log(lambda kind, message: message.startswith(
            f'Failed to add torrent. Source: "{source}"'))
    assert first.exists()
    assert api.post("torrents/add", urls=" \r\n \n").text == "Fails."
    assert api.post("torrents/add").text == "Fails."
    assert api.get("torrents/add").status_code == 405
    assert len(info(api)) == 4

    # One bad link and one good one: accepted.
    magnet = "magnet:?xt=urn:btih:" + "cd" * 20
    answer = api.post("torrents/add", urls=f"magnet:?xt=urn:btih:nonsense\n{magnet}", stopped="true",
                      stopCondition="metadatareceived", savepath=str(tmp_path / "empty"))
    assert answer.text == "Ok."
    wait_for_records(api, lambda records: len(records) == 5)


def test_add_clamps_share_limits_and_takes_no_infinite_ratio(launcher, tmp_path):
    api = WebAPI(launcher, settings=instance_settings())
    data_dir = tmp_path / "data"
    # (ratioLimit, seedingTimeLimit, inactiveSeedingTimeLimit) sent -> kept
    cases = {
        "nan": (("nan", "-9", "600000"), (-2, -1, 525600)),
        "inf": (("inf", "-2", "-1"), (-2, -2, -1)),
        "minusinf": (("-inf", "525601", "-3"), (-2, 525600, -1)),
        "clamped": (("-5", "0", "525600"), (-1, 0, 525600)),
    }
    for name, (sent, _) in cases.items():
        path, _ = make_torrent(tmp_path, data_dir, name, [1000])
        answer = upload(api, [path], savepath=str(data_dir), stopped="true", ratioLimit=sent[0],
                        seedingTimeLimit=sent[1], inactiveSeedingTimeLimit=sent[2])
        assert (answer.status_code, answer.text) == (200, "Ok."), name
    records = {r["name"]: r for r in wait_for_records(api, lambda records: len(records) == len(cases))}
    for name, (_, kept) in cases.items():
        record = records[name]
        assert (record["ratio_limit"], record["seeding_time_limit"], record["inactive_seeding_time_limit"]) == kept, \
            name


def test_every_uploaded_file_counts_whatever_its_name(launcher, tmp_path):
    api = WebAPI(launcher, settings=instance_settings())
    data_dir = tmp_path / "data"
    paths = [make_torrent(tmp_path, data_dir, f"t{index}", [1000])[0] for index in range(5)]
    files = [("torrents", ("download.torrent", path.read_bytes(), "application/x-bittorrent")) for path in paths]
    answer = api.request("POST", "torrents/add", files=files, data={"savepath": str(data_dir), "stopped": "true"})
    assert (answer.status_code, answer.text) == (200, "Ok.")
    wait_for_records(api, lambda records: sorted(r["name"] for r in records) == [f"t{i}" for i in range(5)])

    # A bad part is named even when a good one has the same name.
    junk = ("torrents", ("download.torrent", b"this is no torrent", "application/x-bittorrent"))
    answer = api.request("POST", "torrents/add", files=[files[0], junk], data={"savepath": str(data_dir)})
    assert answer.status_code == 415
    assert answer.text.startswith("Error: 'download.torrent' is not a valid torrent file. Reason: "), answer.text
