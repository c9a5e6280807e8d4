"""Drives the real zendrix binary from outside: a temporary profile whose
settings keep all traffic on loopback, a process wrapper that collects its
output and always stops it, and polling waits with deadlines."""

import configparser
import os
import re
import signal
import socket
import subprocess
import threading
import time
from pathlib import Path

from bencoding import bdecode, bencode  # noqa: F401  (the tests reach them through this module)

BINARY = os.environ.get("ZENDRIX_BIN", "")
VERSION = "v5.1.0"
WAIT_MESSAGE = "WebUI will be started shortly after internal preparations. Please wait..."

# Every profile a test starts the program on has these: no DHT, no local
# peer discovery, no UPnP/NAT-PMP, no IP-to-country download, loopback only.
NETWORK_SAFE_SETTINGS = {
    "BitTorrent/Session/DHTEnabled": "false",
    "BitTorrent/Session/LSDEnabled": "false",
    "BitTorrent/Session/InterfaceAddress": "127.0.0.1",
    "Network/PortForwardingEnabled": "false",
    "Preferences/Connection/ResolvePeerCountries": "false",
    "Preferences/WebUI/Address": "127.0.0.1",
    "Preferences/WebUI/UseUPnP": "false",
    "Preferences/Advanced/trackerPortForwarding": "false",
}

# What country lookup and dynamic DNS need before the harness starts them:
# their requests go to a test proxy on 127.0.0.1.
LOCAL_PROXY_SETTINGS = {
    "Network/Proxy/Profiles/Misc": "true",
    "Network/Proxy/Type": "HTTP",
    "Network/Proxy/IP": "127.0.0.1",
    "Preferences/Advanced/IgnoreSSLErrors": "true",
}

# A current settings layout whose changed defaults are already stored, so
# that a started instance has nothing to write until it exits.
DEFAULT_SETTINGS = {
    **NETWORK_SAFE_SETTINGS,
    "Meta/MigrationVersion": "8",
    "BitTorrent/Session/QueueingSystemEnabled": "false",
    "LegalNotice/Accepted": "true",
}


# How long a test waits for an event before it calls it a hang. The suite runs
# on loaded machines (CI runners, builds beside it), where what takes a moment
# alone can take many seconds; only a real hang should ever reach this. A test
# that proves something does NOT happen gives its own, shorter time.
HANG = 120.0


def wait_for(predicate, timeout=HANG, interval=0.02):
    """Polls until predicate() is truthy; returns its last value."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(interval)


def address_sanitized(pid):
    """Whether process pid runs under the address sanitizer. GCC's runtime is
    a shared library that shows in its maps; clang links its own into the
    program, so the sanitized build says so to its tests."""
    if os.environ.get("ZENDRIX_SANITIZED") == "1":
        return True
    with open(f"/proc/{pid}/maps") as maps:
        return "libasan" in maps.read()


def free_port():
    """A TCP port on 127.0.0.1 that nothing listens on at the moment."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def pid_alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # A zombie still answers kill(0); it has finished all the same.
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().split(")")[-1].split()[0] != "Z"
    except (FileNotFoundError, ProcessLookupError):
        # The process ended between kill(0) and the read (ESRCH on read).
        return False


def _split_key(key):
    section, _, name = key.partition("/")
    return section, name.replace("/", "\\")


class Profile:
    """A profile root folder as given to --profile (or ZDX_PROFILE)."""

    def __init__(self, root, configuration=""):
        self.root = Path(root)
        name = "Zendrix" + (f"_{configuration}" if configuration else "")
        self.base = self.root / name
        self.config_dir = self.base / "config"
        self.data_dir = self.base / "data"
        self.settings_path = self.config_dir / "Zendrix.conf"
        self.log_dir = self.data_dir / "logs"
        self.log_path = self.log_dir / "zendrix.log"
        self.socket_path = self.config_dir / "ipc-socket"
        self.lock_path = self.config_dir / "lockfile"

    def write_settings(self, overrides=None):
        """Writes the settings file: the defaults with overrides applied
        ("Section/Key" -> text; None removes a key)."""
        values = dict(DEFAULT_SETTINGS)
        for key, value in (overrides or {}).items():
            if value is None:
                values.pop(key, None)
            else:
                values[key] = str(value)
        parser = configparser.RawConfigParser(delimiters=("=",))
        parser.optionxform = str
        for key, value in values.items():
            section, name = _split_key(key)
            if not parser.has_section(section):
                parser.add_section(section)
            parser.set(section, name, value)
        self.config_dir.mkdir(parents=True, exist_ok=True)
        with open(self.settings_path, "w") as file:
            parser.write(file, space_around_delimiters=False)

    def settings(self):
        """The settings file as a dict "Section/Key" -> text."""
        parser = configparser.RawConfigParser(delimiters=("=",), interpolation=None, strict=False)
        parser.optionxform = str
        parser.read(self.settings_path)
        result = {}
        for section in parser.sections():
            for name, value in parser.items(section):
                result[f"{section}/{name.replace(chr(92), '/')}"] = value
        return result

    def check_network_safe(self):
        current = self.settings()
        unsafe = {key: current.get(key) for key, value in NETWORK_SAFE_SETTINGS.items()
                  if current.get(key) != value}
        # Country lookup and dynamic DNS reach fixed internet hosts: allowed only
        # through a local test proxy that stands in for them (TLS errors
        # ignored, as that proxy's servers have throwaway certificates).
        outgoing = {key: value for key, value in (
            ("Preferences/Connection/ResolvePeerCountries", unsafe.pop("Preferences/Connection/ResolvePeerCountries", "false")),
            ("Preferences/DynDNS/Enabled", current.get("Preferences/DynDNS/Enabled", "false"))) if value != "false"}
        if outgoing and not all(current.get(key) == value for key, value in LOCAL_PROXY_SETTINGS.items()):
            unsafe.update(outgoing)
        if unsafe:
            raise RuntimeError(f"refusing to start zendrix on a profile that may leave loopback: {unsafe}")

    def log_text(self):
        try:
            return self.log_path.read_text()
        except FileNotFoundError:
            return ""

    def log_messages(self):
        """(type letter, message) for every line of the log file."""
        matches = (LOG_LINE.match(line) for line in self.log_text().splitlines())
        return [(match.group(1), match.group(3)) for match in matches if match]

    def wait_for_log(self, accept, timeout=HANG):
        """The first (type letter, message) of the log that accept(type, message)
        takes, once there is one; None when the time is up."""
        def find():
            return next(((kind, message) for kind, message in self.log_messages() if accept(kind, message)), None)
        return wait_for(find, timeout)


