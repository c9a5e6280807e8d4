"""The details of single torrents through the real binary and HTTP: queue
positions, rate and share limits, trackers, peers, files and pieces, renames,
export and locations."""

import hashlib
import json
import subprocess
from pathlib import Path

import pytest

import harness
from test_torrents_api import info, instance_settings, make_torrent, tracker, upload, wait_for_records  # noqa: F401
from webapi import WebAPI


def records_by_name(api):
    return {record["name"]: record for record in info(api)}


@pytest.fixture
def queued(launcher, tmp_path):
    """Five stopped torrents without their data, so all five are queued."""
    api = WebAPI(launcher, settings=instance_settings())
    assert api.post("app/setPreferences", json=json.dumps({"queueing_enabled": True})).status_code == 200
    paths = [make_torrent(tmp_path, tmp_path / "source", f"q{index}", [1000 + index])[0] for index in range(5)]
    for path in paths:
        assert upload(api, [path], savepath=str(tmp_path / "empty"), stopped="true").text == "Ok."
    wait_for_records(api, lambda records: len(records) == 5)
    return api


def positions(api):
    return {name: record["priority"] for name, record in records_by_name(api).items()}


def test_queue_moves_keep_relative_order_and_need_queueing(queued):
    api = queued
    ids = {name: record["hash"] for name, record in records_by_name(api).items()}
    order = sorted(ids, key=positions(api).get)
    assert [positions(api)[name] for name in order] == [1, 2, 3, 4, 5]

    def move(action, names, expected):
        answer = api.post(f"torrents/{action}", hashes="|".join(ids[name] for name in names) + "|nonsense")
        assert (answer.status_code, answer.text) == (200, "")
        # The listing takes up new positions on the session's next refresh.
        assert harness.wait_for(lambda: sorted(ids, key=positions(api).get) == expected), \
            (action, names, positions(api))
        return expected

    o = order
    o = move("increasePrio", [o[3], o[4]], [o[0], o[1], o[3], o[4], o[2]])
    o = move("topPrio", [o[4], o[1]], [o[1], o[4], o[0], o[2], o[3]])
    o = move("bottomPrio", [o[0], o[2]], [o[1], o[3], o[4], o[0], o[2]])
    o = move("decreasePrio", [o[0]], [o[1], o[0], o[2], o[3], o[4]])
    assert api.post("torrents/topPrio", hashes="all").status_code == 200
    assert api.post("torrents/topPrio", hashes="").status_code == 200
    move("decreasePrio", [o[4]], o)  # already last; the other requests moved nothing either

    change = {"queueing_enabled": False}
    assert api.post("app/setPreferences", json=json.dumps(change)).status_code == 200
    for action in ("increasePrio", "decreasePrio", "topPrio", "bottomPrio"):
        answer = api.post(f"torrents/{action}", hashes=ids[o[0]])
        assert (answer.status_code, answer.text) == (409, "Torrent queueing must be enabled"), action
        assert api.post(f"torrents/{action}").status_code == 400, action


