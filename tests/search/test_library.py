"""quarnutil.py and quarn2dl.py: fetching pages and files over http(s) only,
through an HTTP proxy or a SOCKS5 proxy (with and without credentials, the
name resolved by the proxy), and the download script's output."""

import datetime
import gzip
import re

import pytest

import stubs

FETCH = """
    import quarnutil
    print(quarnutil.retrieve_url({url!r}), end="")
"""

# A host name that nothing here resolves: only a proxy can reach it.
REMOTE = "search.example"


@pytest.fixture
def page(http_server):
    http_server.routes["/page"] = (200, {"Content-Type": "text/html; charset=utf-8"},
                                   "caf\u00e9 &amp; &lt;b&gt; &#169;".encode())
    return http_server


def fetch(framework, url, env=None):
    return framework.run_code(FETCH.format(url=url), env=env)


def test_retrieve_url_decodes_unzips_and_unescapes(framework, http_server):
    http_server.routes["/latin1"] = (200, {"Content-Type": "text/html; charset=iso-8859-1"}, "é &amp;".encode("latin-1"))
    http_server.routes["/gzip"] = (200, {}, gzip.compress("zipped &gt;".encode()))
    http_server.routes["/plain"] = (200, {}, b"\xff bytes")

    assert fetch(framework, http_server.url("/latin1")).stdout == "é &"
    assert fetch(framework, http_server.url("/gzip")).stdout == "zipped >"
    assert fetch(framework, http_server.url("/plain")).stdout == "\ufffd bytes"

    raw = framework.run_code(f"""
        import quarnutil
        print(quarnutil.retrieve_url({http_server.url('/latin1')!r}, {{"X-Extra": "1"}},
                                     unescape_html_entities=False), end="")
    """)
    assert raw.stdout == "é &amp;"
    sent = http_server.requests[-1]["headers"]
    assert sent["X-Extra"] == "1"
    version = 125 + (datetime.date.today() - datetime.date(2024, 4, 16)).days // 30
    assert sent["User-Agent"] == (f"Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:{version}.0) "
                                  f"Gecko/20100101 Firefox/{version}.0")


@pytest.mark.parametrize("url_of, message", [
    (lambda server: server.url("/missing"), "Connection error: Not Found"),
    (lambda server: "http://127.0.0.1:1/", "Connection error: [Errno 111] Connection refused"),
    (lambda server: "file:///etc/hostname", "Connection error: unsupported URL scheme: file"),
    (lambda server: "ftp://127.0.0.1/x", "Connection error: unsupported URL scheme: ftp"),
    (lambda server: server.url("/to-ftp"), "Connection error: Refused redirection to ftp://127.0.0.1/x"),
])
def test_retrieve_url_errors_give_an_empty_page(framework, http_server, url_of, message):
    http_server.routes["/to-ftp"] = (302, {"Location": "ftp://127.0.0.1/x"}, b"")
    result = fetch(framework, url_of(http_server))
    assert result.returncode == 0, result.stderr
    assert result.stdout == ""
    assert result.stderr.strip() == message


def test_through_http_proxy_with_credentials(framework, page):
    proxy = stubs.HttpProxy(page)
    try:
        result = fetch(framework, f"http://{REMOTE}/page",
                       env={"http_proxy": f"http://user:secret@127.0.0.1:{proxy.port}", "sock_proxy": ""})
    finally:
        proxy.close()
    assert result.stdout == "café & <b> ©", result.stderr
    assert [request["target"] for request in proxy.requests] == [f"http://{REMOTE}/page"]
    assert proxy.requests[0]["authorization"] == "Basic dXNlcjpzZWNyZXQ="


@pytest.mark.parametrize("credentials", [("user", "pass word"), None])
def test_through_socks5_proxy_by_host_name(framework, page, credentials):
    proxy = stubs.Socks5Proxy(page, credentials)
    login = f"{credentials[0]}:{credentials[1]}@" if credentials else ""
    try:
        result = fetch(framework, f"http://{REMOTE}:8080/page", env={"sock_proxy": f" {login}127.0.0.1:{proxy.port} "})
    finally:
        proxy.close()
    assert result.stdout == "café & <b> ©", result.stderr
    # Address type 3: the proxy got the name, nothing was resolved here.
    assert proxy.connects == [(3, REMOTE, 8080)]
    assert proxy.logins == ([credentials] if credentials else [])


@pytest.mark.parametrize("value", ["127.0.0.1", "user:pw@127.0.0.1", "   "])
def test_socks_value_without_port_is_ignored(framework, page, value):
    proxy = stubs.Socks5Proxy(page)
    try:
        result = fetch(framework, page.url("/page"), env={"sock_proxy": value})
    finally:
        proxy.close()
    assert result.stdout == "café & <b> ©", result.stderr
    assert proxy.connects == []


def test_download_file_and_download_script(framework, http_server):
    http_server.routes["/file.torrent"] = (200, {}, gzip.compress(b"d4:infod4:name1:xee"))
    framework.add_engine("plain", "class plain:\n    name = url = 'plain'\n")
    framework.add_engine("own", """
        class own:
            name = url = "own"
            def download_torrent(self, info):
                print("/custom/path " + info)
    """)
    url = http_server.url("/file.torrent")

    result = framework.run("quarn2dl.py", " plain ", f" {url} ")
    assert result.returncode == 0, result.stderr
    path, link = result.stdout.split()
    assert link == url
    assert path.startswith(str(framework.temp)) and path.endswith(".torrent")
    with open(path, "rb") as file:
        assert file.read() == b"d4:infod4:name1:xee"
    assert http_server.requests[-1]["headers"].get("Referer") is None

    referred = framework.run_code(f"""
        import quarnutil
        print(quarnutil.download_file({url!r}, referer="http://ref.example/"))
    """)
    assert referred.returncode == 0, referred.stderr
    assert http_server.requests[-1]["headers"]["Referer"] == "http://ref.example/"

    assert framework.run("quarn2dl.py", "own", "magnet:?xt=1").stdout == "/custom/path magnet:?xt=1\n"


@pytest.mark.parametrize("args, output, message", [
    (["plain", "file:///etc/hostname"], "", "unsupported URL scheme: file"),
    (["nosuch", "http://127.0.0.1/x"], "ModuleNotFoundError(\"No module named 'engines.nosuch'\")\n",
     "./quarn2dl.py: this engine_name was not recognized"),
    (["plain"], "", "./quarn2dl.py engine_name download_parameter"),
])
def test_download_script_failures(framework, args, output, message):
    framework.add_engine("plain", "class plain:\n    name = url = 'plain'\n")
    result = framework.run("quarn2dl.py", *args)
    assert result.returncode == 1
    assert result.stdout == output
    assert message in result.stderr
    assert not list(framework.temp.iterdir())


def test_html_entity_decoder_keeps_its_old_name(framework):
    result = framework.run_code("""
        import quarnutil
        print(quarnutil.htmlentitydecode("&quot;a&quot; &#x263A;"), sorted(quarnutil.headers))
    """)
    assert result.stdout.strip() == "\"a\" \u263a ['User-Agent']"
    assert re.search(r"^#VERSION: \d+\.\d+$", (framework.root / "quarnutil.py").read_text(), re.M)
