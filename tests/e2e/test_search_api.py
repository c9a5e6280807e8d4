"""The "search" scope through the real binary: plug-ins that the tests write
(searching a local HTTP server on 127.0.0.1) installed from a path, a "file:"
URL and an http URL; searches with their results, status and paging; the
limit of five running searches; stop, delete and logout ending the search
processes; adding a hit's torrent; enabling, removing and updating plug-ins;
and what happens without an interpreter."""

import hashlib
import http.server
import json
import os
import threading
import urllib.parse
from pathlib import Path

import pytest
import requests

import harness
from webapi import PASSWORD_LINE, USERNAME_LINE, WebAPI

PYTHON = "/usr/bin/python3"

# Searches the local site and prints what it answers.
LOCAL_PLUGIN = """#VERSION: {version}
import json
from quarnprinter import prettyPrinter
from quarnutil import retrieve_url


class local:
    name = "Local site"
    url = "{site}"
    supported_categories = {{"all": "", "tv": "t", "Movies": "m", "anime": "a"}}

    def search(self, what, cat="all"):
        for hit in json.loads(retrieve_url(self.url + "/search?q=" + what + "&cat=" + cat)):
            hit["engine_url"] = self.url
            prettyPrinter(hit)
"""

# One hit naming its worker and that worker's parent (the search script), then a long search.
SLEEPY_PLUGIN = """#VERSION: 1.0
import os
import time
from quarnprinter import prettyPrinter


class sleepy:
    name = "Sleepy"
    url = "http://sleepy.example"

    def search(self, what, cat="all"):
        prettyPrinter({"link": "magnet:?xt=urn:btih:" + "0" * 40, "name": "%d %d" % (os.getpid(), os.getppid()),
                       "size": 0, "seeds": 0, "leech": 0, "engine_url": self.url})
        time.sleep(120)
"""

BROKEN_PLUGIN = "#VERSION: 1.0\nimport no_such_module\n"

# Takes long to load, and leaves a helper running that names itself in a file.
SLOW_PLUGIN = """#VERSION: 1.0
import subprocess
import sys
import time
helper = subprocess.Popen([sys.executable, "-c", "import time; time.sleep(600)"])
open({pid_file!r}, "a").write("%d\\n" % helper.pid)
time.sleep({delay})


class {name}:
    name = "Slow"
    url = "http://slow.example"
"""

# Like the sleepy one, but deaf to SIGTERM
STUBBORN_PLUGIN = SLEEPY_PLUGIN.replace("class sleepy", "class stubborn").replace(
    "    def search(self, what, cat=\"all\"):\n",
    "    def search(self, what, cat=\"all\"):\n        import signal\n"
    "        signal.signal(signal.SIGTERM, signal.SIG_IGN)\n")

# More hits than a search keeps
FLOODING_PLUGIN = """#VERSION: 1.0
from quarnprinter import prettyPrinter


class flood:
    name = "Flood"
    url = "http://flood.example"

    def search(self, what, cat="all"):
        import sys, time
        for i in range(100050):
            if i == 100000:
                # The last ones come once all that is kept has been read.
                sys.stdout.flush()
                time.sleep(1)
            prettyPrinter({"link": "magnet:?x", "name": str(i), "size": 0, "seeds": 0, "leech": 0,
                           "engine_url": self.url})
"""


def small_torrent(name):
    data = name.encode() * 1000
    return harness.bencode({"info": {"name": name, "length": len(data), "piece length": 16384,
                                     "pieces": hashlib.sha1(data).digest()}})


class Site:
    """The local web site that the plug-ins search, and the plug-in collection."""

    def __init__(self):
        self.files = {}
        self.served = []
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                url = urllib.parse.urlsplit(self.path)
                if url.path == "/search":
                    query = urllib.parse.parse_qs(url.query)
                    body = json.dumps(owner.hits(query["q"][0], query["cat"][0])).encode()
                elif url.path in owner.files:
                    body = owner.files[url.path]
                else:
                    self.send_error(404)
                    owner.served.append(url.path)
                    return
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def hits(self, words, category):
        return [{"link": f"{self.url}/hit.torrent", "name": f"{words}|{category}-{i}", "size": f"{i}.5 KB",
                 "seeds": i, "leech": -1 if i == 0 else i * 2, "desc_link": f"{self.url}/desc/{i}",
                 "pub_date": 1700000000 + i} for i in range(10)]

    def close(self):
        self.server.shutdown()
        self.server.server_close()


