"""Many web sessions poll sync/maindata and torrents/info while torrents,
categories, tags and trackers change at random; at each quiet point every
session's merged view must equal a fresh full answer, and the list must
agree with it. Some sessions lose answers now and then and ask again with
the response id they last confirmed, as a browser does after a failed
request. The seed is printed, so a failure can be replayed."""

import os
import random

import harness
from test_sync_maindata import Client, login
from test_torrents_api import instance_settings, make_torrent, upload
from webapi import WebAPI

TRACKERS = [f"http://127.0.0.1:9/announce/{i}" for i in range(8)]
CATEGORIES = ["films", "music", "books"]
TAGS = ["red", "blue", "green"]
# Values taken from the clock when a record is made: two records of the same
# state may differ in them by a second.
VOLATILE = {"last_activity", "reannounce", "time_active", "seeding_time", "eta"}
CLIENTS = 10
LIST_CLIENTS = 3
ROUNDS = 6
CHANGES_PER_ROUND = 12


class LossyClient(Client):
    """A maindata client that now and then loses an answer: it neither takes
    it in nor confirms it, and asks again with the id it holds."""

    def __init__(self, get, rng, loss, seen):
        super().__init__(get)
        self.rng = rng
        self.loss = loss
        self.seen = seen

    def poll(self):
        answer = self.raw(self.rid)
        if self.rng.random() < self.loss:
            return answer
        self.seen.update(key for key in answer if answer[key])
        self.apply(answer)
        self.rid = answer["rid"]
        return answer


def comparable(view):
    torrents = {hash_: {key: value for key, value in record.items() if key not in VOLATILE}
                for hash_, record in view["torrents"].items()}
    return {
        "categories": view["categories"],
        "tags": sorted(view["tags"]),
        "torrents": torrents,
        "trackers": {url: sorted(ids) for url, ids in view["trackers"].items()},
    }


def fresh_view(get):
    client = Client(get)
    client.poll()
    return comparable(client.view)


def listed(get):
    response = get("torrents/info")
    assert response.status_code == 200, response.text
    return {record.pop("hash"): {key: value for key, value in record.items() if key not in VOLATILE}
            for record in response.json()}


class Changes:
    """Random changes through the API, each one the program must show."""

    def __init__(self, api, rng, tmp_path):
        self.api = api
        self.rng = rng
        self.tmp_path = tmp_path
        self.made = 0

    def ids(self):
        return [record["hash"] for record in self.api.get("torrents/info").json()]

    def some(self, ids):
        return "|".join(self.rng.sample(ids, self.rng.randint(1, min(3, len(ids)))))

    def add(self, count):
        paths = []
        for _ in range(count):
            self.made += 1
            name = f"t{self.made}"
            trackers = [f"--tracker={url}" for url in self.rng.sample(TRACKERS, self.rng.randint(1, 2))]
            paths.append(make_torrent(self.tmp_path, self.tmp_path / "content", name, [1000 + self.made], *trackers)[0])
        assert upload(self.api, paths, stopped="true", savepath=str(self.tmp_path / "save")).text == "Ok."

    def one(self):
        ids = self.ids()
        post = self.api.post
        kinds = ["stop", "start", "category", "tags", "untag", "rename", "limits", "trackers", "untrack",
                 "sequential", "categories", "tag list", "add", "add", "delete", "delete"]
        kind = self.rng.choice(kinds) if ids else "add"
        if kind == "add" or (kind == "delete" and len(ids) < 4):
            self.add(self.rng.randint(1, 2))
        elif kind == "delete":
            post("torrents/delete", hashes=self.rng.choice(ids), deleteFiles="false")
        elif kind == "stop":
            post("torrents/stop", hashes=self.some(ids))
        elif kind == "start":
            post("torrents/start", hashes=self.some(ids))
        elif kind == "category":
            post("torrents/setCategory", hashes=self.some(ids), category=self.rng.choice(CATEGORIES + [""]))
        elif kind == "tags":
            post("torrents/addTags", hashes=self.some(ids), tags=",".join(self.rng.sample(TAGS, 2)))
        elif kind == "untag":
            post("torrents/removeTags", hashes=self.some(ids), tags=self.rng.choice(TAGS))
        elif kind == "rename":
            post("torrents/rename", hash=self.rng.choice(ids), name=f"renamed {self.rng.randint(0, 999)}")
        elif kind == "limits":
            action = self.rng.choice(["torrents/setDownloadLimit", "torrents/setUploadLimit"])
            post(action, hashes=self.some(ids), limit=str(self.rng.choice([0, 1024 * 1024, 2048 * 1024])))
        elif kind == "trackers":
            post("torrents/addTrackers", hash=self.rng.choice(ids), urls=self.rng.choice(TRACKERS))
        elif kind == "untrack":
            post("torrents/removeTrackers", hash=self.rng.choice(ids), urls=self.rng.choice(TRACKERS))
        elif kind == "sequential":
            post("torrents/toggleSequentialDownload", hashes=self.some(ids))
        elif kind == "categories":
            name = self.rng.choice(CATEGORIES)
            if self.rng.random() < 0.5:
                post("torrents/createCategory", category=name, savePath=str(self.tmp_path / name))
            else:
                post("torrents/removeCategories", categories=name)
        else:
            name = self.rng.choice(TAGS)
            post("torrents/createTags" if self.rng.random() < 0.5 else "torrents/deleteTags", tags=name)

    def quiet(self):
        """Stops every torrent, so that what the records show settles."""
        assert self.api.post("torrents/stop", hashes="all").status_code == 200


def agree_at_quiet_point(api, clients, list_gets, where):
    """Every view comes to the fresh one. The last changes may still be on
    their way in the first few polls."""
    def agree():
        expected = fresh_view(api.get)
        # A client that loses this answer too catches up at the next try.
        for client in clients:
            client.poll()
        views = [comparable(client.view) for client in clients]
        lists = [listed(get) for get in list_gets]
        return (all(view == expected for view in views)
                and all(found == expected["torrents"] for found in lists)
                and fresh_view(api.get) == expected)
    assert harness.wait_for(agree, timeout=60, interval=0.2), where


def test_sessions_polling_through_random_changes_agree_with_a_fresh_answer(launcher, tmp_path):
    seed = int(os.environ.get("ZENDRIX_SYNC_SEED", random.randrange(1 << 30)))
    print("seed", seed)
    rng = random.Random(seed)
    api = WebAPI(launcher, settings=instance_settings())
    # What the incremental answers carried: the run must have made each kind of change.
    seen = set()
    clients = [LossyClient(login(api), rng, (0.2 if i % 2 else 0.0), seen) for i in range(CLIENTS)]
    list_gets = [login(api) for _ in range(LIST_CLIENTS)]
    changes = Changes(api, rng, tmp_path)
    changes.add(6)

    for round_ in range(ROUNDS):
        # Changes and polls interleaved: each client polls at its own moments.
        for _ in range(CHANGES_PER_ROUND):
            changes.one()
            for client in rng.sample(clients, rng.randint(1, 4)):
                client.poll()
            for get in rng.sample(list_gets, rng.randint(0, 2)):
                assert get("torrents/info", sort=rng.choice(["name", "size", "state"])).status_code == 200
        changes.quiet()
        agree_at_quiet_point(api, clients, list_gets, (seed, round_))

    # Last, every torrent goes, and with them every tracker.
    assert api.post("torrents/delete", hashes="all", deleteFiles="false").status_code == 200
    agree_at_quiet_point(api, clients, list_gets, (seed, "all deleted"))
    assert {"torrents_removed", "trackers_removed"} <= seen, (seed, seen)
