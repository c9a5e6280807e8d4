"""The web interface's files through the real binary: the built-in pages
before and after login with their types, caching and translations, and an
alternative interface folder with its refusals."""

import http.client
import os
import re

import pytest
import requests

import harness
from test_webui import CSP, SECURITY_HEADERS, WebUI, webui  # noqa: F401 (webui is a fixture)

LINK_REFUSED = "Symlinks inside alternative UI folder are forbidden."
NOT_REGULAR = "Unacceptable file type, only regular file is allowed."


class WebUIWithEnv(WebUI):
    """A WebUI started with extra environment variables."""

    def __init__(self, launcher, settings=None, env=None):
        self.port = harness.free_port()
        self.profile = launcher.profile(settings=settings)
        self.process = launcher.start(self.profile, f"--webui-port={self.port}", env=env)
        self.base = f"http://127.0.0.1:{self.port}"
        self.verify = True


def raw_get(webui, path, sid=None):
    """GET with the path sent exactly as written (a client library would tidy it)."""
    connection = http.client.HTTPConnection("127.0.0.1", webui.port, timeout=harness.HANG)
    try:
        connection.request("GET", path, headers={"Cookie": f"SID={sid}"} if sid else {})
        response = connection.getresponse()
        return response.status, response.read().decode()
    finally:
        connection.close()


def translation_warnings(webui):
    return [message for kind, message in webui.profile.log_messages()
            if "Couldn't load WebUI translation" in message]


def test_built_in_pages_before_and_after_login(webui):
    page = webui.request("GET", "/")
    assert (page.status_code, page.headers["content-type"], page.headers["cache-control"]) == \
        (200, "text/html", "no-store")
    assert 'action="api/v2/auth/login"' in page.text and 'id="loginform"' in page.text
    assert "ZDX_TR" not in page.text and "${" not in page.text
    for name, value in SECURITY_HEADERS.items():
        assert page.headers[name] == value
    assert page.headers["content-security-policy"] == CSP

    # Every asset is versioned with the same build-specific value, and is there.
    versions = set(re.findall(r'\?v=([^"]+)"', page.text))
    assert len(versions) == 1
    expected = {".css": ("text/css", "private, max-age=43200"),
                ".js": ("application/javascript", "private, max-age=43200"),
                ".svg": ("image/svg+xml", "private, max-age=604800")}
    assets = set(re.findall(r'(?:href|src)="([^"?]+)\?v=', page.text))
    assert {os.path.splitext(asset)[1] for asset in assets} == set(expected)
    for asset in assets:
        response = webui.request("GET", "/" + asset)
        assert response.status_code == 200, asset
        assert (response.headers["content-type"], response.headers["cache-control"]) == \
            expected[os.path.splitext(asset)[1]]

    # The interface proper stays hidden until login.
    assert webui.request("GET", "/views/preferences.html").status_code == 404
    assert webui.request("GET", "/scripts/main.js").status_code == 404

    browser = requests.Session()
    assert webui.login(session=browser).text == "Ok."
    main = webui.request("GET", "/", session=browser)
    assert 'id="torrent-rows"' in main.text and 'id="btn-logout"' in main.text
    assert set(re.findall(r'\?v=([^"]+)"', main.text)) == versions
    assert webui.request("GET", "/scripts/main.js", session=browser).status_code == 200
    assert webui.request("GET", "/css/style.css", session=browser).status_code == 200

    preferences = webui.request("GET", "/views/preferences.html", session=browser).text
    languages = re.search(r'<select id="pref-locale"[^>]*>(.*?)</select>', preferences, re.S).group(1)
    assert len(re.findall(r'<option value="[^"]+">[^<]+</option>', languages)) == 56
    assert '<option value="de">Deutsch</option>' in preferences

    # The machine's "C" locale asks for no translation: nothing is missing.
    assert translation_warnings(webui) == []