@pytest.fixture
def site():
    site = Site()
    site.files["/hit.torrent"] = small_torrent("hit")
    yield site
    site.close()


@pytest.fixture
def api(launcher, site):
    api = WebAPI(launcher, settings={"SearchEngines/UpdateBaseURL": f"{site.url}/quarn3/engines/"})
    assert api.post("app/setPreferences", json=json.dumps({"python_executable_path": PYTHON})).status_code == 200
    return api


def engines_folder(api):
    return api.profile.data_dir / "quarn3" / "engines"


def plugin_files(api):
    """The files in the plug-in folder (the interpreter keeps its caches there too)."""
    return sorted(path.name for path in engines_folder(api).iterdir() if path.is_file())


def write_plugin(folder, name, source):
    path = Path(folder) / f"{name}.py"
    path.write_text(source)
    return path


def plugins(api):
    return sorted(api.get("search/plugins").json(), key=lambda plugin: plugin["name"])


def plugin_names(api):
    return [plugin["name"] for plugin in plugins(api)]


def wait_stopped(api, search_id, timeout=harness.HANG):
    return harness.wait_for(lambda: api.get("search/status", id=search_id).json()[0]["status"] == "Stopped", timeout)


def log_messages(api):
    return [entry["message"] for entry in api.get("log/main").json()]


def second_session(api):
    """Another logged-in web session of the same instance."""
    session = requests.Session()
    username = USERNAME_LINE.search(api.process.stdout).group(1)
    password = PASSWORD_LINE.search(api.process.stdout).group(1)
    assert session.post(f"{api.base}/api/v2/auth/login", data={"username": username, "password": password},
                        timeout=harness.HANG).text == "Ok."
    return session


def process_ended(pid):
    return not harness.pid_alive(pid)


def test_install_from_path_file_url_and_http(api, site, tmp_path):
    sources = tmp_path / "sources"
    sources.mkdir()
    site.files["/plugins/viahttp.py"] = LOCAL_PLUGIN.format(version="1.2", site=site.url).replace(
        "class local", "class viahttp").encode()
    local = write_plugin(sources, "local", LOCAL_PLUGIN.format(version="1.0", site=site.url))
    viaurl = write_plugin(sources, "viaurl", LOCAL_PLUGIN.format(version="2.15", site=site.url).replace(
        "class local", "class viaurl").replace('"Local site"', '"Via URL"'))
    assert api.get("search/plugins").json() == []

    response = api.post("search/installPlugin", sources=f"{local}|file://{viaurl}|{site.url}/plugins/viahttp.py")
    assert (response.status_code, response.text) == (200, "")
    assert harness.wait_for(lambda: plugin_names(api) == ["local", "viahttp", "viaurl"]), plugins(api)

    categories = [{"id": "all", "name": "All categories"}, {"id": "anime", "name": "Anime"},
                  {"id": "Movies", "name": ""}, {"id": "tv", "name": "TV shows"}]
    assert plugins(api) == [
        {"name": "local", "version": "1.0", "fullName": "Local site", "url": site.url,
         "supportedCategories": categories, "enabled": True},
        {"name": "viahttp", "version": "1.2", "fullName": "Local site", "url": site.url,
         "supportedCategories": categories, "enabled": True},
        {"name": "viaurl", "version": "2.15", "fullName": "Via URL", "url": site.url,
         "supportedCategories": categories, "enabled": True},
    ]
    installed = plugin_files(api)
    assert installed == ["__init__.py", "local.py", "viahttp.py", "viaurl.py"]

    # Failures change nothing: no file, no entry.
    broken = write_plugin(sources, "broken", BROKEN_PLUGIN)
    (sources / "notes.txt").write_text("x")
    before = plugins(api)
    for source in (str(broken), f"file://{sources / 'notes.txt'}", f"{site.url}/plugins/missing.py",
                   "data:text/plain,x.py", ""):
        assert api.post("search/installPlugin", sources=source).status_code == 200
    # The download's failure arrives after the request: wait until it was answered.
    assert harness.wait_for(lambda: "/plugins/missing.py" in site.served)
    assert harness.wait_for(lambda: "Plugin broken is not supported." in log_messages(api))
    assert plugins(api) == before
    assert plugin_files(api) == installed

    assert api.get("search/installPlugin", sources=str(local)).status_code == 405
    assert api.post("search/installPlugin").status_code == 400


