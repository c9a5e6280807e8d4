"""The country database download and the dynamic DNS updater through the real
binary. Their hosts are fixed internet names, so the profile sends them to a
test proxy on 127.0.0.1: it answers the plain-HTTP address check itself and
tunnels every CONNECT, whatever the name, to a local TLS server with a
throwaway certificate that stands in for the database host and the providers."""

import base64
import datetime
import os
import socket
import ssl
import subprocess
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import pytest

import harness

MAKECOUNTRYDB = os.environ.get("ZENDRIX_MAKECOUNTRYDB", "")
PUBLIC_ADDRESS = "203.0.113.7"
DB_NAME = "GeoDB/dbip-country-lite.mmdb"


class StandIns:
    """The TLS server and the proxy in front of it, with what they were asked."""

    def __init__(self, folder):
        self.lock = threading.Lock()
        self.requests = []      # (path, authorization) seen by the TLS server
        self.tunnels = []       # CONNECT targets
        self.checks = 0
        self.files = {}         # path -> body
        self.update_reply = b"good"
        self._start_tls(folder)
        self._start_proxy()

    def _start_tls(self, folder):
        key, cert = folder / "key.pem", folder / "cert.pem"
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                        "-nodes", "-days", "1", "-subj", "/CN=stand-in", "-keyout", str(key), "-out", str(cert)],
                       check=True, capture_output=True)
        stand_ins = self

        class Handler(BaseHTTPRequestHandler):
            def do_GET(self):
                authorization = self.headers.get("Authorization", "")
                with stand_ins.lock:
                    stand_ins.requests.append((self.path, authorization))
                if self.path.startswith("/nic/update"):
                    if not authorization:
                        self._answer(401, b"badauth", [("WWW-Authenticate", 'Basic realm="DynDNS API Access"')])
                    else:
                        self._answer(200, stand_ins.update_reply)
                elif self.path in stand_ins.files:
                    self._answer(200, stand_ins.files[self.path])
                else:
                    self._answer(404, b"")

            def _answer(self, status, body, headers=()):
                self.send_response(status)
                for name, value in headers:
                    self.send_header(name, value)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.tls = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(str(cert), str(key))
        self.tls.socket = context.wrap_socket(self.tls.socket, server_side=True)
        threading.Thread(target=self.tls.serve_forever, daemon=True).start()

    def _start_proxy(self):
        self.proxy = socket.create_server(("127.0.0.1", 0))
        self.proxy_port = self.proxy.getsockname()[1]
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                client, _ = self.proxy.accept()
            except OSError:
                return
            threading.Thread(target=self._serve, args=(client,), daemon=True).start()

    def _serve(self, client):
        with client:
            head = b""
            while b"\r\n\r\n" not in head:
                chunk = client.recv(4096)
                if not chunk:
                    return
                head += chunk
            method, target = head.split(b" ")[:2]
            if method == b"CONNECT":
                with self.lock:
                    self.tunnels.append(target.decode())
                upstream = socket.create_connection(self.tls.server_address)
                client.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
                self._pipe(client, upstream)
            elif target == b"http://checkip.dyndns.org/":
                with self.lock:
                    self.checks += 1
                body = (f"<html><head><title>Current IP Check</title></head><body>"
                        f"Current IP Address: {PUBLIC_ADDRESS}</body></html>\r\n").encode()
                client.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n"
                               b"Content-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body)
            else:
                client.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")

    @staticmethod
    def _pipe(client, upstream):
        def copy(source, sink):
            try:
                while data := source.recv(65536):
                    sink.sendall(data)
            except OSError:
                pass
            finally:
                for s in (source, sink):
                    try:
                        s.shutdown(socket.SHUT_RDWR)
                    except OSError:
                        pass

        other = threading.Thread(target=copy, args=(upstream, client), daemon=True)
        other.start()
        copy(client, upstream)
        other.join()
        upstream.close()

    def paths(self):
        with self.lock:
            return [path for path, _ in self.requests]

    def close(self):
        self.proxy.close()
        self.tls.shutdown()


