"""The README's first start and its commands, run as written against the
real daemon: what it prints, the curl session, setting a password and HTTPS."""

import re
import subprocess
from pathlib import Path

import harness
from webapi import ADDRESS_LINE, PASSWORD_LINE, USERNAME_LINE

CHECKOUT = Path(__file__).resolve().parents[2]
README = (CHECKOUT / "README.md").read_text()
README_ADDRESS = "http://localhost:8080"
MAGNET_HASH = "0123456789abcdef0123456789abcdef01234567"


def commands(prefix):
    return [line.strip() for line in README.splitlines()
            if line.startswith("    ") and line.strip().startswith(prefix)]


def command(prefix, containing):
    found = [line for line in commands(prefix) if containing in line]
    assert len(found) == 1, (prefix, containing, found)
    return found[0]


def run(line, cwd, base, password):
    line = line.replace(README_ADDRESS, base).replace("password=PASSWORD", f"password={password}")
    line = line.replace("btih:...", f"btih:{MAGNET_HASH}").replace("/path/", f"{cwd}/")
    result = subprocess.run(["bash", "-c", line], cwd=cwd, capture_output=True, text=True, timeout=harness.HANG)
    assert result.returncode == 0, (line, result.stderr)
    return result.stdout


def printed_block():
    block = README.split("    ******** Information ********\n", 1)[1].split("\n\n", 1)[0]
    return ["******** Information ********"] + [line[4:] for line in block.splitlines()]


def test_first_start_scripts_password_and_https(launcher, tmp_path):
    profile = launcher.profile()
    process = launcher.start(profile)
    harness.wait_for(lambda: PASSWORD_LINE.search(process.stdout) or process.process.poll() is not None)
    output = process.stdout
    password = PASSWORD_LINE.search(output).group(1)
    port = ADDRESS_LINE.search(output).group(1)
    assert USERNAME_LINE.search(output).group(1) == "admin"

    # The information block as the README shows it, but for the address and password.
    shown = printed_block()
    lines = output.splitlines()
    start = lines.index(shown[0])
    expected = [line.replace(README_ADDRESS, f"http://127.0.0.1:{port}").replace("T2curmxrv", password)
                for line in shown]
    assert lines[start:start + len(shown)] == expected

    base = f"http://127.0.0.1:{port}"
    login, add, info = (command("curl", "auth/login"), command("curl", "torrents/add"),
                        command("curl", "torrents/info"))
    assert run(login, tmp_path, base, password) == "Ok."
    assert run(add, tmp_path, base, password) == "Ok."
    assert harness.wait_for(lambda: MAGNET_HASH in run(info, tmp_path, base, password))

    # A password of one's own replaces the temporary one at once.
    set_password = command("curl", "web_ui_password")
    passphrase = re.search(r'"web_ui_password":"([^"]+)"', set_password).group(1)
    assert run(set_password, tmp_path, base, password) == ""
    (tmp_path / "jar").unlink()
    assert run(login, tmp_path, base, password) == "Fails."
    assert run(login.replace("password=PASSWORD", f"password='{passphrase}'"), tmp_path, base, password) == "Ok."

    # HTTPS with the README's self-signed pair.
    run(command("openssl", "req -x509"), tmp_path, base, password)
    assert run(command("curl", "use_https"), tmp_path, base, password) == ""
    https = subprocess.run(["curl", "-s", "-k", "-o", "/dev/null", "-w", "%{http_code}",
                            f"https://127.0.0.1:{port}/api/v2/app/version"],
                           capture_output=True, text=True, timeout=harness.HANG)
    assert https.stdout == "403"
    assert process.stop() == 0

    # The profile holds what the README's table says, where it says.
    table = README.split("## Where the profile keeps what", 1)[1].split("\n## ", 1)[0]
    named = set(re.findall(r"`((?:config|data)/[^`]+)`", table))
    for path in ["config/Zendrix.conf", "config/categories.json", "config/watched_folders.json",
                 "config/rss/feeds.json", "data/BT_backup/", "data/logs/zendrix.log", "data/rss/articles/"]:
        assert path in named, path
        assert (profile.base / path).exists(), path
    assert list((profile.base / "data" / "BT_backup").glob(f"{MAGNET_HASH}.fastresume"))