@pytest.mark.parametrize("first", ["search", "plugins"])
def test_first_request_after_a_start_waits_for_the_installed_plugins(api, site, first):
    """The first request of the scope starts the query of what is installed: a
    search on "all", or the list, asked for then answers with the plug-ins."""
    folder = engines_folder(api)
    folder.mkdir(parents=True)
    write_plugin(folder, "local", LOCAL_PLUGIN.format(version="1.0", site=site.url))
    if first == "plugins":
        assert plugin_names(api) == ["local"]
        return

    started = api.post("search/start", pattern="word", category="all", plugins="all")
    assert started.status_code == 200
    search_id = started.json()["id"]
    assert wait_stopped(api, search_id)
    results = api.get("search/results", id=search_id).json()
    assert (results["status"], results["total"]) == ("Stopped", 10)
    assert {hit["engineName"] for hit in results["results"]} == {"local"}


def test_search_results_status_and_paging(api, site, tmp_path):
    plugin = write_plugin(tmp_path, "local", LOCAL_PLUGIN.format(version="1.0", site=site.url))
    api.post("search/installPlugin", sources=str(plugin))
    assert harness.wait_for(lambda: plugin_names(api) == ["local"])

    started = api.post("search/start", pattern="  a b  ", category=" tv ", plugins="ALL")
    assert started.status_code == 200
    search_id = started.json()["id"]
    assert set(started.json()) == {"id"} and 1 <= search_id <= 2147483647
    assert wait_stopped(api, search_id)

    assert api.get("search/status", id=search_id).json() == [{"id": search_id, "status": "Stopped", "total": 10}]
    everything = api.get("search/results", id=search_id).json()
    assert everything["status"] == "Stopped" and everything["total"] == 10
    assert everything["results"][0] == {
        "fileName": "a b tv-0", "fileUrl": f"{site.url}/hit.torrent", "fileSize": 512, "nbSeeders": 0,
        "nbLeechers": -1, "engineName": "local", "siteUrl": site.url, "descrLink": f"{site.url}/desc/0",
        "pubDate": 1700000000}
    names = [hit["fileName"] for hit in everything["results"]]
    assert sorted(names) == [f"a b tv-{i}" for i in range(10)]

    pages = [
        ({"limit": "3", "offset": "2"}, names[2:5]),
        ({"limit": "20", "offset": "8"}, names[8:]),
        ({"limit": "0", "offset": "4"}, names[4:]),
        ({"limit": "-1"}, names),
        ({"offset": "-3"}, names[-3:]),
        ({"offset": "-3", "limit": "2"}, names[-3:-1]),
        ({"offset": "10"}, []),
        ({"offset": "x", "limit": "y"}, names),
        ({"offset": "4294967296"}, names),
    ]
    for params, expected in pages:
        page = api.get("search/results", id=search_id, **params).json()
        assert ([hit["fileName"] for hit in page["results"]], page["total"]) == (expected, 10), params
    assert api.post("search/results", id=str(search_id), limit="1").json()["results"][0]["fileName"] == names[0]

    for offset in ("11", "-11"):
        refused = api.get("search/results", id=search_id, offset=offset)
        assert (refused.status_code, refused.text) == (409, "Offset is out of range")

    # One hit per category the plug-in has; none for one it lacks, and no failure.
    books = api.post("search/start", pattern="x", category="books", plugins="local").json()["id"]
    assert wait_stopped(api, books)
    assert api.get("search/results", id=books).json() == {"results": [], "status": "Stopped", "total": 0}

    listed = sorted(api.get("search/status").json(), key=lambda status: status["id"])
    assert listed == sorted([{"id": search_id, "status": "Stopped", "total": 10},
                             {"id": books, "status": "Stopped", "total": 0}], key=lambda status: status["id"])
    assert sorted(api.get("search/status", id="0").json(), key=lambda status: status["id"]) == listed

    for action, params in (("status", {"id": "12"}), ("results", {"id": "12"}), ("results", {"id": "x"}),
                           ("stop", {"id": "12"}), ("delete", {"id": "0"})):
        answer = api.post(f"search/{action}", **params)
        assert (answer.status_code, answer.text) == (404, "Not Found"), (action, params)
    for action, params in (("start", {"pattern": "x", "category": "all"}), ("results", {}), ("stop", {}),
                           ("downloadTorrent", {"torrentUrl": "magnet:?x"})):
        answer = api.post(f"search/{action}", **params)
        assert (answer.status_code, answer.text) == (400, "Bad Request"), action
    assert api.get("search/start", pattern="x", category="all", plugins="all").status_code == 405

    # Deleted: gone with its results
    assert api.post("search/delete", id=search_id).status_code == 200
    assert api.get("search/results", id=search_id).status_code == 404


