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
        # What the records must show of the changes that keep no trace in the
        # engine's status, by torrent: a stale record is caught here, as the
        # views and lists agree with each other however stale they are.
        self.expected = {}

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

    def expect(self, hashes, **fields):
        for hash_ in hashes.split("|"):
            self.expected.setdefault(hash_, {}).update(fields)

    def one(self):
        ids = self.ids()

        def post(action, **params):
            # Some changes are refused by design (a category that exists);
            # those whose outcome is checked must have been taken.
            response = self.api.post(action, **params)
            assert response.status_code in (200, 409), (action, response.text)
            return response
        kinds = ["stop", "start", "category", "tags", "untag", "rename", "limits", "trackers", "untrack",
                 "sequential", "categories", "tag list", "add", "add", "delete", "delete",
                 "queue", "queue", "share limits", "super seeding", "first last", "automatic", "force start",
                 "location", "edit category"]
        kind = self.rng.choice(kinds) if ids else "add"
        if kind == "add" or (kind == "delete" and len(ids) < 4):
            self.add(self.rng.randint(1, 2))
        elif kind == "delete":
            hash_ = self.rng.choice(ids)
            assert post("torrents/delete", hashes=hash_, deleteFiles="false").status_code == 200
            self.expected.pop(hash_, None)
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
        elif kind == "queue":
            # One torrent moves; the others it passes move too.
            action = self.rng.choice(["increasePrio", "decreasePrio", "topPrio", "bottomPrio"])
            post(f"torrents/{action}", hashes=self.some(ids))
        elif kind == "share limits":
            hashes = self.some(ids)
            ratio, seeding, inactive = (self.rng.choice(["-2", "-1", "1.5"]), self.rng.choice(["-2", "-1", "30"]),
                                        self.rng.choice(["-2", "-1", "60"]))
            assert post("torrents/setShareLimits", hashes=hashes, ratioLimit=ratio, seedingTimeLimit=seeding,
                 inactiveSeedingTimeLimit=inactive).status_code == 200
            self.expect(hashes, ratio_limit=float(ratio), seeding_time_limit=int(seeding),
                        inactive_seeding_time_limit=int(inactive))
        elif kind == "super seeding":
            post("torrents/setSuperSeeding", hashes=self.some(ids), value=self.rng.choice(["true", "false"]))
        elif kind == "first last":
            hashes = self.some(ids)
            assert post("torrents/toggleFirstLastPiecePrio", hashes=hashes).status_code == 200
            for hash_ in hashes.split("|"):
                was = self.expected.get(hash_, {}).get("f_l_piece_prio", False)
                self.expect(hash_, f_l_piece_prio=not was)
        elif kind == "automatic":
            hashes, enable = self.some(ids), self.rng.choice(["true", "false"])
            assert post("torrents/setAutoManagement", hashes=hashes, enable=enable).status_code == 200
            self.expect(hashes, auto_tmm=(enable == "true"))
        elif kind == "force start":
            post("torrents/setForceStart", hashes=self.some(ids), value=self.rng.choice(["true", "false"]))
        elif kind == "location":
            hashes, location = self.some(ids), str(self.tmp_path / f"moved{self.rng.randint(0, 2)}")
            assert post("torrents/setLocation", hashes=hashes, location=location).status_code == 200
            self.expect(hashes, auto_tmm=False)
        elif kind == "edit category":
            # Torrents under automatic management follow their category's folder.
            # A changed folder takes them out of it first (the default of
            # "category_changed_tmm_enabled"), so they stay where they are.
            name = self.rng.choice(CATEGORIES)
            members = [record["hash"] for record in self.api.get("torrents/info").json() if record["category"] == name]
            response = post("torrents/editCategory", category=name,
                            savePath=str(self.tmp_path / f"{name}{self.rng.randint(0, 2)}"))
            if response.status_code == 200 and members:
                self.expect("|".join(members), auto_tmm=False)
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


def records_hold(expected, view):
    """The fields each change set are shown, and the queue positions of the
    torrents in the queue are 1 to their count: a record left behind by a move
    that passed it would repeat a position."""
    torrents = view["torrents"]
    for hash_, fields in expected.items():
        if any(torrents.get(hash_, {}).get(key) != value for key, value in fields.items()):
            return False
    positions = sorted(record["priority"] for record in torrents.values() if record["priority"] > 0)
    return positions == list(range(1, len(positions) + 1))


def agree_at_quiet_point(api, clients, list_gets, expected, where):
    """Every view comes to the fresh one. The last changes may still be on
    their way in the first few polls."""
    changes_expected = expected

    def agree():
        expected = fresh_view(api.get)
        # A client that loses this answer too catches up at the next try.
        for client in clients:
            client.poll()
        views = [comparable(client.view) for client in clients]
        lists = [listed(get) for get in list_gets]
        return (all(view == expected for view in views)
                and all(found == expected["torrents"] for found in lists)
                and records_hold(changes_expected, expected)
                and fresh_view(api.get) == expected)
    assert harness.wait_for(agree, timeout=60, interval=0.2), where


def test_sessions_polling_through_random_changes_agree_with_a_fresh_answer(launcher, tmp_path):
    seed = int(os.environ.get("ZENDRIX_SYNC_SEED", random.randrange(1 << 30)))
    print("seed", seed)
    rng = random.Random(seed)
    # With the queue on, every torrent has a position the records show.
    settings = {**instance_settings(), "BitTorrent/Session/QueueingSystemEnabled": "true"}
    api = WebAPI(launcher, settings=settings)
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
        agree_at_quiet_point(api, clients, list_gets, changes.expected, (seed, round_))

    # Last, every torrent goes, and with them every tracker.
    assert api.post("torrents/delete", hashes="all", deleteFiles="false").status_code == 200
    agree_at_quiet_point(api, clients, list_gets, {}, (seed, "all deleted"))
    assert {"torrents_removed", "trackers_removed"} <= seen, (seed, seen)
