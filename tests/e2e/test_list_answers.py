"""The bytes of torrents/info and sync/maindata answers stay what they were:
a fixed set of torrents is queried with filters, sorting, paging, hashes,
trackers and gzip, and sync/maindata full and incremental, and each answer
is compared byte for byte with the one recorded from the per-request
implementation these lists had before they were shared between clients.

Only what differs between runs is blanked before the comparison: the
temporary folder, the times of the torrents, their copies among peers and
the server state. The
process runs with a fixed hash seed so that the session's order of the
torrents is the same in every run.

ZDX_RECORD_GOLDEN=1 writes the recorded answers anew instead of comparing."""

import gzip
import hashlib
import json
import os
import re
from pathlib import Path

import requests

import harness
from webapi import WebAPI

GOLDEN = Path(__file__).resolve().parent / "golden" / "listanswers.json"

# Times, and the copies among connected peers, which a late status refresh
# of a torrent that was checked on adding may still turn from -1 to 0.
TIMES = re.compile(r'"(added_on|completion_on|last_activity|seen_complete|availability)":-?\d+')
SERVER_STATE = re.compile(r'"server_state":\{[^{}]*\}')


def small_torrent(name, size, private=False, files=None):
    content = hashlib.shake_256(name.encode()).digest(size)
    info = {"name": name, "piece length": 16384, "pieces": hashlib.sha1(content).digest()}
    if files:
        info["files"] = [{"length": length, "path": [f"f{index}.bin"]} for index, length in enumerate(files)]
        info["pieces"] = b"".join(hashlib.sha1(content[i:i + 16384]).digest()
                                  for i in range(0, sum(files), 16384))
    else:
        info["length"] = size
    if private:
        info["private"] = 1
    return harness.bencode({"announce": f"http://127.0.0.1:9/{name}/announce", "info": info})


# name, size, private, files, skip checking
TORRENTS = [
    ("beta", 1000, False, None, True),
    ("Alpha", 3000, True, None, True),
    ("gamma", 2000, False, None, False),
    ("Delta", 40000, False, [30000, 10000], True),
    ("epsilon", 500, True, None, False),
]
MAGNET = "magnet:?xt=urn:btih:" + "ab" * 20 + "&dn=zeta&tr=http%3A%2F%2F127.0.0.1%3A9%2Fzeta%2Fannounce"


def without_unrecorded_server_state(answer, expected):
    """An incremental answer carries the server state when one of its figures
    changed since the last answer (free disk space, data counters of a late
    check on a loaded machine); its figures are not compared anyway, so where
    the recorded answer had none, one found in this answer is left out."""
    body = answer.get("body")
    if not isinstance(body, str) or "server_state" in (expected.get("body") or ""):
        return answer
    for member in (',"server_state":{}', '"server_state":{},'):
        body = body.replace(member, "")
    return {**answer, "body": body}


class Recorder:
    def __init__(self, api, tmp_path):
        self.api = api
        self.tmp = str(tmp_path)
        self.answers = {}

    def normalise(self, text):
        text = text.replace(self.tmp, "<TMP>")
        text = TIMES.sub(lambda match: f'"{match.group(1)}":0', text)
        return SERVER_STATE.sub('"server_state":{}', text)

    def take(self, label, path, gzip_=False, session=None):
        session = session or self.api.http
        headers = {"Accept-Encoding": "gzip" if gzip_ else "identity"}
        response = session.get(f"{self.api.base}/api/v2/{path}", headers=headers, stream=True,
                               timeout=harness.HANG)
        raw = response.raw.read(decode_content=False)
        encoding = response.headers.get("content-encoding")
        body = gzip.decompress(raw) if encoding == "gzip" else raw
        self.answers[label] = {"status": response.status_code, "type": response.headers.get("content-type"),
                               "encoding": encoding, "body": self.normalise(body.decode())}
        return body


def settled_records(api):
    """Waits until two answers a refresh apart agree on every state."""
    last = [None]

    def stable():
        states = [(record["hash"], record["state"]) for record in api.get("torrents/info").json()]
        passing = {"checkingResumeData", "checkingDL", "checkingUP", "moving", "metaDL", "forcedMetaDL", "unknown"}
        resting = not any(state in passing for _, state in states)
        same = states == last[0]
        last[0] = states
        return resting and same
    assert harness.wait_for(stable, interval=0.5), last[0]


