"""The maindata exchange of the scope "sync" through the real binary: the
full view with its response id, categories, tags, torrents and trackers seen
incrementally as they come and go, an answer lost and asked for again, bad
response ids, and two web sessions each with its own sequence."""

import re
import time

import pytest
import requests

import harness
from test_torrent_lifecycle import Tracker
from test_torrents_api import check_record, instance_settings, make_torrent, upload
from webapi import WebAPI, PASSWORD_LINE, USERNAME_LINE

SERVER_STATE_KEYS = {
    "dl_info_speed", "dl_info_data", "up_info_speed", "up_info_data", "dl_rate_limit", "up_rate_limit",
    "dht_nodes", "connection_status", "read_cache_hits", "alltime_dl", "alltime_ul", "total_wasted_session", "global_ratio",
    "total_peer_connections", "total_buffers_size", "write_cache_overload", "read_cache_overload",
    "queued_io_jobs", "average_time_queue", "total_queued_size", "last_external_address_v4",
    "last_external_address_v6", "free_space_on_disk", "queueing", "use_alt_speed_limits",
    "refresh_interval", "use_subcategories",
}
CONTAINERS = ("categories", "tags", "torrents", "trackers", "server_state")
TRACKER = "http://127.0.0.1:9/announce"
OTHER_TRACKER = "http://127.0.0.1:9/other"


class Client:
    """Polls maindata as a browser page does and keeps the view it builds."""

    def __init__(self, get):
        self.get = get
        self.rid = 0
        self.view = {"categories": {}, "tags": [], "torrents": {}, "trackers": {}, "server_state": {}}

    def raw(self, rid):
        response = self.get("sync/maindata", rid=str(rid))
        assert response.status_code == 200, response.text
        assert response.headers["content-type"].startswith("application/json")
        return response.json()

    def apply(self, answer):
        if answer.get("full_update"):
            self.view = {"categories": {}, "tags": [], "torrents": {}, "trackers": {}, "server_state": {}}
        for key in ("categories", "torrents", "server_state"):
            for name, value in answer.get(key, {}).items():
                if key == "server_state":
                    self.view[key][name] = value
                else:
                    self.view[key].setdefault(name, {}).update(value)
        for name, ids in answer.get("trackers", {}).items():
            self.view["trackers"][name] = sorted(ids)
        self.view["tags"] += [tag for tag in answer.get("tags", []) if tag not in self.view["tags"]]
        for key in ("categories", "torrents", "trackers"):
            for name in answer.get(key + "_removed", []):
                self.view[key].pop(name, None)
        self.view["tags"] = [tag for tag in self.view["tags"] if tag not in answer.get("tags_removed", [])]

    def poll(self):
        answer = self.raw(self.rid)
        self.apply(answer)
        self.rid = answer["rid"]
        return answer

    def wait(self, predicate):
        """Polls until the view satisfies predicate; returns the answers seen."""
        answers = []

        def check():
            answers.append(self.poll())
            return predicate(self.view)
        assert harness.wait_for(check), (self.view, answers)
        return answers


def merged(answers, key):
    result = {}
    for answer in answers:
        for name, value in answer.get(key, {}).items():
            result.setdefault(name, {}).update(value) if isinstance(value, dict) else result.__setitem__(name, value)
    return result


def removed(answers, key):
    return [name for answer in answers for name in answer.get(key + "_removed", [])]


def torrent_ids(api):
    return {record["name"]: record["hash"] for record in api.get("torrents/info").json()}


def add_torrents(api, tmp_path, specs):
    """specs: name -> tracker URL; adds each stopped and returns name -> id."""
    paths = [make_torrent(tmp_path, tmp_path / "content", name, [1000], f"--tracker={url}")[0]
             for name, url in specs.items()]
    assert upload(api, paths, stopped="true", savepath=str(tmp_path / "save")).text == "Ok."
    assert harness.wait_for(lambda: set(specs) <= set(torrent_ids(api)))
    return {name: hash_ for name, hash_ in torrent_ids(api).items() if name in specs}


def check_torrent_record(record, hash_):
    check_record(dict(record, hash=hash_))
    assert "hash" not in record


