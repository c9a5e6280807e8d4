#!/usr/bin/python3
"""What a client that is not logged in can cost the others, on a real instance
of the program: a logged-in client's cheap request (app/version) is timed over
and over while another client sends, three times in a row, one of 64 MiB of
url-encoded login fields, a 64 MiB header block, or 64 MiB of pipelined
requests whose answers it never reads. The reference, measured in the same
run, is the same request with no such client. The target: the worst time and
the 99th percentile stay within 50 ms of the reference's worst time.

Run inside a private network namespace:
  unshare -n -- bash -c 'ip link set lo up; /usr/bin/python3 bench/prelogin.py'
Options: --size=MiB (default 64), --samples=N (reference samples, default 200).
ZENDRIX_BIN picks the binary (default build/src/zendrix)."""

import argparse
import os
import socket
import sys
import tempfile
import threading
import time
from pathlib import Path

import requests

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests/e2e"))
os.environ.setdefault("ZENDRIX_BIN", str(ROOT / "build/src/zendrix"))

import harness  # noqa: E402
from test_webui import WebUI  # noqa: E402


def http_request(method, target, headers=(), body=b""):
    lines = [method + b" " + target + b" HTTP/1.1", b"Host: 127.0.0.1", *headers]
    if body:
        lines += [b"Content-Type: application/x-www-form-urlencoded", b"Content-Length: %d" % len(body)]
    return b"\r\n".join(lines) + b"\r\n\r\n" + body


def hostile_inputs(size):
    fields = b"username=admin&password=x" + b"".join(b"&f%d=" % i for i in range(size // 10))
    one_get = http_request(b"GET", b"/css/style.css")
    return [
        ("login fields", http_request(b"POST", b"/api/v2/auth/login", body=fields[:size])),
        ("header block", http_request(b"GET", b"/", [b"X-Filler: " + b"a" * size])),
        ("pipelined requests", one_get * (size // len(one_get))),
    ]


def send_three_times(port, data):
    for _ in range(3):
        with socket.create_connection(("127.0.0.1", port), timeout=3) as sock:
            try:
                sock.sendall(data)
            except OSError:
                # Refused, or held back for not reading its answers.
                pass


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(len(ordered) * share))]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--size", type=int, default=64)
    parser.add_argument("--samples", type=int, default=200)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as tmp:
        launcher = harness.Launcher(Path(tmp))
        try:
            webui = WebUI(launcher).wait_for_address()
            probe = requests.Session()
            assert webui.login(session=probe).text == "Ok."

            def cheap():
                start = time.monotonic()
                assert webui.request("GET", "/api/v2/app/version", session=probe).status_code == 200
                return time.monotonic() - start

            reference = [cheap() for _ in range(args.samples)]
            measured = []
            for name, data in hostile_inputs(args.size << 20):
                sender = threading.Thread(target=send_three_times, args=(webui.port, data))
                sender.start()
                during = []
                while sender.is_alive() or len(during) < 20:
                    during.append(cheap())
                sender.join()
                measured.append((name, during))
        finally:
            launcher.close()

    worst_reference = max(reference)
    print(f"cheap request alone: median {percentile(reference, 0.5) * 1000:.1f} ms,"
          f" p99 {percentile(reference, 0.99) * 1000:.1f} ms, worst {worst_reference * 1000:.1f} ms")
    for name, during in measured:
        print(f"while a client not logged in sends {args.size} MiB of {name} three times ({len(during)} requests):"
              f" p99 {percentile(during, 0.99) * 1000:.1f} ms, worst {max(during) * 1000:.1f} ms"
              f" (target: within 50 ms of {worst_reference * 1000:.1f} ms)")
    # The lines bench/run-all gathers into its table.
    for name, during in measured:
        print(f"RESULT\tprelogin\tworst cheap request, {name}\t{max(during) * 1000:.6g}\tms"
              f"\t{worst_reference * 1000:.6g}\t{max(during) / worst_reference:.4g}\tlower")


if __name__ == "__main__":
    main()