def test_rate_and_share_limits_read_back(queued):
    api = queued
    ids = {name: record["hash"] for name, record in records_by_name(api).items()}
    first, second = ids["q0"], ids["q1"]

    answer = api.get("torrents/uploadLimit", hashes=f"{first}|{second.upper()}|nosuch")
    assert answer.json() == {first: 0, second.upper(): 0, "nosuch": -1}
    assert api.get("torrents/uploadLimit", hashes="all").json() == {"all": -1}
    assert api.get("torrents/downloadLimit", hashes="").json() == {"": -1}

    cases = [("102400", 102400), ("0", 0), ("5000", 5000), ("-100", 0), ("7000", 7000), ("12.5", 0),
             ("abc", 0), ("99999999999999", 0), ("2147483646", 2147483646)]
    for action, reader in (("setDownloadLimit", "downloadLimit"), ("setUploadLimit", "uploadLimit")):
        for text, expected in cases:
            assert api.post(f"torrents/{action}", hashes=f"{first}|nosuch", limit=text).status_code == 200
            assert api.get(f"torrents/{reader}", hashes=f"{first}|{second}").json() == {first: expected, second: 0}, \
                (action, text)
        assert api.post(f"torrents/{action}", hashes=first).status_code == 400

    def share_limits(**values):
        answer = api.post("torrents/setShareLimits", hashes=f"{first}|{second}", **values)
        assert answer.status_code == 200, answer.text
        record = records_by_name(api)["q0"]
        return record["ratio_limit"], record["seeding_time_limit"], record["inactive_seeding_time_limit"]

    def limits(ratio, seeding, inactive):
        return share_limits(ratioLimit=ratio, seedingTimeLimit=seeding, inactiveSeedingTimeLimit=inactive)

    assert limits("1.5", "60", "30") == (1.5, 60, 30)
    assert limits("-1", "-1", "-1") == (-1, -1, -1)
    assert limits("-2", "-2", "-2") == (-2, -2, -2)
    assert limits("-5", "600000", "-7") == (-1, 525600, -1)
    assert limits("20000", "0", "99999999999") == (9999, 0, 525600)
    assert limits("0", "-99999999999", "10") == (0, -1, 10)
    # A limit that is no finite number would read as 0 and stop the torrent
    # the moment it seeds: refused, and nothing changes.
    assert limits("5", "1", "1") == (5, 1, 1)
    for sent in (("nan", "1", "1"), ("NaN", "1", "1"), ("inf", "1", "1"), ("-inf", "1", "1"), ("x", "1", "1"),
                 ("", "1", "1"), ("2", "x", "1"), ("2", "1", "1.5"), ("2", "", "1")):
        answer = api.post("torrents/setShareLimits", hashes=f"{first}|{second}", ratioLimit=sent[0],
                          seedingTimeLimit=sent[1], inactiveSeedingTimeLimit=sent[2])
        assert answer.status_code == 400, sent
        assert answer.text.startswith("Invalid "), (sent, answer.text)
    assert records_by_name(api)["q0"]["ratio_limit"] == 5
    assert records_by_name(api)["q1"]["ratio_limit"] == 5
    answer = api.post("torrents/setShareLimits", hashes=first, ratioLimit="3", seedingTimeLimit="3")
    assert answer.status_code == 400
    assert limits("0", "-99999999999", "10") == (0, -1, 10)


def trackers_of(api, torrent_id):
    answer = api.get("torrents/trackers", hash=torrent_id)
    assert answer.status_code == 200, answer.text
    return answer.json()


def test_trackers_listed_added_edited_and_removed(launcher, tracker, tmp_path):  # noqa: F811
    api = WebAPI(launcher, settings=instance_settings())
    data = tmp_path / "data"
    public, _ = make_torrent(tmp_path, data, "public", [40_000], f"--tracker={tracker.url}")
    private, _ = make_torrent(tmp_path, data, "private", [30_000], "--private")
    for path in (public, private):
        assert upload(api, [path], savepath=str(data), skip_checking="true").text == "Ok."
    wait_for_records(api, lambda records: len(records) == 2)
    ids = {name: record["hash"] for name, record in records_by_name(api).items()}

    listing = []

    def working():
        nonlocal listing
        listing = trackers_of(api, ids["public"])
        return len(listing) == 4 and listing[3]["status"] == 2

    assert harness.wait_for(working), listing
    # The test profile turns DHT and LSD off; peer exchange stays on.
    kinds = {"url": str, "tier": int, "status": int, "msg": str, "num_peers": int, "num_seeds": int,
             "num_leeches": int, "num_downloaded": int}
    for row in listing:
        assert {key: type(value) for key, value in row.items()} == kinds, row
    assert [(row["url"], row["tier"], row["status"], row["msg"]) for row in listing[:3]] == [
        ("** [DHT] **", -1, 0, ""), ("** [PeX] **", -1, 2, ""), ("** [LSD] **", -1, 0, "")]
    assert (listing[3]["url"], listing[3]["tier"]) == (tracker.url, 0)

    private_rows = trackers_of(api, ids["private"])
    assert [(row["url"], row["status"], row["msg"]) for row in private_rows] == [
        ("** [DHT] **", 0, "This torrent is private"), ("** [PeX] **", 0, "This torrent is private"),
        ("** [LSD] **", 0, "This torrent is private")]

    def urls_and_tiers(torrent_id):
        return sorted((row["tier"], row["url"]) for row in trackers_of(api, torrent_id)[3:])

    base = "http://127.0.0.1:9"
    answer = api.post("torrents/addTrackers", hash=ids["public"],
                      urls=f"\n {base}/a \n\n\n{base}/b\n{tracker.url}\n{base}/c")
    assert (answer.status_code, answer.text) == (200, "")
    expected = [(0, tracker.url), (1, f"{base}/a"), (3, f"{base}/b"), (3, f"{base}/c")]
    assert urls_and_tiers(ids["public"]) == expected

    cases = [
        (dict(origUrl="http://nowhere/x", newUrl="http://nowhere/x"), 200, ""),
        (dict(origUrl=f"{base}/a", newUrl=f"{base}/b"), 409, "New tracker URL already exists"),
        (dict(origUrl="http://nowhere/x", newUrl="http://nowhere/y"), 409, "Tracker not found"),
        (dict(origUrl=f"{base}/a", newUrl="http://[::1"), 400, "New tracker URL is invalid"),
        (dict(origUrl=f"{base}/a"), 400, "Bad Request"),
    ]
    for params, status, text in cases:
        answer = api.post("torrents/editTracker", hash=ids["public"], **params)
        assert (answer.status_code, answer.text) == (status, text), params
    assert urls_and_tiers(ids["public"]) == expected
    answer = api.post("torrents/editTracker", hash="0" * 40, origUrl="a", newUrl="b")
    assert answer.status_code == 404

    answer = api.post("torrents/editTracker", hash=ids["public"], origUrl=f"{base}/a", newUrl=f"{base}/renamed")
    assert answer.status_code == 200
    assert urls_and_tiers(ids["public"]) == [(0, tracker.url), (1, f"{base}/renamed"), (3, f"{base}/b"),
                                             (3, f"{base}/c")]

    assert api.post("torrents/addTrackers", hash=ids["private"], urls=f"{base}/b\n{base}/c d").status_code == 200
    answer = api.post("torrents/removeTrackers", hash="*", urls=f"||{base}/b|{base}/c%20d|{base}/nosuch")
    assert (answer.status_code, answer.text) == (200, "")
    assert urls_and_tiers(ids["public"]) == [(0, tracker.url), (1, f"{base}/renamed"), (3, f"{base}/c")]
    assert urls_and_tiers(ids["private"]) == []
    assert api.post("torrents/removeTrackers", hash=ids["public"], urls="|||").status_code == 200
    assert api.post("torrents/removeTrackers", hash=ids["public"], urls=f"{base}/c").status_code == 200
    assert urls_and_tiers(ids["public"]) == [(0, tracker.url), (1, f"{base}/renamed")]
    assert api.post("torrents/removeTrackers", hash="nosuch", urls=f"{base}/c").status_code == 404
    assert api.get("torrents/trackers", hash="nosuch").status_code == 404
    assert api.post("torrents/addTrackers", hash=ids["public"]).status_code == 400