def test_full_update_then_categories_tags_torrents_and_trackers_incrementally(launcher, tmp_path):
    api = WebAPI(launcher, settings=instance_settings())
    client = Client(api.get)

    # An empty session: only the id, the flag and the server state.
    first = client.poll()
    assert first["rid"] == 1 and first["full_update"] is True
    assert set(first) == {"rid", "full_update", "server_state"}
    assert set(first["server_state"]) == SERVER_STATE_KEYS
    second = client.poll()
    assert second["rid"] == 2 and "full_update" not in second
    assert set(second) <= {"rid", "server_state"}

    # Categories: created whole, edited by difference, removed by name.
    save = str(tmp_path / "films")
    assert api.post("torrents/createCategory", category="films", savePath=save).status_code == 200
    answers = client.wait(lambda view: "films" in view["categories"])
    assert merged(answers, "categories")["films"] == {"name": "films", "savePath": save}
    other = str(tmp_path / "movies")
    assert api.post("torrents/editCategory", category="films", savePath=other).status_code == 200
    answers = client.wait(lambda view: view["categories"]["films"]["savePath"] == other)
    assert merged(answers, "categories") == {"films": {"savePath": other}}
    assert api.post("torrents/removeCategories", categories="films").status_code == 200
    answers = client.wait(lambda view: "films" not in view["categories"])
    assert removed(answers, "categories") == ["films"]

    # Tags.
    assert api.post("torrents/createTags", tags="red,blue").status_code == 200
    client.wait(lambda view: sorted(view["tags"]) == ["blue", "red"])
    assert api.post("torrents/deleteTags", tags="red").status_code == 200
    answers = client.wait(lambda view: view["tags"] == ["blue"])
    assert removed(answers, "tags") == ["red"]

    # Torrents and the trackers they list: two share a URL, one has its own.
    ids = add_torrents(api, tmp_path, {"alpha": TRACKER, "beta": TRACKER, "gamma": OTHER_TRACKER})
    answers = client.wait(lambda view: set(ids.values()) <= set(view["torrents"])
                          and view["trackers"].get(TRACKER) == sorted([ids["alpha"], ids["beta"]]))
    for name, hash_ in ids.items():
        check_torrent_record(client.view["torrents"][hash_], hash_)
        assert client.view["torrents"][hash_]["name"] == name
    assert client.view["trackers"] == {TRACKER: sorted([ids["alpha"], ids["beta"]]), OTHER_TRACKER: [ids["gamma"]]}

    # A change of one torrent carries only that torrent, only what changed;
    # first the new torrents settle (their states after loading).
    # Settled means every torrent in a resting state and then quiet for two
    # seconds, not one quiet answer: on a slow machine the loading states
    # trickle in.
    quiet_since = [time.monotonic()]
    passing = {"checkingResumeData", "checkingDL", "checkingUP", "moving", "metaDL", "forcedMetaDL", "unknown"}

    def settled():
        if "torrents" in client.poll():
            quiet_since[0] = time.monotonic()
        if any(record.get("state") in passing for record in client.view["torrents"].values()):
            quiet_since[0] = time.monotonic()
        return time.monotonic() - quiet_since[0] >= 2.0
    assert harness.wait_for(settled, interval=0.2)
    assert api.post("torrents/addTags", hashes=ids["alpha"], tags="blue").status_code == 200
    answers = client.wait(lambda view: view["torrents"][ids["alpha"]]["tags"] == "blue")
    assert set(merged(answers, "torrents")) == {ids["alpha"]}
    assert "name" not in merged(answers, "torrents")[ids["alpha"]]

    # Removing torrents drops them and the URLs no torrent lists any more.
    assert api.post("torrents/delete", hashes=f"{ids['alpha']}|{ids['gamma']}", deleteFiles="false").status_code == 200
    answers = client.wait(lambda view: set(view["torrents"]) == {ids["beta"]})
    assert sorted(removed(answers, "torrents")) == sorted([ids["alpha"], ids["gamma"]])
    assert removed(answers, "trackers") == [OTHER_TRACKER]
    assert client.view["trackers"] == {TRACKER: [ids["beta"]]}

    # A new full update holds the same view and no removal arrays.
    fresh = Client(api.get)
    answer = fresh.poll()
    assert answer["full_update"] is True and not any(key.endswith("_removed") for key in answer)
    assert answer["rid"] == client.rid + 1

    # The two are compared as taken one right after the other, again until
    # they agree: on a loaded machine a field may change between the two
    # polls, but a change that the increments lost would never agree.
    def agree(full):
        client.poll()
        full.view["server_state"] = client.view["server_state"] = {}
        return full.view == client.view

    def again():
        full = Client(api.get)
        full.poll()
        return full
    assert agree(fresh) or harness.wait_for(lambda: agree(again()), interval=0.2), (fresh.view, client.view)


