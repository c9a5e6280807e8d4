import fcntl
import os
import socket
import struct

import pytest

import harness

BAD = "Bad command line: \n{}\nRun application with -h option to read about command line parameters.\n"


@pytest.fixture
def running(launcher):
    profile = launcher.profile()
    process = launcher.start(profile)
    process.wait_until_running()
    assert harness.wait_for(profile.socket_path.exists)
    # The session writes its categories file and the watched folders their
    # table as they start; later snapshots must not catch the running
    # instance still setting up.
    assert harness.wait_for((profile.config_dir / "categories.json").exists)
    assert harness.wait_for((profile.config_dir / "watched_folders.json").exists)
    return profile, process


def exchange(socket_path, frame, read_timeout=harness.HANG):
    """Sends raw bytes to the instance channel; returns the reply (b"" when
    the instance closed without answering)."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as client:
        client.connect(str(socket_path))
        client.sendall(frame)
        client.settimeout(read_timeout)
        reply = b""
        while len(reply) < 3:
            try:
                chunk = client.recv(3 - len(reply))
            except ConnectionResetError:
                # Closed with part of a refused message still unread.
                break
            if not chunk:
                break
            reply += chunk
        return reply


def frame(payload):
    return struct.pack(">I", len(payload)) + payload


def snapshot(profile):
    return {path: path.read_bytes() for path in profile.config_dir.iterdir() if path.is_file()}


@pytest.mark.parametrize("args, stdout", [
    ([], "Another Zendrix instance is already running.\n"),
    (["magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567&dn=a|b", "--save-path=/x"], ""),
    (["--version"], f"Zendrix {harness.VERSION}\n"),
    (["--help"], None),
])
def test_second_process_leaves_the_running_instance_alone(launcher, running, args, stdout):
    profile, first = running
    files_before = snapshot(profile)
    temp_before = sorted(os.listdir(launcher.temp_dir))

    # Through the environment, so that the arguments are exactly the given ones.
    second = launcher.run(profile, *args, profile_from_env=True)

    assert second.process.returncode == 0, second.stderr
    if stdout is not None:
        assert second.stdout == stdout
    assert second.stderr == ""
    assert first.process.poll() is None
    assert snapshot(profile) == files_before
    assert profile.socket_path.exists()
    assert sorted(os.listdir(launcher.temp_dir)) == temp_before
    # The channel still works afterwards.
    assert exchange(profile.socket_path, frame(b"")) == b"ack"
    assert first.stop() == 0


def test_daemon_is_refused_while_an_instance_runs(launcher, running):
    profile, first = running
    for env, args in (({}, ["--daemon"]), ({"ZDX_DAEMON": "1"}, [])):
        second = launcher.run(profile, *args, env=env)
        assert second.process.returncode == 1
        assert second.stderr == BAD.format("You cannot use -d (or --daemon): Zendrix is already running.")
    assert first.process.poll() is None
    assert first.stop() == 0


@pytest.mark.parametrize("payload, answered", [
    (b"", True),
    ("é".encode() * 32767 + b"x", True),   # 65535 bytes
    (b"x" * 65536, False),
], ids=["empty", "65535 bytes", "65536 bytes"])
def test_message_size_limit_counts_bytes(running, payload, answered):
    profile, _ = running
    assert exchange(profile.socket_path, frame(payload)) == (b"ack" if answered else b"")


def test_stuck_client_cannot_block_the_instance(running):
    profile, _ = running
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as stuck:
        stuck.connect(str(profile.socket_path))
        stuck.sendall(b"\x00\x00")
        # The instance gives up on the stuck client and serves the next one.
        assert exchange(profile.socket_path, frame(b"source")) == b"ack"


def test_truncated_message_is_not_acknowledged(running):
    profile, _ = running
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as client:
        client.connect(str(profile.socket_path))
        client.sendall(struct.pack(">I", 10) + b"abc")
        client.settimeout(30)
        assert client.recv(3) == b""


def test_failed_forwarding_is_an_error(launcher):
    profile = launcher.profile()
    profile.config_dir.mkdir(parents=True, exist_ok=True)
    # Someone holds the lock but nobody listens.
    with open(profile.lock_path, "a+") as lock:
        fcntl.lockf(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        second = launcher.run(profile, "magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567")
    assert second.process.returncode == 1
    assert second.stderr.startswith("Could not hand the command line over to the running Zendrix instance. "
                                    "Reason: Could not connect to it: ")


def test_a_command_line_too_long_to_hand_over_says_why(launcher, running, tmp_path):
    profile, first = running
    too_long = str(tmp_path / "missing") + "x" * 70000
    second = launcher.run(profile, too_long)
    assert second.process.returncode == 1
    size = len(too_long.encode())
    assert second.stderr == ("Could not hand the command line over to the running Zendrix instance. "
                             f"Reason: The command line takes {size} bytes; at most 65535 can be handed over.\n")

    # One that fits is handed over.
    fits = str(tmp_path / "missing") + "y" * 65000
    assert launcher.run(profile, fits).process.returncode == 0
    # It reaches the running instance whole (a path that long names no file).
    reported = f'Failed to add torrent. Source: "{fits}". Reason: "File name too long"'
    assert harness.wait_for(lambda: reported in profile.log_text())
    assert first.stop() == 0


def test_unusable_lock_file_is_an_error(launcher):
    profile = launcher.profile()
    profile.lock_path.mkdir(parents=True)  # a folder where the lock file belongs
    result = launcher.run(profile)
    assert result.process.returncode == 1
    assert (f"Zendrix has encountered an unrecoverable error.\n"
            f"Cannot lock the instance file. File: \"{profile.lock_path}\". Error: ") in result.stderr
    # Printing the version needs no lock.
    assert launcher.run(profile, "--version", profile_from_env=True).process.returncode == 0


def test_next_instance_starts_after_a_crash(launcher):
    profile = launcher.profile()
    crashed = launcher.start(profile)
    crashed.wait_until_running()
    crashed.kill()
    assert profile.socket_path.exists()  # left behind

    process = launcher.start(profile)
    process.wait_until_running()
    assert exchange(profile.socket_path, frame(b"")) == b"ack"
    assert process.stop() == 0
    # The lock file stays in place for the next start.
    assert profile.lock_path.exists()
