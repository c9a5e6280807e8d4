"""The scope "transfer" and the peers exchange of the scope "sync" through
the real binary: the transfer figures, the global limits of the mode in
force (saturating instead of wrapping), the alternative-speed switch, and
between two instances the incremental peer list of a torrent and a banned
peer that drops out of it and stays refused."""

import re
import time

import pytest

import harness
from test_torrent_lifecycle import Tracker, instance_settings, make_torrent, start_seed
from webapi import WebAPI

INFO_KEYS = {
    "dl_info_speed": int, "dl_info_data": int, "up_info_speed": int, "up_info_data": int,
    "dl_rate_limit": int, "up_rate_limit": int, "dht_nodes": int,
    "last_external_address_v4": str, "last_external_address_v6": str, "connection_status": str,
}

PEER_KEYS = {"ip", "port", "client", "peer_id_client", "progress", "dl_speed", "up_speed", "downloaded",
             "uploaded", "connection", "flags", "flags_desc", "relevance", "files"}

# 32-bit wrap-around of 2^32 + 1000 would give 1000; saturated, the session
# keeps the largest limit it can hold in whole KiB/s.
SATURATED_LIMIT = (2**31 - 1) // 1024 * 1024


@pytest.fixture
def tracker():
    tracker = Tracker()
    yield tracker
    tracker.close()


def info(api):
    response = api.get("transfer/info")
    assert response.status_code == 200
    assert response.headers["content-type"].startswith("application/json")
    return response.json()


def limits(api):
    return api.get("transfer/downloadLimit").text, api.get("transfer/uploadLimit").text


def test_info_reports_the_transfer_figures_with_their_types(launcher):
    # A port of its own: a random one may already be taken by another test
    # running side by side, and then nothing listens.
    api = WebAPI(launcher, settings={"BitTorrent/Session/Port": harness.free_port()})
    body = info(api)
    assert set(body) == set(INFO_KEYS)
    for key, kind in INFO_KEYS.items():
        assert type(body[key]) is kind, (key, body[key])
    # Listening on loopback. Peers of other tests sharing the loopback may
    # reach the port (a port they knew from an earlier instance), so
    # "connected" is as right as "firewalled"; the unit table holds the rule.
    assert harness.wait_for(lambda: info(api)["connection_status"] in ("firewalled", "connected"))
    assert body["dl_rate_limit"] == 0 and body["up_rate_limit"] == 0
    assert body["dht_nodes"] == 0
    assert api.post("transfer/info").status_code == 200


def test_limits_round_trip_saturate_and_follow_the_mode_in_force(launcher):
    api = WebAPI(launcher)
    assert limits(api) == ("0", "0")
    assert api.get("transfer/speedLimitsMode").text == "0"

    cases = [
        ("1000", "1024"),                   # stored in whole KiB/s
        ("204800", "204800"),
        (str(2**32 + 1000), str(SATURATED_LIMIT)),
        (str(2**63 - 1), str(SATURATED_LIMIT)),
        ("-5", "0"),
        ("abc", "0"),
        ("", "0"),
    ]
    for given, reported in cases:
        assert api.post("transfer/setDownloadLimit", limit=given).status_code == 200
        assert api.post("transfer/setUploadLimit", limit=given).status_code == 200
        assert limits(api) == (reported, reported), given

    # Required parameter, POST only; nothing changes on refusal.
    api.post("transfer/setDownloadLimit", limit="51200")
    response = api.post("transfer/setDownloadLimit")
    assert (response.status_code, response.text) == (400, "Bad Request")
    assert api.get("transfer/setDownloadLimit", limit="1").status_code == 405
    assert api.get("transfer/downloadLimit").text == "51200"

    # The alternative mode brings its own limits (10 KiB/s by default), and
    # a limit set while it is on is the alternative one.
    assert api.post("transfer/setSpeedLimitsMode", mode="2").status_code == 200
    assert api.get("transfer/speedLimitsMode").text == "1"
    assert (info(api)["dl_rate_limit"], info(api)["up_rate_limit"]) == (10240, 10240)
    api.post("transfer/setUploadLimit", limit="30720")
    assert limits(api) == ("10240", "30720")

    for bad in ("x", "1.5", "", str(2**31)):
        response = api.post("transfer/setSpeedLimitsMode", mode=bad)
        assert (response.status_code, response.text) == (400, "'mode': invalid argument"), bad
    assert api.post("transfer/setSpeedLimitsMode").status_code == 400
    assert api.get("transfer/speedLimitsMode").text == "1"

    assert api.post("transfer/toggleSpeedLimitsMode").status_code == 200
    assert api.get("transfer/speedLimitsMode").text == "0"
    assert limits(api) == ("51200", "0")
    assert api.get("transfer/toggleSpeedLimitsMode").status_code == 405
    api.post("transfer/toggleSpeedLimitsMode")
    api.post("transfer/toggleSpeedLimitsMode")
    assert api.get("transfer/speedLimitsMode").text == "0"

    # Limits and mode are settings: they survive a restart.
    api.post("transfer/setSpeedLimitsMode", mode="1")
    api.restart()
    assert api.get("transfer/speedLimitsMode").text == "1"
    assert limits(api) == ("10240", "30720")
    api.post("transfer/setSpeedLimitsMode", mode="0")
    assert limits(api) == ("51200", "0")