def test_a_lost_answer_is_carried_again_and_bad_ids_get_a_full_update(launcher, tmp_path):
    api = WebAPI(launcher, settings=instance_settings())
    client = Client(api.get)
    client.poll()
    client.poll()
    accepted = client.rid

    # Nothing changed: only the id, and the server state if it moved.
    assert set(client.raw(accepted)) <= {"rid", "server_state"}
    accepted = client.rid = accepted + 1

    assert api.post("torrents/createCategory", category="music").status_code == 200
    ids = add_torrents(api, tmp_path, {"delta": TRACKER})
    delta = ids["delta"]
    # This answer carries the new torrent whole; the client never gets it.
    assert harness.wait_for(lambda: delta in client.raw(accepted).get("torrents", {}))
    assert api.post("torrents/setCategory", hashes=delta, category="music").status_code == 200
    assert harness.wait_for(lambda: api.get("torrents/info").json()[0]["category"] == "music")

    # Asked again for the accepted id: everything since, the new torrent whole.
    answer = client.raw(accepted)
    assert "full_update" not in answer
    record = answer["torrents"][delta]
    check_torrent_record(record, delta)
    assert record["category"] == "music"
    assert answer["categories"]["music"]["name"] == "music"
    assert answer["trackers"] == {TRACKER: [delta]}

    # Confirming that answer leaves only later changes.
    later = client.raw(answer["rid"])
    assert "torrents" not in later or set(later["torrents"]) <= {delta}
    assert "categories" not in later and "trackers" not in later

    # A removal lost with its answer is still carried by the next.
    accepted = later["rid"]
    assert api.post("torrents/delete", hashes=delta, deleteFiles="false").status_code == 200
    assert harness.wait_for(lambda: api.get("torrents/info").json() == [])
    lost = client.raw(accepted)
    assert lost["torrents_removed"] == [delta]
    again = client.raw(accepted)
    assert again["torrents_removed"] == [delta] and again["trackers_removed"] == [TRACKER]
    assert "full_update" not in again

    # Letters, numbers beyond 32 bits, negative, unknown ids: a full update.
    last = again["rid"]
    for bad in ("abc", str(2**31), "-3", "", "777"):
        answer = client.raw(bad)
        assert answer["full_update"] is True and answer["rid"] == last + 1, bad
        assert "torrents_removed" not in answer and answer["categories"] == {"music": {"name": "music", "savePath": ""}}
        last = answer["rid"]
    # The unknown ids left the accepted one alone: it is still incremental,
    # and the removal that its client never received is still there.
    answer = client.raw(accepted)
    assert "full_update" not in answer and answer["torrents_removed"] == [delta]


def login(api):
    http = requests.Session()
    username = USERNAME_LINE.search(api.process.stdout).group(1)
    password = PASSWORD_LINE.search(api.process.stdout).group(1)
    response = http.post(f"{api.base}/api/v2/auth/login", data={"username": username, "password": password}, timeout=harness.HANG)
    assert response.text == "Ok."
    return lambda action, **params: http.get(f"{api.base}/api/v2/{action}", params=params, timeout=harness.HANG)


def test_two_web_sessions_keep_their_own_sequences(launcher, tmp_path):
    api = WebAPI(launcher, settings=instance_settings())
    first, second = Client(api.get), Client(login(api))
    for _ in range(3):
        first.poll()
    assert first.rid == 3
    # The other session starts its own sequence at 1, with a full view.
    answer = second.poll()
    assert answer["rid"] == 1 and answer["full_update"] is True

    assert api.post("torrents/createTags", tags="shared").status_code == 200
    first.wait(lambda view: view["tags"] == ["shared"])
    # What the first session saw is still news to the second.
    answers = second.wait(lambda view: view["tags"] == ["shared"])
    assert any(answer.get("tags") == ["shared"] for answer in answers)
    # An id of the first sequence means nothing to the second.
    assert second.raw(first.rid + 5)["full_update"] is True


