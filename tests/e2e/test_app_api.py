"""The "app" scope through the real binary and HTTP: what the program is,
the method and parameter rules, shutdown, folder listings, network
interfaces and the download cookies."""

import json
import os
import socket

import pytest

import harness
from webapi import WebAPI

INVALID_PATH = "Invalid directory path"
NO_DIRECTORY = "Directory does not exist"
INVALID_MODE = "Invalid mode, allowed values: all, dirs, files"


@pytest.fixture
def api(launcher, tmp_path):
    return WebAPI(launcher, settings={"BitTorrent/Session/DefaultSavePath": str(tmp_path / "saved")})


def test_information_actions(api, tmp_path):
    for action, text in (("app/webapiVersion", "2.11.4"), ("app/version", "v5.1.0"),
                         ("app/defaultSavePath", str(tmp_path / "saved"))):
        for method in ("GET", "POST"):
            response = api.request(method, action)
            assert (response.status_code, response.text) == (200, text), (method, action)
            assert response.headers["content-type"] == "text/plain; charset=UTF-8"

    response = api.get("app/buildInfo")
    assert response.headers["content-type"] == "application/json"
    info = response.json()
    assert set(info) == {"qt", "libtorrent", "boost", "openssl", "zlib", "platform", "bitness"}
    assert (info["platform"], info["bitness"]) == ("linux", 64)
    assert info["qt"].startswith("6.") and info["libtorrent"].startswith("2.0.")
    for library in ("boost", "openssl", "zlib"):
        assert info[library][0].isdigit() and "." in info[library], (library, info[library])


def test_methods_and_required_parameters(api):
    cases = [
        ("GET", "app/shutdown", {}, 405, "Method Not Allowed"),
        ("GET", "app/setPreferences", {"json": "{}"}, 405, "Method Not Allowed"),
        ("GET", "app/setCookies", {"cookies": "[]"}, 405, "Method Not Allowed"),
        ("GET", "app/sendTestEmail", {}, 405, "Method Not Allowed"),
        ("POST", "app/nosuchaction", {}, 404, "Not Found"),
        ("POST", "app/setPreferences", {}, 400, "Bad Request"),
        ("POST", "app/setCookies", {}, 400, "Bad Request"),
        ("GET", "app/getDirectoryContent", {"mode": "all"}, 400, "Bad Request"),
        ("GET", "app/networkInterfaceAddressList", {}, 400, "Bad Request"),
        ("GET", "log/main", {}, 200, None),
        ("POST", "log/peers", {}, 200, None),
    ]
    for method, action, params, status, text in cases:
        kwargs = {"params": params} if method == "GET" else {"data": params}
        response = api.request(method, action, **kwargs)
        assert response.status_code == status, (method, action, response.text)
        if text is not None:
            assert response.text == text, (method, action)


def test_shutdown_answers_then_exits_cleanly(api):
    response = api.post("app/shutdown")
    assert (response.status_code, response.text) == (200, "")
    assert api.process.wait() == 0
    assert "Zendrix is now ready to exit" in api.profile.log_text()


def test_directory_content(api, tmp_path):
    folder = tmp_path / "listing"
    (folder / "sub").mkdir(parents=True)
    (folder / ".hidden_dir").mkdir()
    (folder / "file.txt").write_text("x")
    (folder / ".hidden_file").write_text("x")
    os.mkfifo(folder / "pipe")
    os.symlink(folder / "missing", folder / "broken_link")
    base = str(folder)

    def listing(**params):
        response = api.get("app/getDirectoryContent", **params)
        assert response.status_code == 200, (params, response.text)
        return sorted(response.json())

    assert listing(dirPath=base) == [f"{base}/file.txt", f"{base}/sub"]
    assert listing(dirPath=base, mode="all") == [f"{base}/file.txt", f"{base}/sub"]
    assert listing(dirPath=base, mode="dirs") == [f"{base}/sub"]
    assert listing(dirPath=base, mode="files") == [f"{base}/file.txt"]
    assert listing(dirPath=f"{base}/sub") == []

    root = listing(dirPath="/")
    expected = sorted(f"/{name}" for name in os.listdir("/")
                      if not name.startswith(".") and os.path.exists(f"/{name}")
                      and (os.path.isdir(f"/{name}") or os.path.isfile(f"/{name}")))
    assert root == expected

    # The checks run in this order: path form, existence, then the mode.
    failures = [
        ({"dirPath": ""}, 400, INVALID_PATH),
        ({"dirPath": ":/www"}, 400, INVALID_PATH),
        ({"dirPath": "listing/sub"}, 400, INVALID_PATH),
        ({"dirPath": "listing", "mode": "bad"}, 400, INVALID_PATH),
        ({"dirPath": f"{base}/file.txt"}, 404, NO_DIRECTORY),
        ({"dirPath": f"{base}/nothing", "mode": "bad"}, 404, NO_DIRECTORY),
        ({"dirPath": base, "mode": "DIRS"}, 400, INVALID_MODE),
        ({"dirPath": base, "mode": ""}, 400, INVALID_MODE),
    ]
    for params, status, text in failures:
        response = api.get("app/getDirectoryContent", **params)
        assert (response.status_code, response.text) == (status, text), params


def test_network_interfaces(api):
    interfaces = api.get("app/networkInterfaceList").json()
    system_names = {name for _, name in socket.if_nameindex()}
    assert {"name": "lo", "value": "lo"} in interfaces
    assert all(set(entry) == {"name", "value"} and entry["value"] in system_names for entry in interfaces)

    loopback = api.get("app/networkInterfaceAddressList", iface="lo").json()
    assert "127.0.0.1" in loopback
    everything = api.get("app/networkInterfaceAddressList", iface="").json()
    assert set(loopback) <= set(everything)
    assert api.get("app/networkInterfaceAddressList", iface="nosuchiface0").json() == []


def test_cookies_round_trip_and_every_refusal(api):
    assert api.get("app/cookies").json() == []

    good = [
        # Beyond ASCII the value keeps its characters, here and across a restart.
        {"name": "uid", "domain": "tracker.example", "path": "/", "value": "42-café€", "expirationDate": 1900000000},
        {"name": "sid", "domain": "tracker.example", "path": "/announce", "value": "abc"},
        {"name": "again", "domain": "other.example", "path": "/", "value": "v", "expirationDate": -1},
    ]
    response = api.post("app/setCookies", cookies="  \n" + json.dumps(good) + "\t ")
    assert (response.status_code, response.text) == (200, "")
    stored = api.get("app/cookies").json()
    assert stored == [
        good[0],
        {**good[1], "expirationDate": -1},
        good[2],
    ]

    # A session cookie read back and sent again stays a session cookie.
    assert api.post("app/setCookies", cookies=json.dumps(stored)).status_code == 200
    assert api.get("app/cookies").json() == stored

    refusals = [
        ("[{", None),
        ("", None),
        ('{"name": "a"}', "cookies must be array"),
        ("{}", "cookies must be array"),
        ("5", None),
        ('[{"name": "a"}, 7]', "Bad Request"),
    ]
    for text, message in refusals:
        response = api.post("app/setCookies", cookies=text)
        assert response.status_code == 400, text
        if message is None:
            assert response.text not in ("", "Bad Request"), text
        else:
            assert response.text == message, text
        assert api.get("app/cookies").json() == stored, text

    # Only cookies with an expiry in the future outlive the program.
    api.restart()
    assert api.get("app/cookies").json() == [good[0]]

    assert api.post("app/setCookies", cookies="[]").status_code == 200
    assert api.get("app/cookies").json() == []