def test_five_running_searches_and_what_ends_them(api, tmp_path):
    plugin = write_plugin(tmp_path, "sleepy", SLEEPY_PLUGIN)
    api.post("search/installPlugin", sources=str(plugin))
    assert harness.wait_for(lambda: plugin_names(api) == ["sleepy"])

    ids = [api.post("search/start", pattern="x", category="all", plugins="enabled").json()["id"] for _ in range(5)]
    assert len(set(ids)) == 5
    refused = api.post("search/start", pattern="x", category="all", plugins="sleepy")
    assert (refused.status_code, refused.text) == (409, "Unable to create more than 5 concurrent searches.")

    def processes(search_id):
        """The search script's worker and the script itself, once the worker has reported."""
        results = api.get("search/results", id=search_id).json()["results"]
        return [int(pid) for pid in results[0]["fileName"].split()] if results else None

    assert harness.wait_for(lambda: all(processes(search_id) for search_id in ids))
    pids = {search_id: processes(search_id) for search_id in ids}
    assert all(api.get("search/status", id=search_id).json()[0]["status"] == "Running" for search_id in ids)

    # Stopped: the whole group ends, the results stay, and the slot is free at once.
    stopped = ids[0]
    assert api.post("search/stop", id=stopped).status_code == 200
    assert api.post("search/start", pattern="x", category="all", plugins="sleepy").status_code == 200
    assert harness.wait_for(lambda: all(process_ended(pid) for pid in pids[stopped]))
    assert wait_stopped(api, stopped)
    assert api.get("search/status", id=stopped).json() == [{"id": stopped, "status": "Stopped", "total": 1}]
    assert api.post("search/stop", id=stopped).status_code == 200

    deleted = ids[1]
    assert api.post("search/delete", id=deleted).status_code == 200
    assert harness.wait_for(lambda: all(process_ended(pid) for pid in pids[deleted]))
    assert api.get("search/status", id=deleted).status_code == 404

    # Another web session neither sees nor counts these searches.
    other = second_session(api)
    assert other.get(f"{api.base}/api/v2/search/status").json() == []
    assert other.get(f"{api.base}/api/v2/search/results", params={"id": ids[2]}).status_code == 404
    other_id = other.post(f"{api.base}/api/v2/search/start",
                          data={"pattern": "x", "category": "all", "plugins": "sleepy"}).json()["id"]
    assert other.post(f"{api.base}/api/v2/search/delete", data={"id": other_id}).status_code == 200

    remaining = [pid for search_id in ids[2:] for pid in pids[search_id]]
    assert not any(process_ended(pid) for pid in remaining)
    assert api.post("auth/logout").status_code == 200
    assert harness.wait_for(lambda: all(process_ended(pid) for pid in remaining))

    # At exit the searches still running end with the program, which exits cleanly.
    last = other.post(f"{api.base}/api/v2/search/start",
                      data={"pattern": "x", "category": "all", "plugins": "sleepy"}).json()["id"]

    def last_pids():
        results = other.get(f"{api.base}/api/v2/search/results", params={"id": last}).json()["results"]
        return [int(pid) for pid in results[0]["fileName"].split()] if results else None

    assert harness.wait_for(last_pids)
    running = last_pids()
    assert api.process.stop() == 0, api.process.stderr
    assert all(process_ended(pid) for pid in running)


