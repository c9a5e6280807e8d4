"""Paths named from outside (through the web API, or read back from the
settings at start) that lead to a FIFO, a device or a folder where a file is
expected: each is refused as not a regular file, and the program neither
freezes nor stops answering, and ends cleanly on SIGTERM."""

import json
import os

import pytest

import harness
from webapi import WebAPI

PYTHON = "/usr/bin/python3"

IP_FILTER_ERROR = "I/O Error: Could not open IP filter file in read mode."


def make(kind, path):
    if kind == "fifo":
        # Nothing ever writes to it or reads from it: a blocking open() would wait for ever.
        os.mkfifo(path)
    elif kind == "device":
        os.symlink("/dev/zero", path)
    else:
        path.mkdir()


def set_preferences(api, **values):
    assert api.post("app/setPreferences", json=json.dumps(values)).status_code == 200


def log_messages(api):
    return [entry["message"] for entry in api.get("log/main").json()]


def wait_for_message(api, text, count=1):
    assert harness.wait_for(lambda: log_messages(api).count(text) >= count, 30), log_messages(api)[-10:]


def search_plugin(api, path):
    set_preferences(api, python_executable_path=PYTHON)
    assert api.post("search/installPlugin", sources=str(path)).status_code == 200
    wait_for_message(api, f'File open error. File: "{path}". Error: "not a regular file"')


def ip_filter(api, path):
    set_preferences(api, ip_filter_path=str(path), ip_filter_enabled=True)
    wait_for_message(api, IP_FILTER_ERROR)
    # The next change of the setting, and the next start, read it again.
    set_preferences(api, ip_filter_path=str(path.with_suffix(".p2p")))
    set_preferences(api, ip_filter_path=str(path))
    wait_for_message(api, IP_FILTER_ERROR, 2)
    api.restart()
    wait_for_message(api, IP_FILTER_ERROR)


def https_files(api, path):
    set_preferences(api, use_https=True, web_ui_https_cert_path=str(path), web_ui_https_key_path=str(path))
    wait_for_message(api, "WebUI: HTTPS setup failed, fallback to HTTP")


def log_file(api, path):
    set_preferences(api, file_log_enabled=True, file_log_path=str(path.parent))
    wait_for_message(api, "An error occurred while trying to open the log file. Logging to file is disabled.")


# entry point -> (what it does with the path, the path's name below the test's folder)
ENTRY_POINTS = {
    "search plug-in": (search_plugin, "plugin.py"),
    "IP filter": (ip_filter, "filter.dat"),
    "HTTPS certificate and key": (https_files, "webui.pem"),
    "log file": (log_file, "logs/zendrix.log"),
}


@pytest.mark.parametrize("kind", ["fifo", "device", "folder"])
@pytest.mark.parametrize("entry_point", list(ENTRY_POINTS))
def test_a_path_that_is_no_regular_file_is_refused_without_blocking(launcher, tmp_path, entry_point, kind):
    act, name = ENTRY_POINTS[entry_point]
    path = tmp_path / "named" / name
    path.parent.mkdir(parents=True)
    make(kind, path)

    api = WebAPI(launcher)
    act(api, path)

    assert api.get("app/version").status_code == 200
    assert api.process.stop() == 0, api.process.stderr