@pytest.fixture
def stand_ins(tmp_path):
    stand_ins = StandIns(tmp_path)
    yield stand_ins
    stand_ins.close()


def proxied(stand_ins, extra):
    return {**harness.LOCAL_PROXY_SETTINGS, "Network/Proxy/Port": stand_ins.proxy_port, **extra}


def database_path(now):
    return f"/free/dbip-country-lite-{now:%Y-%m}.mmdb.gz"


def make_database(tmp_path, built):
    out = tmp_path / "country.mmdb.gz"
    subprocess.run([MAKECOUNTRYDB, str(out), str(int(built.timestamp())), "1.2.3.0/24=US"], check=True)
    return out.read_bytes()


def test_first_start_downloads_the_database_and_the_next_asks_for_nothing(launcher, stand_ins, tmp_path):
    now = datetime.datetime.now(datetime.timezone.utc)
    stand_ins.files[database_path(now)] = make_database(tmp_path, now)
    profile = launcher.profile(settings=proxied(stand_ins, {"Preferences/Connection/ResolvePeerCountries": "true"}))

    instance = launcher.start(profile)
    instance.wait_until_running()
    assert profile.wait_for_log(lambda kind, message: message == "Successfully updated IP geolocation database.")
    assert profile.wait_for_log(lambda kind, message: kind == "W" and message.startswith(
        "Couldn't load IP geolocation database. Reason: "))
    assert profile.wait_for_log(lambda kind, message: kind == "I" and message.startswith(
        "IP geolocation database loaded. Type: DBIP-Country-Lite. Build time: "))
    assert stand_ins.paths() == [database_path(now)]
    assert set(stand_ins.tunnels) == {"download.db-ip.com:443"}
    stored = profile.data_dir / DB_NAME
    assert stored.exists()
    assert instance.stop() == 0

    # This month's copy is loaded from the profile; nothing is fetched.
    instance = launcher.start(profile)
    instance.wait_until_running()
    assert harness.wait_for(lambda: sum(message.startswith("IP geolocation database loaded.")
                                        for _, message in profile.log_messages()) == 2)
    assert instance.stop() == 0
    assert stand_ins.paths() == [database_path(now)]


@pytest.mark.parametrize("username, reply, kind, message", [
    ("dnsuser", b"good", "I", "Your dynamic DNS was successfully updated."),
    ("dnsuser", b"badauth\n", "C", "Dynamic DNS error: Invalid username/password."),
    ("abc", b"good", "C", "Dynamic DNS error: supplied username is too short."),
])
def test_dynamic_dns_replies_and_validation_are_logged(launcher, stand_ins, username, reply, kind, message):
    stand_ins.update_reply = reply
    password = "dns-secret-pw"
    profile = launcher.profile(settings=proxied(stand_ins, {
        "Preferences/DynDNS/Enabled": "true",
        "Preferences/DynDNS/Service": "DynDNS",
        "Preferences/DynDNS/DomainName": "home.example.org",
        "Preferences/DynDNS/Username": username,
        "Preferences/DynDNS/Password": password,
    }))

    instance = launcher.start(profile)
    instance.wait_until_running()
    assert profile.wait_for_log(lambda k, m: (k, m) == (kind, message))
    assert instance.stop() == 0

    if username == "abc":
        assert stand_ins.checks == 0
        assert stand_ins.requests == []
    else:
        assert stand_ins.checks == 1
        # The credentials answer the provider's challenge, maybe on a new connection.
        assert set(stand_ins.tunnels) == {"members.dyndns.org:443"}
        updates = [(path, auth) for path, auth in stand_ins.requests if auth]
        assert updates == [("/nic/update?hostname=home.example.org",
                            "Basic " + base64.b64encode(f"{username}:{password}".encode()).decode())]
    assert password not in profile.log_text()
    assert password not in instance.stderr
    settings = profile.settings()
    assert settings.get("DNSUpdater/lastIP", "") == (PUBLIC_ADDRESS if reply == b"good" and username != "abc" else "")
