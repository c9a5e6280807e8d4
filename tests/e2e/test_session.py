"""The BitTorrent session as the running program shows it: its ports, its
engine log lines, listening on loopback and an orderly stop."""

import socket
import time

import harness


def wait_for_message(profile, prefix, timeout=harness.HANG):
    """The first logged message that starts with the prefix, or None."""
    return profile.wait_for_log(lambda kind, message: message.startswith(prefix), timeout)


def test_first_start_chooses_distinct_ports_and_keeps_them(launcher):
    profile = launcher.profile()
    ports = []
    for _ in range(2):
        process = launcher.start(profile)
        process.wait_until_running()
        assert wait_for_message(profile, "Successfully listening on IP.")
        assert process.stop() == 0
        settings = profile.settings()
        ports.append((int(settings["BitTorrent/Session/Port"]), int(settings["BitTorrent/Session/SSL/Port"])))

    port, ssl_port = ports[0]
    assert 1024 <= port <= 65535
    assert 1024 <= ssl_port <= 65535
    assert port != ssl_port
    assert ports[1] == ports[0]
    tries = [message for _, message in profile.log_messages()
             if message.startswith("Trying to listen on the following list of IP addresses: ")]
    assert tries == [f'Trying to listen on the following list of IP addresses: "127.0.0.1:{port}"'] * 2


def test_engine_identity_and_protocols_are_logged(launcher):
    profile = launcher.profile(settings={"BitTorrent/Session/Encryption": "1"})
    process = launcher.start(profile, f"--torrenting-port={harness.free_port()}")
    process.wait_until_running()
    assert wait_for_message(profile, "Encryption support: ")
    assert process.stop() == 0

    info = [message for kind, message in profile.log_messages() if kind == "I"]
    assert info[:7] == [
        'Peer ID: "-zD5100-"',
        'HTTP User-Agent: "Zendrix/5.1.0"',
        "Distributed Hash Table (DHT) support: OFF",
        "Local Peer Discovery support: OFF",
        "Peer Exchange (PeX) support: ON",
        "Anonymous mode: OFF",
        "Encryption support: FORCED",
    ]


def test_listens_on_loopback(launcher):
    port = harness.free_port()
    profile = launcher.profile()
    process = launcher.start(profile, f"--torrenting-port={port}")
    process.wait_until_running()

    success = wait_for_message(profile, "Successfully listening on IP.")
    assert success == ("I", f'Successfully listening on IP. IP: "127.0.0.1". Port: "TCP/{port}"')
    with socket.create_connection(("127.0.0.1", port), timeout=5):
        pass
    assert process.stop() == 0


def test_reports_a_port_it_cannot_listen_on(launcher):
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as blocker:
        blocker.bind(("127.0.0.1", 0))
        blocker.listen()
        port = blocker.getsockname()[1]

        profile = launcher.profile()
        process = launcher.start(profile, f"--torrenting-port={port}")
        process.wait_until_running()
        failure = wait_for_message(profile, "Failed to listen on IP.")
        assert process.stop() == 0

    assert failure is not None
    kind, message = failure
    assert kind == "C"
    assert message.startswith(f'Failed to listen on IP. IP: "127.0.0.1". Port: "TCP/{port}". Reason: "')


def test_sigterm_stops_the_session_in_order_within_the_timeout(launcher):
    # A timeout far longer than an orderly stop takes even on a loaded
    # machine: waiting it out would show.
    profile = launcher.profile(settings={"BitTorrent/Session/ShutdownTimeout": "90"})
    process = launcher.start(profile, f"--torrenting-port={harness.free_port()}")
    process.wait_until_running()
    assert wait_for_message(profile, "Successfully listening on IP.")

    started = time.monotonic()
    assert process.stop() == 0
    assert time.monotonic() - started < 90

    messages = [message for _, message in profile.log_messages()]
    assert messages[-4:] == [
        "Zendrix termination initiated",
        "Saving resume data completed.",
        "BitTorrent session successfully finished.",
        "Zendrix is now ready to exit",
    ]