def test_web_seeds_are_checked_decoded_and_edited(queued):
    api = queued
    torrent_id = records_by_name(api)["q0"]["hash"]

    def seeds():
        return sorted(row["url"] for row in api.get("torrents/webseeds", hash=torrent_id).json())

    def wait_seeds(expected):
        assert harness.wait_for(lambda: seeds() == expected), seeds()

    assert seeds() == []
    cases = [
        ("addWebSeeds", dict(urls="|||"), 200, ""),
        ("addWebSeeds", dict(urls="http://a.example/x|ftps://a.example/y"), 400,
         "URL scheme must be one of [http, https, ftp]"),
        ("addWebSeeds", dict(urls="http://a.example/x|http://[bad"), 400, '"http://[bad" is not a valid URL'),
        ("addWebSeeds", dict(), 400, "Bad Request"),
        ("editWebSeed", dict(origUrl="http://none.example/", newUrl="http://none.example/"), 200, ""),
        ("editWebSeed", dict(origUrl="http://none.example/", newUrl="http://other.example/"), 409,
         '"http://none.example/" is not an existing URL'),
        ("editWebSeed", dict(origUrl="gopher://x/", newUrl="http://other.example/"), 400,
         "URL scheme must be one of [http, https, ftp]"),
        ("removeWebSeeds", dict(urls="mailto:x@example.com"), 400, "URL scheme must be one of [http, https, ftp]"),
    ]
    for action, params, status, text in cases:
        answer = api.post(f"torrents/{action}", hash=torrent_id, **params)
        assert (answer.status_code, answer.text) == (status, text), (action, params)
    assert api.get("torrents/webseeds", hash="nosuch").status_code == 404
    assert seeds() == []

    answer = api.post("torrents/addWebSeeds", hash=torrent_id, urls="HTTP://a.example/%7Ex|http://a.example/~x|ftp://b/")
    assert (answer.status_code, answer.text) == (200, "")
    wait_seeds(["ftp://b/", "http://a.example/~x"])
    answer = api.post("torrents/editWebSeed", hash=torrent_id, origUrl="ftp://b/", newUrl="https://c/")
    assert answer.status_code == 200
    wait_seeds(["http://a.example/~x", "https://c/"])
    assert api.post("torrents/removeWebSeeds", hash=torrent_id, urls="http://a.example/%7ex").status_code == 200
    wait_seeds(["https://c/"])


