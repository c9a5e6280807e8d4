"""A started zendrix with a web session on 127.0.0.1, for tests of the web
API actions: requests go through one logged-in HTTP session, and the program
can be restarted on the same profile."""

import re

import requests

import harness

ADDRESS_LINE = re.compile(r"To control Zendrix, access the WebUI at: http://127\.0\.0\.1:(\d+)\n")
USERNAME_LINE = re.compile(r"The WebUI administrator username is: (\S+)\n")
PASSWORD_LINE = re.compile(r"A temporary password is provided for this session: (\S+)\n")
PORT_TAKEN = "WebUI: Unable to bind to IP: 127.0.0.1"


class WebAPI:
    def __init__(self, launcher, settings=None, cwd=None, name="profile", args=()):
        self.launcher = launcher
        self.settings = dict(settings or {})
        self.profile = launcher.profile(name, settings=settings)
        # Command-line arguments of the first start only.
        self.args = list(args)
        # The program's working folder, which the programs it runs inherit.
        self.cwd = cwd
        self.process = None
        self.http = None
        self.base = None
        self.start()

    def start(self, username=None, password=None):
        """Starts the program and logs in: with the printed temporary password,
        else with the given credentials; with neither, requests rely on the
        loopback client needing no login."""
        # The web port of a new profile is one that was free when it was
        # chosen; a test running beside may have bound it since. Such a
        # first start, with nothing on its command line, goes again on
        # another port.
        retry = self.process is None and not self.args and "Preferences/WebUI/Port" not in self.settings
        for _ in range(3 if retry else 1):
            self.process = self.launcher.start(self.profile, *self.args, cwd=self.cwd)
            found = harness.wait_for(lambda: ADDRESS_LINE.search(self.process.stdout)
                                     or self.process.process.poll() is not None
                                     or PORT_TAKEN in self.process.stderr)
            if not retry or ADDRESS_LINE.search(self.process.stdout) or PORT_TAKEN not in self.process.stderr:
                break
            self.process.kill()
            self.profile.write_settings({"Preferences/WebUI/Port": harness.free_port(), **self.settings})
        self.args = []
        match = ADDRESS_LINE.search(self.process.stdout)
        assert match, (self.process.stdout, self.process.stderr, found)
        self.base = f"http://127.0.0.1:{match.group(1)}"
        self.http = requests.Session()

        temporary = PASSWORD_LINE.search(self.process.stdout)
        if temporary:
            username, password = USERNAME_LINE.search(self.process.stdout).group(1), temporary.group(1)
        if password is not None:
            response = self.post("auth/login", username=username, password=password)
            assert response.text == "Ok.", response.text
        return self

    def restart(self, username=None, password=None):
        assert self.process.stop() == 0, self.process.stderr
        return self.start(username, password)

    def request(self, method, action, **kwargs):
        kwargs.setdefault("timeout", harness.HANG)
        return self.http.request(method, f"{self.base}/api/v2/{action}", **kwargs)

    def get(self, action, **params):
        return self.request("GET", action, params=params)

    def post(self, action, **data):
        return self.request("POST", action, data=data)