def test_download_torrent_through_plugin_and_magnet(launcher, api, site, tmp_path):
    plugin = write_plugin(tmp_path, "local", LOCAL_PLUGIN.format(version="1.0", site=site.url))
    api.post("search/installPlugin", sources=str(plugin))
    assert harness.wait_for(lambda: plugin_names(api) == ["local"])

    response = api.post("search/downloadTorrent", torrentUrl=f"{site.url}/hit.torrent", pluginName="local")
    assert (response.status_code, response.text) == (200, "")
    assert harness.wait_for(lambda: 'Added new torrent. Torrent: "hit"' in log_messages(api)), log_messages(api)

    magnet = "magnet:?xt=urn:btih:" + "ab" * 20 + "&dn=frommagnet"
    assert api.get("search/downloadTorrent", torrentUrl=magnet, pluginName="nosuch").status_code == 200
    assert harness.wait_for(lambda: 'Added new torrent. Torrent: "frommagnet"' in log_messages(api)), \
        "\n".join(log_messages(api)[-6:])
    # In capitals too it goes to the add-torrent manager as it is, not to a plug-in.
    capitals = "MAGNET:?xt=urn:btih:" + "cd" * 20 + "&dn=capitals"
    assert api.post("search/downloadTorrent", torrentUrl=capitals, pluginName="local").status_code == 200
    assert harness.wait_for(lambda: any(capitals in message or '"capitals"' in message
                                        for message in log_messages(api)))

    # Links are fetched over http(s) only: nothing runs for anything else.
    for link in ("file:///etc/hostname", "/etc/hostname", "ftp://127.0.0.1/x.torrent", ""):
        refused = api.post("search/downloadTorrent", torrentUrl=link, pluginName="local")
        assert (refused.status_code, refused.text) == (400, "Bad Request"), link

    # A failing script adds nothing and reports nothing.
    assert api.post("search/downloadTorrent", torrentUrl=f"{site.url}/missing.torrent",
                    pluginName="local").status_code == 200

    # The fetched file went into the program's own temporary folder, which
    # goes at exit.
    assert api.process.stop() == 0, api.process.stderr
    assert list(launcher.temp_dir.iterdir()) == []


def test_enable_and_uninstall(api, site, tmp_path):
    for name in ("local", "other"):
        write_plugin(tmp_path, name, LOCAL_PLUGIN.format(version="1.0", site=site.url).replace("class local",
                                                                                                 f"class {name}"))
    api.post("search/installPlugin", sources=f"{tmp_path / 'local.py'}|{tmp_path / 'other.py'}")
    assert harness.wait_for(lambda: plugin_names(api) == ["local", "other"])

    def enabled():
        return {plugin["name"]: plugin["enabled"] for plugin in plugins(api)}

    assert api.post("search/enablePlugin", names="local| other |", enable="no").status_code == 200
    assert enabled() == {"local": False, "other": False}
    assert api.post("search/enablePlugin", names=" other", enable=" TRUE ").status_code == 200
    assert enabled() == {"local": False, "other": True}
    assert api.post("search/enablePlugin", names="other").status_code == 400

    # "enabled" searches the enabled ones only.
    search_id = api.post("search/start", pattern="x", category="all", plugins="Enabled").json()["id"]
    assert wait_stopped(api, search_id)
    assert {hit["engineName"] for hit in api.get("search/results", id=search_id).json()["results"]} == {"other"}

    (engines_folder(api) / "local.png").write_bytes(b"icon")
    assert api.post("search/uninstallPlugin", names=" local |nosuch").status_code == 200
    assert plugin_names(api) == ["other"]
    assert plugin_files(api) == ["__init__.py", "other.py"]


def test_update_check_against_local_version_list(api, site, tmp_path):
    plugin = write_plugin(tmp_path, "local", LOCAL_PLUGIN.format(version="1.0", site=site.url))
    api.post("search/installPlugin", sources=str(plugin))
    assert harness.wait_for(lambda: plugin_names(api) == ["local"])

    site.files["/quarn3/engines/versions.txt"] = b"local: 1.1\nnotinstalled: 5.0\n"
    site.files["/quarn3/engines/local.py"] = LOCAL_PLUGIN.format(version="1.1", site=site.url).encode()
    site.files["/quarn3/engines/notinstalled.py"] = LOCAL_PLUGIN.format(version="5.0", site=site.url).replace(
        "class local", "class notinstalled").encode()
    assert api.post("search/updatePlugins").status_code == 200
    assert harness.wait_for(lambda: plugins(api)[0]["version"] == "1.1")
    messages = log_messages(api)
    assert "Updating 1 plugins" in messages and "Updating plugin local" in messages
    assert plugin_names(api) == ["local"]

    site.files["/quarn3/engines/versions.txt"] = b"local: 1.1\n"
    assert api.post("search/updatePlugins").status_code == 200
    assert harness.wait_for(lambda: "All plugins are already up to date." in log_messages(api))

    site.files["/quarn3/engines/versions.txt"] = b"# plug-ins\nlocal: 1.1\n"
    assert api.post("search/updatePlugins").status_code == 200
    assert harness.wait_for(lambda: "Failed to check for plugin updates: Incorrect update info received for 1 out "
                                    "of 2 plugins." in log_messages(api))
    assert api.get("search/updatePlugins").status_code == 405