class PeerView:
    """A client of the peers exchange: applies each answer to its own copy of
    the list, as the browser interface does."""

    def __init__(self, api, torrent_id):
        self.api = api
        self.torrent_id = torrent_id
        self.rid = 0
        self.peers = {}
        self.show_flags = None

    def poll(self, rid=None):
        response = self.api.get("sync/torrentPeers", hash=self.torrent_id, rid=self.rid if rid is None else rid)
        assert response.status_code == 200, response.text
        answer = response.json()
        if answer.get("full_update"):
            assert answer["full_update"] is True
            self.peers = dict(answer["peers"])
            self.show_flags = answer["show_flags"]
            assert "peers_removed" not in answer
        else:
            assert "full_update" not in answer
            for address, changes in answer.get("peers", {}).items():
                self.peers.setdefault(address, {}).update(changes)
            for address in answer.get("peers_removed", []):
                # Resending an older id repeats removals the client already applied.
                self.peers.pop(address, None)
            self.show_flags = answer.get("show_flags", self.show_flags)
        self.rid = answer["rid"]
        return answer


def torrent_id_of(magnet):
    return re.search(r"xt=urn:btih:([0-9a-f]{40})", magnet).group(1)


def test_peers_exchange_between_two_instances_and_a_banned_peer(launcher, tracker, tmp_path):
    torrent_path, magnet = make_torrent(tmp_path, tracker, hybrid=False)
    torrent_id = torrent_id_of(magnet)
    seeder = start_seed(launcher, tmp_path, tracker, torrent_path)
    seed_port = int(seeder.profile.settings()["BitTorrent/Session/Port"])
    seed_address = f"127.0.0.1:{seed_port}"

    # Slow enough that the two stay connected while the test looks at them.
    leecher_port = harness.free_port()
    settings = {**instance_settings(leecher_port), "BitTorrent/Session/GlobalDLSpeedLimit": "4"}
    leecher = WebAPI(launcher, settings=settings, name="leecher",
                     args=[f"--save-path={tmp_path / 'download'}", str(torrent_path)])
    assert leecher.profile.wait_for_log(lambda kind, message: message == 'Added new torrent. Torrent: "content"')

    # Unknown torrents: the status and its usual text.
    for bad in ("zz", "0" * 40, torrent_id.upper()[:-1]):
        response = leecher.get("sync/torrentPeers", hash=bad)
        assert (response.status_code, response.text) == (404, "Not Found"), bad

    view = PeerView(leecher, torrent_id)
    first = view.poll()
    assert (first["rid"], first["full_update"], first["show_flags"]) == (1, True, False)

    # Confirmed answers are followed by incremental ones; the seeder arrives
    # in one of them (unless it was already there) with its whole record.
    arrival = first["peers"].get(seed_address)
    deadline = time.monotonic() + harness.HANG
    while arrival is None and time.monotonic() < deadline:
        rid = view.rid
        answer = view.poll()
        assert answer["rid"] == rid + 1
        arrival = answer.get("peers", {}).get(seed_address)
        time.sleep(0.1)
    assert arrival is not None, (view.peers, leecher.profile.log_text())
    assert set(arrival) == PEER_KEYS
    assert (arrival["ip"], arrival["port"]) == ("127.0.0.1", seed_port)
    assert arrival["connection"] == "BT"

    # Nothing more than what moved: at least the rid, never the unchanged
    # identity of the peer.
    answer = view.poll()
    assert set(answer) <= {"rid", "peers"}
    assert all(not ({"ip", "port", "connection"} & set(changes))
               for changes in answer.get("peers", {}).values())

    # A lost answer: sending the id confirmed before it again is answered
    # incrementally against that older answer.
    confirmed = view.rid
    view.poll()
    answer = view.poll(rid=confirmed)
    assert "full_update" not in answer and answer["rid"] == confirmed + 2
    assert seed_address in view.peers

    # A rid the controller does not know gives a full answer continuing the sequence.
    rid = view.rid
    answer = view.poll(rid=rid + 500)
    assert (answer["rid"], answer["full_update"]) == (rid + 1, True)
    assert seed_address in answer["peers"]

    # What the client built from the increments is what a full answer says.
    fresh = leecher.get("sync/torrentPeers", hash=torrent_id).json()
    stable = ("ip", "port", "connection")
    assert {address: {key: record[key] for key in stable} for address, record in view.peers.items()} == \
        {address: {key: record[key] for key in stable} for address, record in fresh["peers"].items()}
    assert all(set(record) == PEER_KEYS for record in view.peers.values())

    # Banning drops the peer (malformed entries beside it are skipped) and
    # keeps it out.
    view.poll(rid=0)
    response = leecher.post("transfer/banPeers", peers=f"bogus| {seed_address} |127.0.0.2|[::1]:0|")
    assert (response.status_code, response.text) == (200, "")
    assert harness.wait_for(lambda: view.poll() is not None and seed_address not in view.peers), view.peers
    assert harness.wait_for(lambda: any(entry["ip"] == "127.0.0.1" and entry["blocked"]
                                        for entry in leecher.get("log/peers").json()))
    # Kept out when the tracker hands the leecher the seeder's address again:
    # that attempt is blocked too (waited for as events, not timed).
    def blocked_entries():
        view.poll()
        assert not view.peers
        return sum(1 for entry in leecher.get("log/peers").json() if entry["ip"] == "127.0.0.1" and entry["blocked"])
    blocked = blocked_entries()
    announced = tracker.announce_count(leecher_port)
    assert leecher.post("torrents/reannounce", hashes=torrent_id).status_code == 200
    assert harness.wait_for(lambda: tracker.announce_count(leecher_port) > announced)
    assert harness.wait_for(lambda: blocked_entries() > blocked), leecher.get("log/peers").json()
    blocked_entries()
    assert leecher.post("transfer/banPeers").status_code == 400

    assert leecher.process.stop() == 0
    assert leecher.profile.settings().get("State/BannedIPs") == "127.0.0.1"
    assert seeder.stop() == 0