def test_answers_are_the_recorded_ones(launcher, tmp_path, monkeypatch):
    monkeypatch.setenv("QT_HASH_SEED", "0")
    api = WebAPI(launcher, settings={"BitTorrent/Session/RefreshInterval": "200"})
    save = tmp_path / "data"

    for name, size, private, files, skip in TORRENTS:
        files_ = [("torrents", (f"{name}.torrent", small_torrent(name, size, private, files),
                                "application/x-bittorrent"))]
        count = len(api.get("torrents/info").json())
        response = api.request("POST", "torrents/add", files=files_,
                               data={"stopped": "true", "skip_checking": str(skip).lower(), "savepath": str(save)})
        assert response.text == "Ok."
        assert harness.wait_for(lambda: len(api.get("torrents/info").json()) == count + 1)
    assert api.post("torrents/add", urls=MAGNET, stopped="true", savepath=str(save)).text == "Ok."
    assert harness.wait_for(lambda: len(api.get("torrents/info").json()) == len(TORRENTS) + 1)

    ids = {record["name"]: record["hash"] for record in api.get("torrents/info").json()}
    assert api.post("torrents/createCategory", category="films", savePath=str(tmp_path / "films")).status_code == 200
    assert api.post("torrents/createCategory", category="music", savePath="").status_code == 200
    assert api.post("torrents/setCategory", hashes=f"{ids['beta']}|{ids['Delta']}", category="films").status_code == 200
    assert api.post("torrents/addTags", hashes=f"{ids['Alpha']}|{ids['beta']}", tags="b,a").status_code == 200
    assert api.post("torrents/setShareLimits", hashes=ids["gamma"], ratioLimit="1.5", seedingTimeLimit="60",
                    inactiveSeedingTimeLimit="-1").status_code == 200
    assert api.post("torrents/setDownloadLimit", hashes=ids["epsilon"], limit="2048").status_code == 200
    settled_records(api)

    recorder = Recorder(api, tmp_path)
    queries = [
        "", "filter=stopped", "filter=completed", "filter=downloading", "filter=bogus",
        "category=films", "category=", "tag=a", "tag=%20", "private=true", "private=false",
        "sort=name", "sort=name&reverse=true", "sort=size", "sort=priority&reverse=true", "sort=private",
        "sort=progress&reverse=true", "sort=ratio_limit", "sort=state&limit=2",
        "limit=3", "limit=3&offset=2", "offset=-2", "offset=100&limit=2", "sort=name&limit=2&offset=1",
        "limit=-1&offset=4", f"hashes={ids['gamma']}|{ids['beta']}", f"hashes={ids['beta']}|", "hashes=all",
        "hashes=all&sort=bogus", "sort=bogus", "includeTrackers=true", "includeTrackers=true&sort=name&limit=2",
        f"filter=completed&category=films&hashes={ids['Delta']}|{ids['Alpha']}",
    ]
    for query in queries:
        recorder.take(f"info?{query}", f"torrents/info?{query}")
    for query in ("", "sort=name&reverse=true"):
        recorder.take(f"info?{query} gzip", f"torrents/info?{query}", gzip_=True)

    # One web session's sequence: full, unchanged, changed, lost, full again.
    other = requests.Session()
    other.cookies.update(api.http.cookies)
    recorder.take("maindata full", "sync/maindata", session=other)
    recorder.take("maindata gzip full", "sync/maindata?rid=0", gzip_=True, session=other)
    recorder.take("maindata nothing changed", "sync/maindata?rid=2", session=other)
    assert api.post("torrents/setCategory", hashes=ids["gamma"], category="music").status_code == 200
    assert api.post("torrents/removeTags", hashes=ids["beta"], tags="a").status_code == 200
    recorder.take("maindata changed", "sync/maindata?rid=3", session=other)
    assert api.post("torrents/delete", hashes=ids["epsilon"], deleteFiles="false").status_code == 200
    # The queue closes up behind it with the next status refresh.
    assert harness.wait_for(lambda: [record["priority"] for record in api.get("torrents/info").json()
                                     if record["name"] == "zeta"] == [2])
    recorder.take("maindata after a lost answer", "sync/maindata?rid=3", session=other)
    recorder.take("maindata full again", "sync/maindata?rid=0", session=other)
    assert api.post("torrents/rename", hash=ids["Alpha"], name="Alpha renamed").status_code == 200
    recorder.take("info after the changes", "torrents/info")

    if os.environ.get("ZDX_RECORD_GOLDEN") == "1":
        GOLDEN.parent.mkdir(exist_ok=True)
        GOLDEN.write_text(json.dumps(recorder.answers, indent=1, sort_keys=True) + "\n")
        return
    expected = json.loads(GOLDEN.read_text())
    assert list(recorder.answers) == list(expected) or sorted(recorder.answers) == sorted(expected)
    for label, answer in recorder.answers.items():
        answer = without_unrecorded_server_state(answer, expected[label])
        if answer != expected[label]:
            Path(os.environ.get("TMPDIR", "/tmp"), "listanswers-actual.json").write_text(json.dumps(recorder.answers, indent=1, sort_keys=True) + "\n")
        assert answer == expected[label], label