def test_changes_that_undo_each_other_between_two_polls(launcher, tmp_path):
    api = WebAPI(launcher, settings=instance_settings())
    assert api.post("torrents/createCategory", category="old").status_code == 200
    assert api.post("torrents/createTags", tags="old").status_code == 200
    client = Client(api.get)
    client.poll()

    # Added then removed: only the removal; removed then added: only the entry.
    assert api.post("torrents/createCategory", category="brief").status_code == 200
    assert api.post("torrents/removeCategories", categories="brief").status_code == 200
    assert api.post("torrents/removeCategories", categories="old").status_code == 200
    assert api.post("torrents/createCategory", category="old").status_code == 200
    assert api.post("torrents/createTags", tags="brief").status_code == 200
    assert api.post("torrents/deleteTags", tags="brief").status_code == 200
    assert api.post("torrents/deleteTags", tags="old").status_code == 200
    assert api.post("torrents/createTags", tags="old").status_code == 200
    answer = client.poll()
    assert answer["categories_removed"] == ["brief"] and "categories" not in answer
    assert answer["tags_removed"] == ["brief"] and answer["tags"] == ["old"]

    # A torrent that came and went unseen is reported removed, with its URL.
    ids = add_torrents(api, tmp_path, {"fleeting": TRACKER})
    assert api.post("torrents/delete", hashes=ids["fleeting"], deleteFiles="false").status_code == 200
    assert harness.wait_for(lambda: api.get("torrents/info").json() == [])
    answers = client.wait(lambda view: True)
    assert all(ids["fleeting"] not in answer.get("torrents", {}) for answer in answers)
    answer = client.poll()
    assert "torrents" not in answer and "trackers" not in answer
    assert ids["fleeting"] in removed(answers, "torrents") and TRACKER in removed(answers, "trackers")
    # The full view kept each tag and category once.
    full = Client(api.get).poll()
    assert full["tags"] == ["old"] and set(full["categories"]) == {"old"}


@pytest.fixture
def tracker():
    tracker = Tracker()
    yield tracker
    tracker.close()


def test_a_hybrid_renamed_by_its_metadata_leaves_no_dead_entry(launcher, tracker, tmp_path):
    seed_dir = tmp_path / "seed"
    path, magnet = make_torrent(tmp_path, seed_dir, "hybrid", [300_000], f"--tracker={tracker.url}", "--hybrid")
    seeder = WebAPI(launcher, settings=instance_settings())
    assert upload(seeder, [path], savepath=str(seed_dir), skip_checking="true").text == "Ok."
    assert harness.wait_for(lambda: [r["state"] for r in seeder.get("torrents/info").json()] in (["stalledUP"], ["uploading"]))
    new_id = seeder.get("torrents/info").json()[0]["hash"]

    # Added by its version 1 hash alone, it is first listed under that.
    v1 = re.search(r"urn:btih:([0-9a-f]{40})", magnet).group(1)
    assert v1 != new_id
    leecher = WebAPI(launcher, settings=instance_settings(), name="leecher")
    client = Client(leecher.get)
    client.poll()
    link = f"magnet:?xt=urn:btih:{v1}&tr={tracker.url}"
    # Added stopped, so that the metadata cannot arrive before the first
    # listing on a slow machine; started once it is listed.
    assert leecher.post("torrents/add", urls=link, savepath=str(tmp_path / "download"), stopped="true").text == "Ok."
    client.wait(lambda view: v1 in view["torrents"])
    assert leecher.post("torrents/start", hashes=v1).status_code == 200

    # With the metadata it moves to its new id: the old one is removed.
    answers = client.wait(lambda view: new_id in view["torrents"] and view["torrents"][new_id].get("has_metadata"))
    assert v1 not in client.view["torrents"] and v1 in removed(answers, "torrents")
    check_torrent_record(client.view["torrents"][new_id], new_id)
    assert client.view["trackers"] == {tracker.url: [new_id]}


def test_full_answers_of_one_state_are_the_same_bytes_in_every_session(launcher, tmp_path):
    """New web sessions share the torrents and trackers written once for the
    view they start from; a session whose view has moved on since writes its
    own. Either way the full answer for one state is the same text."""
    api = WebAPI(launcher, settings=instance_settings())
    ids = add_torrents(api, tmp_path, {"one": TRACKER, "two": OTHER_TRACKER, "three": TRACKER})
    blank = re.compile(r'"(server_state":\{[^{}]*\}|rid":\d+)')

    def full_text(get):
        response = get("sync/maindata", rid="0")
        assert response.status_code == 200 and response.json()["full_update"] is True
        assert set(response.json()["torrents"]) == set(ids.values())
        return blank.sub("", response.text)

    old = Client(login(api))
    old.poll()
    # The torrents may still be settling: two answers with no refresh
    # between them give the same text.
    seen = []

    def same(first, second, expected=""):
        seen.append((full_text(first), full_text(second)))
        return seen[-1][0] == seen[-1][1] and expected in seen[-1][0]
    assert harness.wait_for(lambda: same(login(api), login(api))), seen[-1]

    assert api.post("torrents/createCategory", category="films", savePath="").status_code == 200
    assert api.post("torrents/setCategory", hashes=ids["one"], category="films").status_code == 200
    old.wait(lambda view: view["torrents"][ids["one"]].get("category") == "films")
    # The old session's view has moved on from the one it started with.
    assert harness.wait_for(lambda: same(old.get, login(api), '"category":"films"')), seen[-1]