def test_no_interpreter(launcher):
    api = WebAPI(launcher)
    assert api.post("app/setPreferences", json=json.dumps({"python_executable_path": "/nonexistent/python3"})
                    ).status_code == 200
    refused = api.post("search/start", pattern="x", category="all", plugins="all")
    assert (refused.status_code, refused.text) == (409, "Python must be installed to use the Search Engine.")
    # The parameters are checked first.
    assert api.post("search/start", category="all", plugins="all").status_code == 400
    assert api.get("search/plugins").json() == []
    assert api.get("search/status").json() == []


def test_installation_answers_at_once_and_the_loading_plugin_goes_at_exit(api, tmp_path):
    pid_file = tmp_path / "helpers"
    slow = write_plugin(tmp_path, "slow", SLOW_PLUGIN.format(pid_file=str(pid_file), delay=3, name="slow"))
    stuck = write_plugin(tmp_path, "stuck", SLOW_PLUGIN.format(pid_file=str(pid_file), delay=600, name="stuck"))

    # Answered while the plug-in is still loading: it is listed only later.
    assert api.post("search/installPlugin", sources=str(slow)).status_code == 200
    assert plugin_names(api) == []
    assert api.get("app/version").status_code == 200
    assert harness.wait_for(lambda: plugin_names(api) == ["slow"], 60)
    # Its helper went with the query's group when the query ended.
    helper = int(pid_file.read_text().split()[0])
    assert harness.wait_for(lambda: process_ended(helper), 30)

    # One that never finishes loading is ended with its group at exit.
    assert api.post("search/installPlugin", sources=str(stuck)).status_code == 200
    assert harness.wait_for(lambda: len(pid_file.read_text().split()) == 2, 60)
    helper = int(pid_file.read_text().split()[1])
    assert plugin_names(api) == ["slow"]
    assert api.process.stop() == 0, api.process.stderr
    assert harness.wait_for(lambda: process_ended(helper), 30)


@pytest.mark.parametrize("ending", ["stop", "delete", "logout"])
def test_workers_deaf_to_sigterm_end_all_the_same(api, tmp_path, ending):
    api.post("search/installPlugin", sources=str(write_plugin(tmp_path, "stubborn", STUBBORN_PLUGIN)))
    assert harness.wait_for(lambda: plugin_names(api) == ["stubborn"], 30)
    search_id = api.post("search/start", pattern="x", category="all", plugins="stubborn").json()["id"]

    def processes():
        results = api.get("search/results", id=search_id).json()["results"]
        return [int(pid) for pid in results[0]["fileName"].split()] if results else None

    assert harness.wait_for(processes, 60)
    worker, script = processes()
    if ending == "logout":
        assert api.post("auth/logout").status_code == 200
    else:
        assert api.post(f"search/{ending}", id=search_id).status_code == 200
    assert harness.wait_for(lambda: process_ended(script) and process_ended(worker), 30)


def test_results_are_bounded_per_search_and_per_answer(api, tmp_path):
    api.post("search/installPlugin", sources=str(write_plugin(tmp_path, "flood", FLOODING_PLUGIN)))
    assert harness.wait_for(lambda: plugin_names(api) == ["flood"], 30)
    search_id = api.post("search/start", pattern="x", category="all", plugins="flood").json()["id"]
    assert wait_stopped(api, search_id)

    assert api.get("search/status", id=search_id).json() == [{"id": search_id, "status": "Stopped", "total": 100000}]
    assert "Search reached 100000 results; further results are dropped. Search: \"x\"" in log_messages(api)

    # Every answer holds at most 10,000 hits; "total" says how many there are.
    for params, first in (({}, 0), ({"limit": "50000"}, 0), ({"offset": "95000"}, 95000), ({"offset": "-5"}, 99995)):
        page = api.get("search/results", id=search_id, **params).json()
        names = [hit["fileName"] for hit in page["results"]]
        assert page["total"] == 100000, params
        assert names == [str(i) for i in range(first, min(first + 10000, 100000))], params