def test_add_peers_joins_two_instances(launcher, tmp_path):
    data = tmp_path / "data"
    path, _ = make_torrent(tmp_path, data, "shared", [300_000, 1000])
    seeder_port = harness.free_port()
    seeder = WebAPI(launcher, settings=dict(instance_settings(), **{"BitTorrent/Session/Port": str(seeder_port)}))
    leecher = WebAPI(launcher, settings=instance_settings(), name="leecher")
    assert upload(seeder, [path], savepath=str(data), skip_checking="true").text == "Ok."
    assert upload(leecher, [path], savepath=str(tmp_path / "download")).text == "Ok."
    torrent_id = wait_for_records(leecher, lambda records: len(records) == 1)[0]["hash"]
    # Slow enough that the two stay connected while the peers are looked at.
    assert leecher.post("torrents/setDownloadLimit", hashes=torrent_id, limit="30000").status_code == 200
    wait_for_records(seeder, lambda records: len(records) == 1 and records[0]["state"] in ("stalledUP", "uploading"))

    for peers in ("bad||[::1]:0", ""):
        answer = leecher.post("torrents/addPeers", hashes="nosuch", peers=peers)
        assert (answer.status_code, answer.text) == (400, "No valid peers were specified")
    answer = leecher.post("torrents/addPeers", hashes="nosuch", peers="10.0.0.1:6881")
    assert (answer.status_code, answer.json()) == (200, {})
    assert leecher.post("torrents/addPeers", hashes=torrent_id).status_code == 400

    answer = leecher.post("torrents/addPeers", hashes=f"{torrent_id.upper()}|nosuch",
                          peers=f" 127.0.0.1:{seeder_port} |bad||[::1]:0")
    assert (answer.status_code, answer.json()) == (200, {torrent_id: {"added": 1, "failed": 3}})

    peers = {}

    def connected():
        nonlocal peers
        peers = leecher.get("sync/torrentPeers", hash=torrent_id).json()["peers"]
        # The flags fill in once the two are exchanging pieces.
        return [(address.rsplit(":", 1)[1], bool(peer["flags"])) for address, peer in peers.items()] \
            == [(str(seeder_port), True)]

    assert harness.wait_for(connected), peers
    assert leecher.post("torrents/setDownloadLimit", hashes=torrent_id, limit="0").status_code == 200
    # The last piece can show in a status a moment before the engine's word
    # that the torrent finished: the state follows with that word.
    wait_for_records(leecher, lambda records: records[0]["progress"] == 1
                     and records[0]["state"] in ("stalledUP", "uploading"))


def test_add_peers_takes_a_bounded_list_and_logs_it_in_short(content):
    api, ids, _, _ = content
    torrent_id = ids["multi"]
    peers = [f"127.0.{index // 250}.{1 + index % 250}:6881" for index in range(1001)]

    answer = api.post("torrents/addPeers", hashes=torrent_id, peers="|".join(peers))
    assert (answer.status_code, answer.text) == (400, "Too many peers: 1001 given, at most 1000 per request.")
    answer = api.post("torrents/addPeers", hashes=torrent_id, peers="|".join(peers[:999] + [""]))
    assert (answer.status_code, answer.json()) == (200, {torrent_id: {"added": 999, "failed": 1}})

    def lines(text):
        return [entry["message"] for entry in api.get("log/main").json() if text in entry["message"]]

    assert harness.wait_for(lambda: lines("more peers were handed"))
    assert len(lines('" is added to torrent "multi"')) == 10
    assert lines("more peers were handed") == ['989 more peers were handed to torrent "multi": 989 added, 0 failed']


PROPERTY_KINDS = {
    "infohash_v1": str, "infohash_v2": str, "name": str, "hash": str, "time_elapsed": int, "seeding_time": int,
    "eta": int, "nb_connections": int, "nb_connections_limit": int, "total_downloaded": int,
    "total_downloaded_session": int, "total_uploaded": int, "total_uploaded_session": int, "dl_speed": int,
    "dl_speed_avg": int, "up_speed": int, "up_speed_avg": int, "dl_limit": int, "up_limit": int,
    "total_wasted": int, "seeds": int, "seeds_total": int, "peers": int, "peers_total": int,
    "share_ratio": (int, float), "popularity": (int, float), "reannounce": int, "total_size": int,
    "pieces_num": int, "piece_size": int, "pieces_have": int, "created_by": str, "is_private": bool,
    "private": (bool, type(None)), "addition_date": int, "last_seen": int, "completion_date": int,
    "creation_date": int, "save_path": str, "download_path": str, "comment": str, "has_metadata": bool,
    "progress": (int, float),
}


