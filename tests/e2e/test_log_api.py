"""The "log" scope through the real binary and HTTP: polling the message log
from the last id a client holds, with the type filters, and the peer log."""

import json

from webapi import WebAPI


def held_up_to(entries, last):
    """The ids of the entries up to last: what the program logs meanwhile does not count."""
    return [entry["id"] for entry in entries if entry["id"] <= last]


def test_message_log_polling_and_filters(launcher):
    api = WebAPI(launcher)
    # One message of each kind besides the normal ones of the start: the
    # encryption mode (information), a locale without a web translation
    # (warning) and HTTPS without certificate (critical, served in the clear).
    for change in ({"encryption": 1, "locale": "xx", "use_https": True}, {"use_https": False}):
        assert api.post("app/setPreferences", json=json.dumps(change)).status_code == 200

    everything = api.get("log/main").json()
    ids = [entry["id"] for entry in everything]
    assert ids == list(range(ids[0], ids[0] + len(ids)))
    assert {entry["type"] for entry in everything} == {1, 2, 4, 8}
    assert all(set(entry) == {"id", "message", "timestamp", "type"} for entry in everything)
    last = ids[-1]

    by_id = [
        ({"last_known_id": str(last - 2)}, ids[-2:]),
        ({"last_known_id": str(last)}, []),
        ({"last_known_id": str(last + 50)}, []),
        ({"last_known_id": "-5"}, ids),
        ({}, ids),
        ({"last_known_id": ""}, ids),
        ({"last_known_id": "0x10"}, ids),
        ({"last_known_id": "abc"}, ids),
        ({"last_known_id": "4294967296"}, ids),
    ]
    for params, expected in by_id:
        assert held_up_to(api.get("log/main", **params).json(), last) == expected, params

    def types_shown(**params):
        return {entry["type"] for entry in api.get("log/main", **params).json() if entry["id"] <= last}

    by_type = [
        ({"normal": "false"}, {2, 4, 8}),
        ({"info": "False", "critical": "false"}, {1, 4}),
        ({"warning": "FALSE"}, {1, 2, 8}),
        # Anything but "true" or "false" leaves the default: shown.
        ({"warning": "0"}, {1, 2, 4, 8}),
        ({"warning": "no"}, {1, 2, 4, 8}),
        ({"warning": " false"}, {1, 2, 4, 8}),
        ({"normal": "false", "info": "false", "warning": "false", "critical": "false"}, set()),
    ]
    for params, expected in by_type:
        assert types_shown(**params) == expected, params

    # POST reads its form the same way.
    posted = api.post("log/main", last_known_id=str(last - 1), normal="true").json()
    assert held_up_to(posted, last) == [last]


def test_peer_log_is_its_own_sequence(launcher):
    api = WebAPI(launcher)
    # Nothing refuses or bans peers on a quiet loopback profile.
    for params in ({}, {"last_known_id": "-1"}, {"last_known_id": "0"}, {"last_known_id": "junk"}):
        response = api.get("log/peers", **params)
        assert (response.status_code, response.json()) == (200, []), params
        assert response.headers["content-type"] == "application/json"
