"""dist/zendrix.service: a valid unit that runs the daemon as an unprivileged
user on its own profile, and the command it runs works as such a user."""

import os
import shutil
import signal
import stat
import subprocess
import tempfile
from pathlib import Path

import pytest
import requests

import harness
from webapi import ADDRESS_LINE

CHECKOUT = Path(__file__).resolve().parents[2]
UNIT = CHECKOUT / "dist" / "zendrix.service"
# The user the command runs as here; the unit's own user exists only where it is installed.
NOBODY = 65534


def unit_entries():
    entries = {}
    for line in UNIT.read_text().splitlines():
        if "=" in line and not line.startswith(("#", "[")):
            name, value = line.split("=", 1)
            entries.setdefault(name.strip(), []).append(value.strip())
    return entries


def test_the_unit_runs_the_daemon_unprivileged_and_restarts_it():
    entries = unit_entries()
    assert entries["User"] != ["root"] and entries["User"]
    command = entries["ExecStart"][0].split()
    assert command[0] == "/usr/local/bin/zendrix"
    assert "--profile=/var/lib/zendrix" in command
    assert "--daemon" not in command and "-d" not in command
    assert entries["StateDirectory"] == ["zendrix"]
    assert entries["Restart"] == ["on-failure"]
    assert entries["NoNewPrivileges"] == ["yes"]
    assert entries["CapabilityBoundingSet"] == [""]


@pytest.mark.skipif(shutil.which("systemd-analyze") is None, reason="systemd-analyze is not installed")
def test_systemd_accepts_the_unit(tmp_path):
    # The copy names the binary under test, which verify requires to exist.
    unit = tmp_path / "zendrix.service"
    unit.write_text(UNIT.read_text().replace("/usr/local/bin/zendrix", harness.BINARY))
    result = subprocess.run(["systemd-analyze", "verify", str(unit)], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    assert result.stderr.strip() == ""


def reachable_by_others(path):
    path = Path(path).resolve()
    return all(part.stat().st_mode & stat.S_IXOTH for part in path.parents) \
        and path.stat().st_mode & stat.S_IROTH and path.stat().st_mode & stat.S_IXOTH


@pytest.mark.skipif(os.geteuid() != 0, reason="switching to another user needs root")
def test_the_command_serves_as_an_unprivileged_user():
    # Not under pytest's temporary folder, which other users cannot enter.
    root = Path(tempfile.mkdtemp(prefix="zendrix-service-"))
    process = None
    try:
        root.chmod(0o755)
        binary = harness.BINARY
        if not reachable_by_others(binary):
            binary = str(root / "zendrix")
            shutil.copy2(harness.BINARY, binary)
        state = root / "state"
        profile = harness.Profile(state)
        profile.write_settings({"Preferences/WebUI/Port": harness.free_port(), "LegalNotice/Accepted": None})
        for path in [state, *state.rglob("*")]:
            os.chown(path, NOBODY, NOBODY)
        home = root / "home"
        home.mkdir()
        os.chown(home, NOBODY, NOBODY)

        command = unit_entries()["ExecStart"][0].split()
        command = [binary if part == "/usr/local/bin/zendrix" else part for part in command]
        command = [f"--profile={state}" if part.startswith("--profile=") else part for part in command]
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(home), "TMPDIR": str(home)}
        process = subprocess.Popen(
            ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", "--", *command],
            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        output = bytearray()
        os.set_blocking(process.stdout.fileno(), False)

        def address():
            chunk = process.stdout.read()
            if chunk:
                output.extend(chunk)
            return ADDRESS_LINE.search(output.decode(errors="replace")) or process.poll() is not None

        harness.wait_for(address)
        match = ADDRESS_LINE.search(output.decode(errors="replace"))
        assert match, output.decode(errors="replace")
        # Served, and refusing a client that has not logged in.
        answer = requests.get(f"http://127.0.0.1:{match.group(1)}/api/v2/app/version", timeout=harness.HANG)
        assert answer.status_code == 403
        # Everything the daemon wrote belongs to the user it runs as.
        assert profile.settings_path.stat().st_uid == NOBODY
        assert profile.log_path.exists() and profile.log_path.stat().st_uid == NOBODY
        assert harness.wait_for(lambda: (profile.data_dir / "BT_backup").exists())
        assert (profile.data_dir / "BT_backup").stat().st_uid == NOBODY

        process.send_signal(signal.SIGTERM)
        assert process.wait(harness.HANG) == 0
        # The notice was confirmed once, as the unit's option says.
        assert profile.settings().get("LegalNotice/Accepted") == "true"
    finally:
        if process is not None and process.poll() is None:
            process.kill()
            process.wait()
        shutil.rmtree(root, ignore_errors=True)
