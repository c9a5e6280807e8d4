"""The torrent lists are shared between clients and built once per status
refresh, yet never staler than a list built for each request: a change made
between two refreshes shows in the very next torrents/info and sync/maindata
answer, and a stopped or started torrent shows its new state at once, not
with the engine's next report. The status refresh is made an hour long once
the torrents have settled, so that nothing but the change itself can show it."""

import hashlib
import json

import harness
from test_list_answers import small_torrent
from webapi import WebAPI

PASSING = {"checkingResumeData", "checkingDL", "checkingUP", "moving", "metaDL", "forcedMetaDL", "unknown"}


def records(api):
    return {record["name"]: record for record in api.get("torrents/info").json()}


def settle_then_stop_refreshing(api, tmp_path, names):
    for name in names:
        (tmp_path / "data").mkdir(exist_ok=True)
        (tmp_path / "data" / name).write_bytes(hashlib.shake_256(name.encode()).digest(2000))
        files = [("torrents", (f"{name}.torrent", small_torrent(name, 2000), "application/x-bittorrent"))]
        response = api.request("POST", "torrents/add", files=files,
                               data={"stopped": "true", "skip_checking": "true", "savepath": str(tmp_path / "data")})
        assert response.text == "Ok."
    last = [None]

    def settled():
        states = {name: record["state"] for name, record in records(api).items()}
        done = (set(states) == set(names)) and not (set(states.values()) & PASSING) and states == last[0]
        last[0] = states
        return done
    assert harness.wait_for(settled, interval=0.5), last[0]
    # The refresh armed now still runs; the one after it waits an hour.
    assert api.post("app/setPreferences", json=json.dumps({"refresh_interval": 3_600_000})).status_code == 200
    # Not a wait for an event but for its absence: the refresh armed before
    # has run, and none will show the changes the test makes.
    harness.wait_for(lambda: False, timeout=1.0)
    return {name: record["hash"] for name, record in records(api).items()}


class Maindata:
    """One web session's sync/maindata view, applied answer by answer."""

    def __init__(self, api):
        self.api = api
        self.rid = 0
        self.torrents = {}

    def poll(self):
        answer = self.api.get("sync/maindata", rid=self.rid).json()
        self.rid = answer["rid"]
        if answer.get("full_update"):
            self.torrents = {}
        for hash_, values in answer.get("torrents", {}).items():
            self.torrents.setdefault(hash_, {}).update(values)
        for hash_ in answer.get("torrents_removed", []):
            self.torrents.pop(hash_, None)
        return answer


def test_stop_and_start_show_their_state_at_once(launcher, tmp_path):
    api = WebAPI(launcher, settings={"BitTorrent/Session/RefreshInterval": "200"})
    ids = settle_then_stop_refreshing(api, tmp_path, ["one", "two"])
    sync = Maindata(api)
    sync.poll()
    assert {record["state"] for record in records(api).values()} == {"stoppedUP"}

    assert api.post("torrents/start", hashes=ids["one"]).status_code == 200
    assert records(api)["one"]["state"] not in {"stoppedUP", "stoppedDL"} | PASSING
    sync.poll()
    assert sync.torrents[ids["one"]]["state"] == records(api)["one"]["state"]

    assert api.post("torrents/setForceStart", hashes=ids["two"], value="true").status_code == 200
    assert records(api)["two"]["state"] == "forcedUP"
    sync.poll()
    assert sync.torrents[ids["two"]]["state"] == "forcedUP"

    assert api.post("torrents/stop", hashes=f"{ids['one']}|{ids['two']}").status_code == 200
    assert {record["state"] for record in records(api).values()} == {"stoppedUP"}
    sync.poll()
    assert {record["state"] for record in sync.torrents.values()} == {"stoppedUP"}


def test_changes_between_refreshes_show_in_the_next_answer(launcher, tmp_path):
    api = WebAPI(launcher, settings={"BitTorrent/Session/RefreshInterval": "200"})
    ids = settle_then_stop_refreshing(api, tmp_path, ["one", "two"])
    assert api.post("torrents/createCategory", category="films", savePath="").status_code == 200
    records(api)

    # action, its form, the record's key and the value it must show at once
    cases = [
        ("torrents/rename", {"hash": ids["one"], "name": "uno"}, "uno", "name", "uno"),
        ("torrents/setCategory", {"hashes": ids["two"], "category": "films"}, "two", "category", "films"),
        ("torrents/addTags", {"hashes": ids["two"], "tags": "red"}, "two", "tags", "red"),
        ("torrents/setShareLimits", {"hashes": ids["two"], "ratioLimit": "2", "seedingTimeLimit": "30",
                                     "inactiveSeedingTimeLimit": "-2"}, "two", "ratio_limit", 2),
        ("torrents/setUploadLimit", {"hashes": ids["two"], "limit": "4096"}, "two", "up_limit", 4096),
        ("torrents/toggleSequentialDownload", {"hashes": ids["two"]}, "two", "seq_dl", True),
    ]
    for action, form, name, key, value in cases:
        assert api.post(action, **form).status_code == 200, action
        assert records(api)[name][key] == value, action

    # A file renamed on disk: the engine reports it a moment after the call.
    assert api.post("torrents/renameFile", hash=ids["one"], oldPath="one", newPath="one.renamed").status_code == 200
    records(api)
    assert harness.wait_for(lambda: records(api)["uno"]["content_path"].endswith("one.renamed"))

    # Added and removed torrents too.
    files = [("torrents", ("three.torrent", small_torrent("three", 2000), "application/x-bittorrent"))]
    assert api.request("POST", "torrents/add", files=files,
                       data={"stopped": "true", "savepath": str(tmp_path / "data")}).text == "Ok."
    assert harness.wait_for(lambda: "three" in records(api))
    assert api.post("torrents/delete", hashes=ids["two"], deleteFiles="false").status_code == 200
    assert harness.wait_for(lambda: "two" not in records(api))
    assert set(records(api)) == {"uno", "three"}