@pytest.fixture
def content(launcher, tmp_path):
    """A complete three-file torrent (the middle file empty) and a magnet
    link without metadata, both stopped."""
    api = WebAPI(launcher, settings=instance_settings())
    data = tmp_path / "data"
    path, _ = make_torrent(tmp_path, data, "multi", [100_000, 0, 50_000])
    assert upload(api, [path], savepath=str(data), skip_checking="true", stopped="true").text == "Ok."
    magnet = "magnet:?xt=urn:btih:" + "cd" * 20 + "&dn=bare"
    assert api.post("torrents/add", urls=magnet, stopped="true", savepath=str(tmp_path / "bare")).text == "Ok."
    records = wait_for_records(api, lambda records: len(records) == 2 and all(
        r["state"] in ("stoppedUP", "stoppedDL") for r in records))
    ids = {record["name"]: record["hash"] for record in records}
    return api, ids, data, path


def test_properties_of_torrents_with_and_without_metadata(content):
    api, ids, data, _ = content
    for name, torrent_id in ids.items():
        answer = api.get("torrents/properties", hash=torrent_id)
        assert answer.status_code == 200 and answer.headers["content-type"].startswith("application/json")
        properties = answer.json()
        assert sorted(properties) == sorted(PROPERTY_KINDS)
        for key, kind in PROPERTY_KINDS.items():
            assert isinstance(properties[key], kind) and not (kind is int and isinstance(properties[key], bool)), \
                (name, key, properties[key])

    multi = api.get("torrents/properties", hash=ids["multi"]).json()
    assert (multi["name"], multi["hash"], multi["infohash_v1"], multi["infohash_v2"]) == \
        ("multi", ids["multi"], ids["multi"], "")
    assert (multi["total_size"], multi["pieces_have"], multi["pieces_num"], multi["progress"]) == \
        (150_000, multi["pieces_num"], -(-150_000 // multi["piece_size"]), 1)
    assert (multi["is_private"], multi["private"], multi["has_metadata"]) == (False, False, True)
    assert (multi["dl_limit"], multi["up_limit"], multi["save_path"], multi["download_path"]) == \
        (-1, -1, str(data), "")
    assert (multi["time_elapsed"], multi["dl_speed_avg"], multi["up_speed_avg"]) == (0, -1, -1)
    assert multi["addition_date"] > 1_600_000_000 and multi["completion_date"] >= multi["addition_date"]

    api.post("torrents/setDownloadLimit", hashes=ids["multi"], limit="4096")
    assert api.get("torrents/properties", hash=ids["multi"]).json()["dl_limit"] == 4096

    bare = api.get("torrents/properties", hash=ids["bare"]).json()
    assert (bare["has_metadata"], bare["private"], bare["is_private"]) == (False, None, False)
    assert (bare["total_size"], bare["pieces_num"], bare["piece_size"], bare["completion_date"]) == (-1, -1, -1, -1)

    assert api.get("torrents/properties", hash="nosuch").status_code == 404
    assert api.get("torrents/properties").status_code == 400


def test_files_priorities_and_pieces(content):
    api, ids, data, _ = content
    torrent_id = ids["multi"]
    piece_size = api.get("torrents/properties", hash=torrent_id).json()["piece_size"]

    files = api.get("torrents/files", hash=torrent_id).json()
    assert [(f["index"], f["name"], f["size"], f["progress"], f["priority"]) for f in files] == [
        (0, "multi/f0.bin", 100_000, 1, 1), (1, "multi/f1.bin", 0, 1, 1), (2, "multi/f2.bin", 50_000, 1, 1)]
    assert [sorted(f) for f in files] == [sorted(["index", "name", "size", "progress", "priority", "availability",
                                                  "piece_range", "is_seed"])] + [sorted(
        ["index", "name", "size", "progress", "priority", "availability", "piece_range"])] * 2
    assert files[0]["is_seed"] is True
    assert files[0]["piece_range"] == [0, (100_000 - 1) // piece_size]
    assert files[2]["piece_range"][1] == (150_000 - 1) // piece_size
    assert files[1]["availability"] in (1, -1)

    picked = api.get("torrents/files", hash=torrent_id, indexes="2|0|2").json()
    assert [(f["index"], "is_seed" in f) for f in picked] == [(2, False), (0, True), (2, False)]
    cases = [("", 409, '"" is not a valid file index.'), ("1|x", 409, '"x" is not a valid file index.'),
             ("-1", 409, '"-1" is not a valid file index.'), ("3", 409, "Index 3 is out of bounds."),
             ("99999999999", 409, '"99999999999" is not a valid file index.'),
             ("0|1|2|0", 400, "Too many file indexes: 4 given, the torrent has 3 files."),
             ("0|x|2|0", 400, "Too many file indexes: 4 given, the torrent has 3 files."),
             ("|".join(["2"] * 1_000_000), 400, "Too many file indexes: 1000000 given, the torrent has 3 files.")]
    for indexes, status, text in cases:
        answer = api.post("torrents/files", hash=torrent_id, indexes=indexes)
        assert (answer.status_code, answer.text) == (status, text), indexes[:20]
    assert api.get("torrents/files", hash=ids["bare"]).json() == []
    answer = api.get("torrents/files", hash=ids["bare"], indexes="0")
    assert (answer.status_code, answer.text) == (409, "Index 0 is out of bounds.")

    def priorities():
        return [f["priority"] for f in api.get("torrents/files", hash=torrent_id).json()]

    cases = [
        (dict(hash=torrent_id, id="0", priority="3"), 400, "Priority is not valid"),
        (dict(hash="nosuch", id="0", priority="-1"), 400, "Priority is not valid"),
        (dict(hash="nosuch", id="0", priority="high"), 400, "Priority must be an integer"),
        (dict(hash="nosuch", id="0", priority="6"), 404, None),
        (dict(hash=ids["bare"], id="0", priority="6"), 409, "Torrent's metadata has not yet downloaded"),
        (dict(hash=torrent_id, id="0|5", priority="0"), 409, "File ID is not valid"),
        (dict(hash=torrent_id, id="0|-1", priority="0"), 409, "File ID is not valid"),
        (dict(hash=torrent_id, id="0|", priority="0"), 400, "File IDs must be integers"),
        (dict(hash=torrent_id, id="0"), 400, "Bad Request"),
    ]
    for params, status, text in cases:
        answer = api.post("torrents/filePrio", **params)
        assert answer.status_code == status and (text is None or answer.text == text), params
    assert priorities() == [1, 1, 1]

    for id_text, priority, expected in [("0|2", "6", [6, 1, 6]), ("2", "0", [6, 1, 0]), ("1|0", "7", [7, 7, 0]),
                                        ("1", "7", [7, 7, 0])]:
        answer = api.post("torrents/filePrio", hash=torrent_id, id=id_text, priority=priority)
        assert (answer.status_code, answer.text) == (200, "")
        assert harness.wait_for(lambda: priorities() == expected), (priorities(), expected)

    count = -(-150_000 // piece_size)
    assert api.get("torrents/pieceStates", hash=torrent_id).json() == [2] * count
    assert api.get("torrents/pieceStates", hash=ids["bare"]).json() == []
    whole = (data / "multi" / "f0.bin").read_bytes() + (data / "multi" / "f2.bin").read_bytes()
    expected = [hashlib.sha1(whole[i:i + piece_size]).hexdigest() for i in range(0, len(whole), piece_size)]
    assert api.get("torrents/pieceHashes", hash=torrent_id).json() == expected
    assert api.get("torrents/pieceHashes", hash=ids["bare"]).json() == []
    for action in ("files", "pieceStates", "pieceHashes"):
        assert api.get(f"torrents/{action}", hash="nosuch").status_code == 404


def test_rename_and_renamed_files_move_on_disk(content):
    api, ids, data, _ = content
    torrent_id = ids["multi"]
    assert api.post("torrents/start", hashes=torrent_id).status_code == 200
    wait_for_records(api, lambda records: any(r["name"] == "multi" and r["state"] in ("stalledUP", "uploading")
                                               for r in records))

    cases = [("  ", "nosuch", 409, "Incorrect torrent name"), ("x", "nosuch", 404, None)]
    for name, target, status, text in cases:
        answer = api.post("torrents/rename", hash=target, name=name)
        assert answer.status_code == status and (text is None or answer.text == text), name
    for name, expected in [("  Shown \n", "Shown"), ("a\r\nb", "a b"), ("a\n\rb", "a  b"), ("multi", "multi")]:
        assert api.post("torrents/rename", hash=torrent_id, name=name).status_code == 200
        assert harness.wait_for(lambda: any(r["name"] == expected for r in info(api))), expected

    def names():
        return [f["name"] for f in api.get("torrents/files", hash=torrent_id).json()]

    before = {path.relative_to(data).as_posix(): path.read_bytes() for path in data.rglob("*") if path.is_file()}
    cases = [
        ("renameFile", "multi/f0.bin", "", "The new path is invalid: ''."),
        ("renameFile", "multi/f0.bin", "/tmp/evil.bin", "Absolute path isn't allowed: '/tmp/evil.bin'."),
        ("renameFile", "multi/f0.bin", "multi/../../evil.bin", "The new path is invalid: 'multi/../../evil.bin'."),
        ("renameFile", "multi/f0.bin", "multi/./f9.bin", "The new path is invalid: 'multi/./f9.bin'."),
        ("renameFile", "multi/../multi/f0.bin", "multi/f9.bin", "The old path is invalid: 'multi/../multi/f0.bin'."),
        ("renameFile", "multi/f0.bin", "multi/f2.bin", "The file already exists: 'multi/f2.bin'."),
        ("renameFile", "multi/nosuch.bin", "multi/f9.bin", "No such file: 'multi/nosuch.bin'."),
        ("renameFolder", "multi/f0.bin", "other", "No such folder: 'multi/f0.bin'."),
        ("renameFolder", "multi", "..", "The new path is invalid: '..'."),
        ("renameFolder", "multi", "/elsewhere", "Absolute path isn't allowed: '/elsewhere'."),
    ]
    for action, old, new, text in cases:
        answer = api.post(f"torrents/{action}", hash=torrent_id, oldPath=old, newPath=new)
        assert (answer.status_code, answer.text) == (409, text), (action, old, new)
    assert api.post("torrents/renameFile", hash="nosuch", oldPath="a", newPath="b").status_code == 404
    assert names() == ["multi/f0.bin", "multi/f1.bin", "multi/f2.bin"]
    assert {path.relative_to(data).as_posix(): path.read_bytes() for path in data.rglob("*") if path.is_file()} \
        == before

    answer = api.post("torrents/renameFile", hash=torrent_id, oldPath="multi/f0.bin", newPath="multi/sub/zero.bin")
    assert (answer.status_code, answer.text) == (200, "")
    assert harness.wait_for(lambda: (data / "multi" / "sub" / "zero.bin").is_file())
    assert (data / "multi" / "sub" / "zero.bin").read_bytes() == before["multi/f0.bin"]
    assert not (data / "multi" / "f0.bin").exists()
    assert harness.wait_for(lambda: names()[0] == "multi/sub/zero.bin"), names()

    answer = api.post("torrents/renameFolder", hash=torrent_id, oldPath="multi", newPath="renamed")
    assert (answer.status_code, answer.text) == (200, "")
    assert harness.wait_for(lambda: names() == ["renamed/sub/zero.bin", "renamed/f1.bin", "renamed/f2.bin"]), names()
    assert harness.wait_for(lambda: (data / "renamed" / "f2.bin").is_file())
    assert (data / "renamed" / "sub" / "zero.bin").read_bytes() == before["multi/f0.bin"]
    assert (data / "renamed" / "f2.bin").read_bytes() == before["multi/f2.bin"]


def test_export_returns_the_torrent_file(content):
    api, ids, _, path = content
    answer = api.get("torrents/export", hash=ids["multi"].upper())
    assert answer.status_code == 200
    assert answer.headers["content-type"].startswith("application/x-bittorrent")
    assert f'filename="{ids["multi"]}.torrent"' in answer.headers["content-disposition"]
    exported, _ = harness.bdecode(answer.content)
    original, _ = harness.bdecode(path.read_bytes())
    assert exported[b"info"] == original[b"info"]

    answer = api.get("torrents/export", hash=ids["bare"])
    assert (answer.status_code, answer.text) == (409, "Unable to export torrent file. Error: Missing metadata")
    assert api.get("torrents/export", hash="nosuch").status_code == 404


def test_ssl_parameters_set_and_read_back(content, tmp_path):
    api, ids, _, _ = content
    torrent_id = ids["multi"]
    key, cert = tmp_path / "key.pem", tmp_path / "cert.pem"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-keyout", str(key), "-out", str(cert), "-days", "2", "-subj", "/CN=zendrix-test"],
                   check=True, capture_output=True)
    dh = "-----BEGIN DH PARAMETERS-----\nMAA=\n-----END DH PARAMETERS-----\n"

    answer = api.get("torrents/SSLParameters", hash=torrent_id)
    assert (answer.status_code, answer.json()) == (200, {"ssl_certificate": "", "ssl_private_key": "",
                                                         "ssl_dh_params": ""})
    assert answer.headers["cache-control"] == "no-store"

    good = dict(ssl_certificate=cert.read_text(), ssl_private_key=key.read_text(), ssl_dh_params=dh)
    for broken in (dict(good, ssl_dh_params=""), dict(good, ssl_certificate="junk"),
                   dict(good, ssl_private_key="junk")):
        assert api.post("torrents/setSSLParameters", hash=torrent_id, **broken).status_code == 415
    partial = dict(good)
    del partial["ssl_dh_params"]
    assert api.post("torrents/setSSLParameters", hash=torrent_id, **partial).status_code == 400
    assert api.post("torrents/setSSLParameters", hash="nosuch", **good).status_code == 404
    assert api.get("torrents/SSLParameters", hash=torrent_id).json()["ssl_dh_params"] == ""

    assert api.post("torrents/setSSLParameters", hash=torrent_id, **good).status_code == 200
    stored = api.get("torrents/SSLParameters", hash=torrent_id).json()
    assert stored["ssl_certificate"].strip() == cert.read_text().strip()
    assert stored["ssl_private_key"].startswith("-----BEGIN") and "PRIVATE KEY" in stored["ssl_private_key"]
    assert stored["ssl_dh_params"] == dh


def test_locations_move_data_and_refuse_unusable_folders(content, tmp_path):
    api, ids, data, _ = content
    torrent_id = ids["multi"]
    originals = {name: (data / "multi" / name).read_bytes() for name in ("f0.bin", "f2.bin")}
    blocker = tmp_path / "plain-file"
    blocker.write_text("not a folder")

    cases = [
        ("setLocation", dict(hashes=torrent_id, location=" \t "), 400, "Save path cannot be empty"),
        ("setLocation", dict(hashes=torrent_id, location=str(blocker / "sub")), 409, "Cannot make save path"),
        ("setLocation", dict(hashes=torrent_id), 400, "Bad Request"),
        # Nothing can be made there.
        ("setLocation", dict(hashes=torrent_id, location="/proc"), 403, "Cannot write to directory"),
        ("setSavePath", dict(id=torrent_id, path="/proc"), 403, "Cannot write to directory"),
        ("setSavePath", dict(id=torrent_id, path=""), 400, "Save path cannot be empty"),
        ("setSavePath", dict(id=torrent_id, path=str(blocker / "sub")), 409, "Cannot create target directory"),
        ("setDownloadPath", dict(id=torrent_id, path=str(blocker / "sub")), 409, "Cannot create target directory"),
        ("setDownloadPath", dict(path="x"), 400, "Bad Request"),
    ]
    for action, params, status, text in cases:
        answer = api.post(f"torrents/{action}", **params)
        assert (answer.status_code, answer.text) == (status, text), (action, params)
    assert records_by_name(api)["multi"]["save_path"] == str(data)

    def moved_to(folder):
        def check():
            record = records_by_name(api)["multi"]
            return record["save_path"] == str(folder) and all(
                (folder / "multi" / name).is_file() and (folder / "multi" / name).read_bytes() == content
                for name, content in originals.items()) and not (data / "multi" / "f0.bin").exists()
        assert harness.wait_for(check), records_by_name(api)["multi"]

    # A trailing separator is dropped; the torrent leaves automatic management.
    assert api.post("torrents/setAutoManagement", hashes=torrent_id, enable="true").status_code == 200
    first = tmp_path / "first" / "deeper"
    answer = api.post("torrents/setLocation", hashes=f"nosuch|{torrent_id}", location=f"  {first}/  ")
    assert (answer.status_code, answer.text) == (200, "")
    moved_to(first)
    assert records_by_name(api)["multi"]["auto_tmm"] is False
    logged = [entry["message"] for entry in api.get("log/main").json()]
    assert any(m.startswith('WebUI Set location: moving "multi", from "') and m.endswith(f'" to "{first}"')
               for m in logged), logged

    data = first
    assert api.post("torrents/setLocation", hashes="nosuch", location=str(tmp_path / "only-made")).status_code == 200
    assert (tmp_path / "only-made").is_dir()

    # A relative folder lies under the default save path, for the check and for the torrent.
    default = Path(api.get("app/defaultSavePath").text)
    answer = api.post("torrents/setSavePath", id=f"{torrent_id}|nosuch", path="relative/place")
    assert (answer.status_code, answer.text) == (200, "")
    moved_to(default / "relative" / "place")

    # Torrents under automatic management keep their paths.
    assert api.post("torrents/setAutoManagement", hashes=ids["bare"], enable="true").status_code == 200
    bare_auto = wait_for_records(api, lambda records: any(r["name"] == "bare" and r["auto_tmm"] for r in records))
    bare_path = next(r for r in bare_auto if r["name"] == "bare")["save_path"]
    second = tmp_path / "second"
    assert api.post("torrents/setSavePath", id="all", path=str(second)).status_code == 200
    moved_to(second)
    assert records_by_name(api)["bare"]["save_path"] == bare_path

    incomplete = tmp_path / "incomplete"
    assert api.post("torrents/setDownloadPath", id=torrent_id, path=str(incomplete)).status_code == 200
    assert incomplete.is_dir()
    assert harness.wait_for(lambda: records_by_name(api)["multi"]["download_path"] == str(incomplete))
    assert api.post("torrents/setDownloadPath", id=torrent_id, path="").status_code == 200
    assert harness.wait_for(lambda: records_by_name(api)["multi"]["download_path"] == "")
