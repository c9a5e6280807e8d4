"""The web port under careless and hostile clients: password checks and
large bodies that do not hold up the others, short log lines for bad
requests, header blocks that must arrive in time, a memory cap across
connections, connections that end when the client asks, and the server's
refusals in the program's log."""

import errno
import fcntl
import re
import socket
import termios
import threading
import time

import pytest
import requests

import harness
from test_webui import WebUI

LOGIN_PATH = b"/api/v2/auth/login"
# The server lets a connection go this long after its last request.
IDLE_LIMIT = 7.0
# A request's header block must be complete this long after it began.
HEADER_LIMIT = 10.0


class RawClient:
    """One TCP connection to the web port, spoken to byte by byte."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=harness.HANG)
        self.buffer = b""
        self.closed = False

    def send(self, data):
        self.sock.sendall(data)

    def _fill(self, timeout):
        self.sock.settimeout(timeout)
        try:
            chunk = self.sock.recv(1 << 20)
        except socket.timeout:
            return False
        except ConnectionResetError:
            chunk = b""
        if not chunk:
            self.closed = True
            return False
        self.buffer += chunk
        return True

    def _take_response(self):
        head_end = self.buffer.find(b"\r\n\r\n")
        if head_end < 0:
            return None
        head = self.buffer[:head_end].decode("latin-1").split("\r\n")
        headers = {name.lower(): value.strip() for name, _, value in (line.partition(":") for line in head[1:])}
        end = head_end + 4 + int(headers.get("content-length", "0"))
        if len(self.buffer) < end:
            return None
        body = self.buffer[head_end + 4:end]
        self.buffer = self.buffer[end:]
        return int(head[0].split()[1]), headers, body

    def response(self, timeout=harness.HANG):
        """(status, headers, body) of the next response; None when the server
        closed the connection (or the time ran out) before it was complete."""
        deadline = time.monotonic() + timeout
        while True:
            parsed = self._take_response()
            remaining = deadline - time.monotonic()
            if parsed or self.closed or remaining <= 0:
                return parsed
            self._fill(remaining)

    def responses_so_far(self):
        """How many complete responses have arrived, without waiting."""
        while self._fill(0.001):
            pass
        return self.buffer.count(b"HTTP/1.1 ")

    def wait_closed(self, timeout):
        """True once the server has closed the connection (any reply is read and dropped)."""
        deadline = time.monotonic() + timeout
        while not self.closed and time.monotonic() < deadline:
            self._fill(deadline - time.monotonic())
        return self.closed

    def close(self):
        self.sock.close()


def request(method, target, headers=(), body=b"", version=b"1.1"):
    lines = [method + b" " + target + b" HTTP/" + version, b"Host: 127.0.0.1", *headers]
    if body:
        lines += [b"Content-Type: application/x-www-form-urlencoded", b"Content-Length: %d" % len(body)]
    return b"\r\n".join(lines) + b"\r\n\r\n" + body


def server_has_read_everything(client):
    """True when all that the client sent has left its socket and the server
    program has read it from its own (the kernel's receive queue is empty)."""
    unsent = fcntl.ioctl(client.sock, termios.TIOCOUTQ, b"\0\0\0\0")
    if int.from_bytes(unsent, "little"):
        return False
    local_port = client.sock.getsockname()[1]
    server_port = client.sock.getpeername()[1]
    with open("/proc/net/tcp") as table:
        for line in table.readlines()[1:]:
            fields = line.split()
            local, remote, queues = fields[1], fields[2], fields[4]
            if int(local.split(":")[1], 16) == server_port and int(remote.split(":")[1], 16) == local_port:
                return int(queues.split(":")[1], 16) == 0
    return False


def rss_anon_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        return int(re.search(r"^RssAnon:\s+(\d+) kB", status.read(), re.M).group(1))


def session_cookie(webui):
    """The Cookie header line of a logged-in client: only such a client may send large bodies."""
    session = requests.Session()
    assert webui.login(session=session).text == "Ok."
    (name, value), = session.cookies.items()
    return b"Cookie: %s=%s" % (name.encode(), value.encode())


def log_lines_with(webui, text):
    return [line for line in webui.profile.log_text().splitlines() if text in line]


@pytest.fixture
def webui(launcher):
    return WebUI(launcher).wait_for_address()


def test_password_checks_leave_other_clients_served(webui):
    probe = RawClient(webui.port)
    logins = RawClient(webui.port)
    # Pipelined on one connection: without checks off the main thread the
    # server would spend the time of all four before it reads anything else.
    wrong = request(b"POST", LOGIN_PATH, body=b"username=admin&password=wrong")
    logins.send(wrong * 4)
    probe.send(request(b"GET", b"/"))

    status, _, body = probe.response()
    assert status == 200 and b"loginform" in body
    assert logins.responses_so_far() < 4

    answers = [logins.response() for _ in range(4)]
    assert [(status, body) for status, _, body in answers] == [(200, b"Fails.")] * 4
    assert harness.wait_for(lambda: log_lines_with(webui, "Reason: invalid credentials, attempt count: 4,"))


def test_a_large_body_is_parsed_without_stalling_others(webui):
    big = RawClient(webui.port)
    big.send(request(b"POST", LOGIN_PATH, [session_cookie(webui)], body=b"username=admin&password=" + b"a" * (60 << 20)))
    assert harness.wait_for(lambda: server_has_read_everything(big))

    # Connected only now: a client silent while the body streams in would be let go as idle.
    probe = RawClient(webui.port)
    probe.send(request(b"GET", b"/"))
    assert probe.response()[0] == 200
    assert big.responses_so_far() == 0

    status, _, body = big.response()
    assert (status, body) == (200, b"Ok.")


def cheap_request_seconds(webui, session):
    started = time.monotonic()
    assert webui.request("GET", "/api/v2/app/version", session=session).status_code == 200
    return time.monotonic() - started


@pytest.mark.parametrize("hostile", ["body", "header block", "pipelined requests"])
def test_nothing_sent_before_login_holds_up_the_others(webui, hostile):
    probe = requests.Session()
    assert webui.login(session=probe).text == "Ok."
    alone = max(cheap_request_seconds(webui, probe) for _ in range(40))

    size = 64 << 20
    if hostile == "body":
        # Many distinct fields: each costs the server a little, wherever it parses them.
        fields = b"username=admin&password=x" + b"".join(b"&f%d=" % i for i in range(size // 10))
        sent = request(b"POST", LOGIN_PATH, body=fields[:size])
    elif hostile == "header block":
        sent = request(b"GET", b"/", [b"X-Filler: " + b"a" * size])
    else:
        sent = request(b"GET", b"/css/style.css") * (size // len(request(b"GET", b"/css/style.css")))
    answers = []

    def send_all():
        for _ in range(3):
            client = RawClient(webui.port)
            # A client that reads none of its answers is held back before it has sent everything.
            client.sock.settimeout(3)
            try:
                client.send(sent)
            except socket.timeout:
                assert hostile == "pipelined requests"
            except OSError as error:
                assert error.errno in (errno.EPIPE, errno.ECONNRESET)
            answers.append(client.response(timeout=60))
            client.close()

    sender = threading.Thread(target=send_all)
    sender.start()
    during = []
    while sender.is_alive() or len(during) < 20:
        during.append(cheap_request_seconds(webui, probe))
    sender.join()

    # A flood of requests the client does not wait for is answered in turn with the others.
    first_answer = {"body": 413, "header block": 431, "pipelined requests": 200}[hostile]
    assert [answer and answer[0] for answer in answers] == [first_answer] * 3
    # Held up for seconds before they were bounded; the 50 ms target itself
    # is measured by bench/prelogin.py, as a loaded machine's scheduler alone
    # can take that long. Sanitized code runs a few times slower.
    allowed = 2.0 if harness.address_sanitized(webui.process.pid) else 1.0
    # A server held up by the flood delays every request that waits behind it;
    # one slow answer alone is the scheduler of a loaded machine.
    assert sorted(during)[-2] - alone < allowed, (alone, sorted(during)[-5:])


@pytest.mark.parametrize("client, settings, status", [
    ("not logged in", {}, 413),
    ("unknown session", {}, 413),
    ("logged in", {}, 200),
    ("exempt from login", {"Preferences/WebUI/LocalHostAuth": "false"}, 200),
])
def test_only_clients_that_may_use_the_api_send_large_bodies(launcher, client, settings, status):
    webui = WebUI(launcher, settings=settings).wait_for_address()
    headers = {"not logged in": [], "unknown session": [b"Cookie: SID=AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"],
               "logged in": [session_cookie(webui)], "exempt from login": []}[client]
    sender = RawClient(webui.port)
    try:
        sender.send(request(b"POST", LOGIN_PATH, headers, body=b"username=admin&password=" + b"a" * (1 << 20)))
    except (ConnectionResetError, BrokenPipeError):
        # The refusal closes the connection while the rest of the body is on
        # its way; the answer came before that.
        assert status == 413
    answer = sender.response()
    assert answer is not None and answer[0] == status
    refusal = "Http request body of a client that is not logged in exceeds the limit, closing socket. " \
              "Limit: 65536, IP: 127.0.0.1"
    if status == 413:
        assert harness.wait_for(lambda: log_lines_with(webui, refusal))
    else:
        assert answer[2] == b"Ok."
        assert not log_lines_with(webui, refusal)


def test_a_bad_request_logs_only_a_short_excerpt(webui):
    stderr_before = len(webui.process.stderr)
    log_before = len(webui.profile.log_text())
    client = RawClient(webui.port)
    line = b"GET /" + b"a" * (60 << 10) + b" HTTP/1.1 trailing"
    client.send(line + b"\r\n\r\n")
    assert client.response()[0] == 400
    assert harness.wait_for(lambda: log_lines_with(webui, "Bad Http request, closing socket."))

    written = webui.process.stderr[stderr_before:]
    assert 'invalid http header: "GET /aaaa' in written
    assert f"... ({len(line)} characters)" in written
    assert len(written) < 4096
    assert len(webui.profile.log_text()) - log_before < 4096


def test_a_header_block_must_arrive_in_time_but_a_slow_body_may_not(webui):
    slow_header = RawClient(webui.port)
    slow_body = RawClient(webui.port)
    outcome = {}

    def trickle_header():
        slow_header.send(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n")
        started = time.monotonic()
        last_line = started
        try:
            # One line a second: each restarts the idle timer, none ends the
            # block; they go on well past the header limit.
            for i in range(int(3 * HEADER_LIMIT)):
                slow_header.send(b"X-Line-%d: x\r\n" % i)
                last_line = time.monotonic()
                if slow_header.wait_closed(1.0):
                    break
        except OSError:
            slow_header.wait_closed(1.0)
        if slow_header.closed:
            outcome["header closed after"] = time.monotonic() - started
            outcome["quiet before the close"] = time.monotonic() - last_line
        outcome["header reply"] = slow_header.buffer

    def trickle_body():
        body = b"a=1&b=2"
        slow_body.send(request(b"POST", b"/", body=body)[:-len(body)])
        # Two seconds a byte, 14 s in all: the idle rule, not the header rule, governs a body.
        for byte in body:
            time.sleep(2)
            slow_body.send(bytes([byte]))
        outcome["body answer"] = slow_body.response()

    threads = [threading.Thread(target=trickle_header), threading.Thread(target=trickle_body)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(harness.HANG)

    # Closed by the header rule while lines still came, not by the idle
    # rule; late only by as much as a loaded machine delays the server's check.
    assert "header closed after" in outcome, outcome
    assert outcome["quiet before the close"] < IDLE_LIMIT
    assert HEADER_LIMIT - 0.5 <= outcome["header closed after"] <= 2 * HEADER_LIMIT
    assert outcome["header reply"] == b""
    assert outcome["body answer"] is not None and outcome["body answer"][0] == 200


def test_unfinished_requests_share_one_memory_cap(launcher):
    webui = WebUI(launcher, settings={"Preferences/WebUI/MaxBufferedRequestBytes": 8 << 20}).wait_for_address()
    cookie = session_cookie(webui)
    first = RawClient(webui.port)
    second = RawClient(webui.port)

    body = b"a=" + b"x" * ((6 << 20) - 2)
    first_request = request(b"POST", b"/", [cookie], body=body)
    first.send(first_request[:-(1 << 20)])
    assert harness.wait_for(lambda: server_has_read_everything(first))

    # 5 MiB of the first and 3 MiB more of the second pass 8 MiB between them.
    try:
        second.send(request(b"POST", b"/", [cookie], body=b"a=" + b"y" * ((3 << 20) - 2)))
    except OSError as error:
        assert error.errno in (errno.EPIPE, errno.ECONNRESET)
    refused = second.response()
    assert refused is not None and refused[0] == 503
    assert refused[1]["connection"] == "close"
    assert second.wait_closed(harness.HANG)
    assert harness.wait_for(lambda: log_lines_with(webui, "exceed the memory limit, closing socket. Limit: 8388608"))

    # The first goes on, now that the second's bytes are given back.
    first.send(first_request[-(1 << 20):])
    answer = first.response()
    assert answer is not None and answer[0] == 200


def test_memory_of_a_large_request_is_given_back(webui):
    if harness.address_sanitized(webui.process.pid):
        pytest.skip("the address sanitizer's allocator holds freed memory back on purpose")
    # What the process holds once it has served a login and a page.
    session = requests.Session()
    assert webui.login(session=session).text == "Ok."
    assert webui.request("GET", "/", session=session).status_code == 200
    before = rss_anon_kib(webui.process.pid)

    password = "p" * (60 << 20)
    response = webui.login(password=password, session=session)
    assert response.text == "Ok."
    assert webui.request("GET", "/").status_code == 200

    # What it holds beyond that is a small part of what the request brought.
    kept_limit_kib = len(password) // 1024 // 8
    assert harness.wait_for(lambda: rss_anon_kib(webui.process.pid) - before < kept_limit_kib), \
        (before, rss_anon_kib(webui.process.pid), kept_limit_kib)


@pytest.mark.parametrize("version, connection, ends", [
    (b"1.1", b"close", True),
    (b"1.1", b"keep-alive, Close", True),
    (b"1.0", None, True),
    (b"1.0", b"keep-alive", False),
    (b"1.1", None, False),
])
def test_the_connection_ends_when_the_client_asks(webui, version, connection, ends):
    client = RawClient(webui.port)
    headers = [b"Connection: " + connection] if connection else []
    sent = time.monotonic()
    client.send(request(b"GET", b"/", headers, version=version) + request(b"GET", b"/css/style.css"))

    status, response_headers, body = client.response()
    assert status == 200 and b"loginform" in body
    assert response_headers["connection"] == ("close" if ends else "keep-alive")
    if ends:
        # Answered, then closed at once (before the idle rule could have): the
        # pipelined request behind it goes unanswered.
        assert client.wait_closed(harness.HANG)
        assert time.monotonic() - sent < IDLE_LIMIT
        assert client.buffer == b""
    else:
        assert client.response()[0] == 200
        assert not client.wait_closed(0.2)


def test_server_refusals_reach_the_program_log(webui):
    bad = RawClient(webui.port)
    bad.send(b"NOT-HTTP\r\n\r\n")
    assert bad.response()[0] == 400
    assert harness.wait_for(lambda: log_lines_with(webui, "Bad Http request, closing socket. IP: 127.0.0.1"))
    assert log_lines_with(webui, "Bad Http request, closing socket.")[0].startswith("(W) ")

    if harness.address_sanitized(webui.process.pid):
        pytest.skip("under the address sanitizer the server takes about 18 ms per connection, "
                    "so 500 are never open at once within the 7 s idle limit")
    message = "Too many connections. Exceeded CONNECTIONS_LIMIT (500). Connection closed."
    clients = []
    try:
        # The server lets a connection go 7 s after its last request, and a
        # busy server takes new connections slowly (its accept queue is
        # short), so filling all 500 can take longer than that. Each round
        # replaces the connections it let go, then refreshes every one with a
        # request, so all 500 are fresh when one more client comes.
        for _attempt in range(5):
            for client in clients:
                if client.closed:
                    client.close()
            clients = [client for client in clients if not client.closed]
            while len(clients) < 500:
                clients.append(RawClient(webui.port))
            for client in clients:
                try:
                    client.send(request(b"GET", b"/css/style.css"))
                except OSError:
                    client.closed = True
            answered = [client.response() if not client.closed else None for client in clients]
            if not all(answer and answer[0] == 200 for answer in answered):
                continue

            refused = RawClient(webui.port)
            if harness.wait_for(lambda: log_lines_with(webui, message), timeout=5):
                assert refused.wait_closed(harness.HANG) and refused.buffer == b""
                break
            refused.close()
        assert log_lines_with(webui, message)
        assert log_lines_with(webui, message)[0].startswith("(W) ")
    finally:
        for client in clients:
            client.close()

    # The server sees the 500 go one by one; it takes new clients again then.
    def answers():
        try:
            return requests.get(webui.base + "/", timeout=harness.HANG).status_code == 200
        except requests.ConnectionError:
            return False
    assert harness.wait_for(answers)
