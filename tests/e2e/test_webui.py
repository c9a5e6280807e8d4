"""The web interface through the real binary: login with the printed
temporary password, the ban, sessions, routing, request vetting, security
headers and HTTPS."""

import re
import subprocess
import time

import pytest
import requests

import harness

SECURITY_HEADERS = {
    "x-xss-protection": "1; mode=block",
    "x-content-type-options": "nosniff",
    "cross-origin-opener-policy": "same-origin",
    "referrer-policy": "same-origin",
    "x-frame-options": "SAMEORIGIN",
}
CSP = ("default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
       "script-src 'self' 'unsafe-inline'; object-src 'none'; form-action 'self'; "
       "frame-src 'self' blob:; frame-ancestors 'self';")
BAN_TEXT = "Your IP address has been banned after too many failed authentication attempts."


class WebUI:
    """A running zendrix with its web interface on 127.0.0.1."""

    def __init__(self, launcher, settings=None, scheme="http"):
        self.port = harness.free_port()
        self.profile = launcher.profile(settings=settings)
        self.process = launcher.start(self.profile, f"--webui-port={self.port}")
        self.base = f"{scheme}://127.0.0.1:{self.port}"
        self.session = requests.Session()
        self.verify = True

    def wait_for_address(self, scheme="http"):
        line = f"To control Zendrix, access the WebUI at: {scheme}://127.0.0.1:{self.port}\n"
        assert self.process.wait_for_stdout(line), (self.process.stdout, self.process.stderr)
        self.base = f"{scheme}://127.0.0.1:{self.port}"
        self.username = re.search(r"The WebUI administrator username is: (\S+)\n", self.process.stdout).group(1)
        self.password = re.search(r"A temporary password is provided for this session: (\S+)\n",
                                  self.process.stdout).group(1)
        return self

    def request(self, method, path, session=None, **kwargs):
        kwargs.setdefault("verify", self.verify)
        return (session or requests).request(method, self.base + path, timeout=harness.HANG, **kwargs)

    def login(self, password=None, session=None, username=None):
        data = {"username": username or self.username,
                "password": self.password if password is None else password}
        return self.request("POST", "/api/v2/auth/login", session=session, data=data)


@pytest.fixture
def webui(launcher):
    return WebUI(launcher).wait_for_address()


def test_login_with_the_printed_password_and_logout(webui):
    assert "You should set your own password in program preferences.\n" in webui.process.stdout

    failed = webui.login(password="wrong")
    assert (failed.status_code, failed.text) == (200, "Fails.")
    assert "set-cookie" not in failed.headers

    browser = requests.Session()
    response = webui.login(session=browser)
    assert (response.status_code, response.text) == (200, "Ok.")
    assert re.fullmatch(r"SID=[A-Za-z0-9+/]{32}; HttpOnly; SameSite=Strict; path=/", response.headers["set-cookie"])
    sid = browser.cookies["SID"]

    # A session sees the interface proper, and a login with it checks nothing.
    assert "logout" in webui.request("GET", "/", session=browser).text
    assert webui.login(password="", session=browser).text == "Ok."

    logout = webui.request("POST", "/api/v2/auth/logout", session=browser)
    assert (logout.status_code, logout.text) == (200, "")
    assert re.fullmatch(r"SID=; expires=\w{3}, \d\d-\w{3}-\d{4} \d\d:\d\d:\d\d GMT; path=/", logout.headers["set-cookie"])
    forbidden = webui.request("POST", "/api/v2/auth/logout", cookies={"SID": sid})
    assert (forbidden.status_code, forbidden.text) == (403, "Forbidden")
    assert "loginform" in webui.request("GET", "/", cookies={"SID": sid}).text


def test_routing_without_and_with_a_session(webui):
    browser = requests.Session()
    assert webui.login(session=browser).text == "Ok."

    cases = [
        (None, "GET", "/api/v2/torrents/info", 403, "Forbidden"),
        (None, "GET", "/api/v2/auth/login", 405, "Method Not Allowed"),
        (browser, "GET", "/api/v2/nosuchscope/info", 404, "Not Found"),
        (browser, "POST", "/api/v2/auth/nosuchaction", 404, "Not Found"),
        (browser, "GET", "/api/v2/auth/logout", 405, "Method Not Allowed"),
        (None, "GET", "/api/v2/auth/1login", 404, "Not Found"),
        (None, "GET", "/%2e%2e/index.html", 400, "Bad Request"),
    ]
    for session, method, path, status, text in cases:
        response = webui.request(method, path, session=session)
        assert (response.status_code, response.text) == (status, text), (method, path)
        assert response.headers["content-type"] == "text/plain; charset=UTF-8"


def test_security_headers_on_every_response(webui):
    responses = [
        webui.request("GET", "/"),
        webui.request("GET", "/css/style.css"),
        webui.login(password="wrong"),
        webui.request("GET", "/api/v2/torrents/info"),
        webui.request("GET", "/api/v2/auth/login"),
        webui.request("GET", "/missing.html"),
        webui.request("GET", "/", headers={"Origin": "http://evil.example"}),
    ]
    assert [r.status_code for r in responses] == [200, 200, 200, 403, 405, 404, 401]
    for response in responses:
        for name, value in SECURITY_HEADERS.items():
            assert response.headers.get(name) == value, (response.url, name)
        assert response.headers.get("content-security-policy") == CSP

    assert responses[0].headers["cache-control"] == "no-store"
    assert responses[1].headers["cache-control"] == "private, max-age=43200"
    # API answers are never kept by a cache, errors included.
    for response in responses[2:5]:
        assert response.headers["cache-control"] == "no-store"


