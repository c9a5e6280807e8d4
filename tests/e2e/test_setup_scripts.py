"""The README's set-up commands, as root and as a user with or without sudo.

The scripts run with stand-ins for the commands that would change the
machine (package installation, the build, the network namespace) and for
`id` and `sudo`, which record how they were called."""

import os
import re
import subprocess
from pathlib import Path

import pytest

CHECKOUT = Path(__file__).resolve().parents[2]
SCRIPTS = CHECKOUT / "scripts"

RECORDING_STUB = """#!/bin/bash
echo "$(basename "$0") $*" >> "{log}"
"""


def make_tools(tmp_path, uid, with_sudo):
    """A PATH of stand-ins beside the few real tools the scripts use."""
    tools = tmp_path / "bin"
    tools.mkdir()
    log = tmp_path / "calls.log"
    log.touch()
    for name in ["apt-get", "cmake", "unshare"] + (["sudo"] if with_sudo else []):
        stub = tools / name
        stub.write_text(RECORDING_STUB.format(log=log))
        stub.chmod(0o755)
    id_stub = tools / "id"
    id_stub.write_text(f"#!/bin/bash\n[ \"$1\" = -u ] && echo {uid}\n")
    id_stub.chmod(0o755)
    for real in ("bash", "dirname", "basename", "nproc"):
        (tools / real).symlink_to(f"/usr/bin/{real}")
    return tools, log


def run(script, tmp_path, uid, with_sudo=True):
    tools, log = make_tools(tmp_path, uid, with_sudo)
    # Run from elsewhere, as the README's commands may be.
    result = subprocess.run(["/bin/bash", str(SCRIPTS / script)], cwd=tmp_path,
                            env={"PATH": str(tools), "HOME": str(tmp_path)},
                            capture_output=True, text=True, timeout=60)
    return result, log.read_text().splitlines()


def test_readme_commands_need_no_sudo():
    readme = (CHECKOUT / "README.md").read_text()
    commands = [line.strip() for line in readme.splitlines() if line.startswith("    ")]
    assert "bash scripts/setup.sh && ./build/src/zendrix" in commands
    assert "bash scripts/test.sh" in commands
    assert not [command for command in commands if re.match(r"sudo\b", command)]


@pytest.mark.parametrize("script", ["setup.sh", "test.sh"])
def test_as_root_the_script_runs_itself(tmp_path, script):
    result, calls = run(script, tmp_path, uid=0)
    assert result.returncode == 0, result.stderr
    assert not [call for call in calls if call.startswith("sudo")]
    assert [call for call in calls if call.startswith("apt-get install")]
    assert [call for call in calls if call.startswith("cmake --build")]
    if script == "test.sh":
        assert [call for call in calls if call.startswith("unshare -n -- bash -c")]


def test_setup_installs_the_tools_the_tests_compare_with(tmp_path):
    """Tests that compare with another tool skip where it is missing, so a
    fresh machine would quietly run fewer checks."""
    result, calls = run("setup.sh", tmp_path, uid=0)
    assert result.returncode == 0, result.stderr
    installed = {word for call in calls if call.startswith("apt-get install") for word in call.split()}
    # mmdblookup reads the country database the tests make; the browser
    # tests drive Chromium.
    assert {"mmdb-bin", "chromium", "chromium-driver", "python3-selenium"} <= installed


@pytest.mark.parametrize("script", ["setup.sh", "test.sh"])
def test_as_a_user_the_script_runs_again_through_sudo(tmp_path, script):
    result, calls = run(script, tmp_path, uid=1000)
    assert result.returncode == 0, result.stderr
    assert calls == [f"sudo bash {SCRIPTS / script}"]


def test_as_a_user_without_sudo_the_script_says_what_it_needs(tmp_path):
    result, calls = run("setup.sh", tmp_path, uid=1000, with_sudo=False)
    assert result.returncode == 1
    assert "setup.sh needs root: run it as root, or install sudo" in result.stderr
    assert calls == []