@pytest.mark.parametrize("settings, env, text, lang", [
    ({"Preferences/General/Locale": "de_DE"}, None, "Benutzername", "de"),
    (None, {"LC_ALL": "fr_FR.UTF-8", "LANG": "fr_FR.UTF-8"}, "Nom d’utilisateur", "fr"),
    (None, {"LC_ALL": "en_GB.UTF-8", "LANG": "en_GB.UTF-8"}, "Username", "en"),
])
def test_pages_come_in_the_chosen_language(launcher, settings, env, text, lang):
    webui = WebUIWithEnv(launcher, settings=settings, env=env).wait_for_address()
    # No charset in the content type: the page names its own, UTF-8.
    page = webui.request("GET", "/").content.decode()
    assert text in page
    assert f'<html lang="{lang}">' in page
    assert harness.wait_for(lambda: any("WebUI translation for selected locale" in message and "successfully loaded"
                                        in message for _, message in webui.profile.log_messages()))
    assert translation_warnings(webui) == []


@pytest.fixture
def alternative_root(tmp_path):
    root = tmp_path / "ui"
    for relative, text in {
        "public/index.html": '<link href="app.css?v=${CACHEID}">ZDX_TR(Password)ZDX_TR[CONTEXT=Login] ${LANG}',
        "public/app.css": "body {}",
        "private/index.html": "main page",
        "private/only.html": "private only",
    }.items():
        (root / relative).parent.mkdir(parents=True, exist_ok=True)
        (root / relative).write_text(text)
    (tmp_path / "outside").mkdir()
    (tmp_path / "outside" / "secret.txt").write_text("secret")
    (root / "public" / "escape.txt").symlink_to(tmp_path / "outside" / "secret.txt")
    (root / "public" / "sub").symlink_to(tmp_path / "outside")
    (root / "public" / "peek.html").symlink_to(root / "private" / "only.html")
    return root


def test_alternative_interface_folder(launcher, alternative_root):
    webui = WebUI(launcher, settings={"Preferences/WebUI/AlternativeUIEnabled": "true",
                                      "Preferences/WebUI/RootFolder": alternative_root,
                                      "Preferences/General/Locale": "de"}).wait_for_address()
    assert webui.profile.wait_for_log(lambda kind, message: message ==
                                      f'Using custom WebUI. Location: "{alternative_root}".')

    page = webui.request("GET", "/")
    assert re.fullmatch(r'<link href="app.css\?v=\w+">Password de', page.text)
    # Only the protections that do not depend on our own pages.
    assert page.headers["x-xss-protection"] == "1; mode=block"
    assert page.headers["x-content-type-options"] == "nosniff"
    assert page.headers["x-frame-options"] == "SAMEORIGIN"
    # Sent with a leading space, which the client drops as header white space.
    assert page.headers["content-security-policy"] == "frame-ancestors 'self';"
    assert "cross-origin-opener-policy" not in page.headers and "referrer-policy" not in page.headers

    refusals = [
        ("/escape.txt", 500, LINK_REFUSED),
        ("/sub/secret.txt", 500, LINK_REFUSED),
        ("/peek.html", 500, LINK_REFUSED),
        ("/only.html", 500, NOT_REGULAR),
        ("/missing.html", 500, NOT_REGULAR),
        ("/sub", 500, NOT_REGULAR),
        ("/../outside/secret.txt", 400, "Bad Request"),
        ("/%2e%2e/outside/secret.txt", 400, "Bad Request"),
        ("/./index.html", 400, "Bad Request"),
        ("/index.html%00.png", 400, "Bad Request"),
        ("/sub%5csecret.txt", 400, "Bad Request"),
    ]
    for path, status, text in refusals:
        assert raw_get(webui, path) == (status, text), path

    browser = requests.Session()
    assert webui.login(session=browser).text == "Ok."
    sid = browser.cookies["SID"]
    assert raw_get(webui, "/", sid) == (200, "main page")
    assert raw_get(webui, "/only.html", sid) == (200, "private only")
    assert raw_get(webui, "/app.css", sid) == (200, "body {}")
    assert raw_get(webui, "/peek.html", sid) == (500, LINK_REFUSED)

    # A file edited on disk is served anew without a restart.
    edited = alternative_root / "private" / "index.html"
    edited.write_text("edited page")
    later = edited.stat().st_mtime + 5
    os.utime(edited, (later, later))
    assert raw_get(webui, "/", sid) == (200, "edited page")