class Zendrix:
    """One zendrix process with its standard streams collected in the background."""

    def __init__(self, argv, env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, cwd=None):
        self.process = subprocess.Popen([BINARY, *argv], env=env, stdin=stdin,
                                        stdout=stdout, stderr=subprocess.PIPE, cwd=cwd)
        self.pid = self.process.pid
        self._out = bytearray()
        self._err = bytearray()
        self._readers = []
        for stream, sink in ((self.process.stdout, self._out), (self.process.stderr, self._err)):
            if stream is None:
                continue
            reader = threading.Thread(target=self._pump, args=(stream, sink), daemon=True)
            reader.start()
            self._readers.append(reader)

    @staticmethod
    def _pump(stream, sink):
        for chunk in iter(lambda: stream.read1(65536), b""):
            sink.extend(chunk)

    @property
    def stdout(self):
        return self._out.decode(errors="replace")

    @property
    def stderr(self):
        return self._err.decode(errors="replace")

    def wait_for_stdout(self, text, timeout=HANG):
        return wait_for(lambda: text in self.stdout or self.process.poll() is not None, timeout) \
            and text in self.stdout

    def wait_until_running(self, timeout=HANG):
        """The event loop runs (and the signal handlers are in place) once the
        waiting message is out."""
        if not self.wait_for_stdout(WAIT_MESSAGE, timeout):
            raise AssertionError(f"zendrix did not start: rc={self.process.poll()} "
                                 f"stdout={self.stdout!r} stderr={self.stderr!r}")

    def signal(self, signum):
        self.process.send_signal(signum)

    def wait(self, timeout=HANG):
        code = self.process.wait(timeout)
        for reader in self._readers:
            reader.join(timeout)
        return code

    def stop(self, timeout=HANG):
        """SIGTERM and wait; returns the exit code."""
        if self.process.poll() is None:
            self.signal(signal.SIGTERM)
        return self.wait(timeout)

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


class Launcher:
    """Starts zendrix on test profiles and makes sure nothing outlives the test."""

    def __init__(self, tmp_path):
        self.tmp_path = Path(tmp_path)
        self.temp_dir = self.tmp_path / "tmp"
        self.temp_dir.mkdir(exist_ok=True)
        self.processes = []
        self.foreign_pids = []

    def profile(self, name="profile", configuration="", settings=None):
        profile = Profile(self.tmp_path / name, configuration)
        # Instances of tests running side by side must not fight over the
        # default web port: the loser would report a bind failure.
        profile.write_settings({"Preferences/WebUI/Port": free_port(), **(settings or {})})
        return profile

    def environment(self, extra=None):
        env = {key: value for key, value in os.environ.items() if not key.startswith("ZDX_")}
        env["TMPDIR"] = str(self.temp_dir)
        env["HOME"] = str(self.tmp_path / "home")
        env.update(extra or {})
        return env

    def start(self, profile, *args, env=None, profile_from_env=False, **kwargs):
        profile.check_network_safe()
        extra = dict(env or {})
        argv = list(args)
        if profile_from_env:
            extra["ZDX_PROFILE"] = str(profile.root)
        else:
            argv.insert(0, f"--profile={profile.root}")
        process = Zendrix(argv, self.environment(extra), **kwargs)
        self.processes.append(process)
        return process

    def run(self, profile, *args, env=None, timeout=HANG, **kwargs):
        """Runs a short-lived invocation to its end."""
        process = self.start(profile, *args, env=env, **kwargs)
        process.wait(timeout)
        return process

    def adopt(self, pid):
        """A process that is not our child (a daemon): killed at teardown too."""
        self.foreign_pids.append(pid)

    def close(self):
        for process in self.processes:
            process.kill()
        for pid in self.foreign_pids:
            if pid_alive(pid):
                os.kill(pid, signal.SIGKILL)
                wait_for(lambda: not pid_alive(pid), 10)


LOG_LINE = re.compile(r"^\(([NIWC])\) (\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d) - (.*)$")