def test_cross_site_and_host_checks(launcher):
    # Quoted: the settings file would take the ';' for the start of a comment.
    webui = WebUI(launcher, settings={"Preferences/WebUI/ServerDomains": '"zendrix.example;*.lan"'}).wait_for_address()
    own = f"http://127.0.0.1:{webui.port}"
    cases = [
        ({"Origin": own}, 200),
        ({"Origin": "http://evil.example"}, 401),
        ({"Origin": f"http://127.0.0.1:{webui.port + 1}"}, 401),
        ({"Referer": own + "/index.html"}, 200),
        ({"Referer": "http://evil.example/page"}, 401),
        ({"Origin": own, "Referer": "http://evil.example/"}, 200),
        ({"Host": "zendrix.example"}, 200),
        ({"Host": "box.lan", "Origin": "http://box.lan"}, 200),
        ({"Host": "evil.example"}, 401),
        ({"Host": f"127.0.0.1:{webui.port + 1}"}, 401),
    ]
    for headers, status in cases:
        response = webui.request("GET", "/", headers=headers)
        assert response.status_code == status, headers
        if status == 401:
            assert response.text == "Unauthorized"
            assert response.headers["x-frame-options"] == "SAMEORIGIN"

    # A rejected request never reaches the login.
    refused = webui.request("POST", "/api/v2/auth/login", headers={"Origin": "http://evil.example"},
                            data={"username": webui.username, "password": webui.password})
    assert (refused.status_code, "set-cookie" in refused.headers) == (401, False)


def test_ban_after_the_configured_failures(launcher):
    webui = WebUI(launcher, settings={"Preferences/WebUI/MaxAuthenticationFailCount": "2",
                                      "Preferences/WebUI/BanDuration": "2"}).wait_for_address()
    assert webui.login(password="wrong").text == "Fails."
    assert webui.login(password="wrong").text == "Fails."

    banned = webui.login()
    assert (banned.status_code, banned.text) == (403, BAN_TEXT)

    # Attempts during the ban are not counted: once it has run out the right password works.
    assert harness.wait_for(lambda: webui.login().text == "Ok.")


def test_session_expires_without_requests(launcher):
    webui = WebUI(launcher, settings={"Preferences/WebUI/SessionTimeout": "1"}).wait_for_address()
    browser = requests.Session()
    assert webui.login(session=browser).text == "Ok."
    assert webui.request("POST", "/api/v2/auth/nosuchaction", session=browser).status_code == 404

    # Each request with the cookie would keep the session alive: stay away past the timeout.
    deadline = time.monotonic() + 1.2
    harness.wait_for(lambda: time.monotonic() >= deadline)
    assert webui.request("POST", "/api/v2/auth/nosuchaction", session=browser).status_code == 403


def make_certificate(tmp_path):
    cert, key = tmp_path / "cert.pem", tmp_path / "key.pem"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                    "-keyout", str(key), "-out", str(cert)], check=True, capture_output=True)
    return cert, key


def test_https_with_a_throwaway_certificate(launcher, tmp_path):
    cert, key = make_certificate(tmp_path)
    webui = WebUI(launcher, settings={"Preferences/WebUI/HTTPS/Enabled": "true",
                                      "Preferences/WebUI/HTTPS/CertificatePath": cert,
                                      "Preferences/WebUI/HTTPS/KeyPath": key})
    webui.verify = str(cert)
    webui.wait_for_address(scheme="https")

    browser = requests.Session()
    response = webui.login(session=browser)
    assert response.text == "Ok."
    assert re.fullmatch(r"SID=[A-Za-z0-9+/]{32}; secure; HttpOnly; SameSite=Strict; path=/",
                        response.headers["set-cookie"])
    assert response.headers["content-security-policy"].endswith(" upgrade-insecure-requests;")
    assert "logout" in webui.request("GET", "/", session=browser).text

    with pytest.raises(requests.exceptions.ConnectionError):
        requests.get(f"http://127.0.0.1:{webui.port}/", timeout=harness.HANG)


def test_broken_certificate_falls_back_to_http_loudly(launcher, tmp_path):
    cert, _ = make_certificate(tmp_path)
    webui = WebUI(launcher, settings={"Preferences/WebUI/HTTPS/Enabled": "true",
                                      "Preferences/WebUI/HTTPS/CertificatePath": cert,
                                      "Preferences/WebUI/HTTPS/KeyPath": tmp_path / "missing.pem"})
    webui.wait_for_address(scheme="http")
    # The line may still be in the pipe when the port answers.
    assert harness.wait_for(lambda: "WebUI: HTTPS setup failed, fallback to HTTP" in webui.process.stderr), \
        webui.process.stderr
    # The log file is written out every two seconds.
    failure_lines = lambda: "".join(line for line in webui.profile.log_text().splitlines(keepends=True)
                                    if "HTTPS setup failed" in line)
    assert harness.wait_for(failure_lines, timeout=10), webui.profile.log_text()
    assert "(C) " in failure_lines()
    assert webui.login().text == "Ok."


def test_missing_credentials_are_reported(launcher):
    port = harness.free_port()
    profile = launcher.profile(settings={"Preferences/WebUI/Username": ""})
    process = launcher.start(profile, f"--webui-port={port}")
    assert harness.wait_for(lambda: "To fix the error" in process.stderr)
    assert "Credentials are not set\nTo fix the error, you may need to edit the config file manually.\n" \
        in process.stderr
    with pytest.raises(requests.exceptions.ConnectionError):
        requests.get(f"http://127.0.0.1:{port}/", timeout=harness.HANG)
