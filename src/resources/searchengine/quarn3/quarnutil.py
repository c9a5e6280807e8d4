#VERSION: 1.51

# The library that search plug-ins use to fetch pages and torrent files.
# When the program hands over a SOCKS5 proxy in "sock_proxy", every
# connection of the script goes through it, with host names resolved by the
# proxy; "http_proxy" and "https_proxy" are taken by urllib itself.

import datetime
import gzip
import html
import io
import os
import re
import socket
import sys
import tempfile
import urllib.error
import urllib.parse
import urllib.request


def _user_agent():
    # A current browser's: its version moves on by one every 30 days.
    days = (datetime.date.today() - datetime.date(2024, 4, 16)).days
    version = 125 + days // 30
    return f"Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:{version}.0) Gecko/20100101 Firefox/{version}.0"


headers = {"User-Agent": _user_agent()}

_SOCKS_PATTERN = re.compile(r"^(?:(?P<username>[^:]+):(?P<password>[^@]+)@)?(?P<host>[^:]+):(?P<port>\w+)$")


def _route_through_socks(value):
    match = _SOCKS_PATTERN.match(value)
    if not match or not match.group("port").isdigit():
        return

    import quarnproxy

    proxy = {
        "proxy_type": quarnproxy.SOCKS5,
        "proxy_addr": match.group("host"),
        "proxy_port": int(match.group("port")),
        "proxy_rdns": True,
        "proxy_username": match.group("username"),
        "proxy_password": match.group("password"),
    }
    quarnproxy.set_default_proxy(proxy["proxy_type"], proxy["proxy_addr"], proxy["proxy_port"],
                                 rdns=True, username=proxy["proxy_username"], password=proxy["proxy_password"])
    socket.socket = quarnproxy.socksocket

    # The standard create_connection() resolves the name here first and
    # connects to an address; through the proxy, the proxy resolves it.
    def create_connection(address, timeout=socket._GLOBAL_DEFAULT_TIMEOUT, source_address=None, **_):
        return quarnproxy.create_connection(address, timeout=timeout, source_address=source_address, **proxy)

    socket.create_connection = create_connection


_socks_value = os.environ.get("sock_proxy", "").strip()
if _socks_value:
    _route_through_socks(_socks_value)


class _HttpOnlyRedirectHandler(urllib.request.HTTPRedirectHandler):
    """Follows redirects to http(s) addresses only."""

    def redirect_request(self, req, fp, code, msg, hdrs, newurl):
        if urllib.parse.urlsplit(newurl).scheme.lower() not in ("http", "https"):
            raise urllib.error.HTTPError(newurl, code, f"Refused redirection to {newurl}", hdrs, fp)
        return super().redirect_request(req, fp, code, msg, hdrs, newurl)


def _open(request, ssl_context):
    """Opens an http(s) request; no other scheme (file, ftp, data) is fetched."""
    scheme = urllib.parse.urlsplit(request.full_url).scheme.lower()
    if scheme not in ("http", "https"):
        raise urllib.error.URLError(f"unsupported URL scheme: {scheme or '(none)'}")
    opener = urllib.request.OpenerDirector()
    for handler in (urllib.request.ProxyHandler(), urllib.request.HTTPHandler(),
                    urllib.request.HTTPSHandler(context=ssl_context), urllib.request.HTTPDefaultErrorHandler(),
                    _HttpOnlyRedirectHandler(), urllib.request.HTTPErrorProcessor()):
        opener.add_handler(handler)
    return opener.open(request)


def _unzipped(data):
    if data[:2] == b"\x1f\x8b":
        with gzip.GzipFile(fileobj=io.BytesIO(data)) as unzipped:
            return unzipped.read()
    return data


def htmlentitydecode(s):
    return html.unescape(s)


def retrieve_url(url, custom_headers=None, request_data=None, ssl_context=None, unescape_html_entities=True):
    """The page as text; on a connection error, an empty text."""
    request = urllib.request.Request(url, request_data, {**headers, **(custom_headers or {})})
    try:
        with _open(request, ssl_context) as response:
            data = response.read()
            content_type = response.headers.get("Content-Type", "")
    except urllib.error.URLError as error:
        print(f"Connection error: {error.reason}", file=sys.stderr)
        return ""

    data = _unzipped(data)
    charset = "utf-8"
    match = re.search(r"charset=([\w-]+)", content_type)
    if match:
        charset = match.group(1)
    try:
        text = data.decode(charset, "replace")
    except LookupError:
        text = data.decode("utf-8", "replace")
    if unescape_html_entities:
        text = htmlentitydecode(text)
    return text


def download_file(url, referer=None, ssl_context=None):
    """Saves the file to a new temporary file; returns its path, a blank and the URL."""
    request_headers = dict(headers)
    if referer is not None:
        request_headers["referer"] = referer
    request = urllib.request.Request(url, headers=request_headers)
    with _open(request, ssl_context) as response:
        data = _unzipped(response.read())

    descriptor, path = tempfile.mkstemp(suffix=".torrent")
    with os.fdopen(descriptor, "wb") as file:
        file.write(data)
    return f"{path} {url}"
