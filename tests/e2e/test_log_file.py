import os
import stat
import time

import pytest

import harness
from webapi import WebAPI


def run_once(launcher, profile, *args):
    process = launcher.start(profile, *args)
    process.wait_until_running()
    assert process.stop() == 0
    return process


def parsed_lines(profile):
    lines = profile.log_text().splitlines()
    parsed = [harness.LOG_LINE.match(line) for line in lines]
    assert all(parsed), lines
    return [(match.group(1), match.group(3)) for match in parsed]


def without_session_start(lines):
    """Drops what the BitTorrent session logs while it starts and runs (its
    own tests check that): the lines between the configuration folder and
    the start of the clean-up."""
    result = []
    skipping = False
    for line in lines:
        if line[1] == "Zendrix termination initiated":
            skipping = False
        if not skipping:
            result.append(line)
        if line[1].startswith("Using config directory: "):
            skipping = True
    return result


def test_log_lines_of_a_run_are_appended(launcher):
    profile = launcher.profile()
    first = run_once(launcher, profile)
    second = run_once(launcher, profile)

    expected = []
    for process in (first, second):
        expected += [
            ("N", f"Zendrix {harness.VERSION} started. Process ID: {process.pid}"),
            ("N", f"Using config directory: {profile.config_dir}"),
            ("N", "Zendrix termination initiated"),
            ("N", "Saving resume data completed."),
            ("N", "BitTorrent session successfully finished."),
            ("N", "Zendrix is now ready to exit"),
        ]
    assert without_session_start(parsed_lines(profile)) == expected
    assert stat.S_IMODE(profile.log_path.stat().st_mode) == 0o600


def test_log_file_is_off_or_elsewhere_as_set(launcher, tmp_path):
    profile = launcher.profile(settings={"Application/FileLogger/Enabled": "false"})
    run_once(launcher, profile)
    assert not profile.log_path.exists()

    elsewhere = tmp_path / "other logs"
    profile.write_settings({"Application/FileLogger/Path": elsewhere})
    run_once(launcher, profile)
    assert not profile.log_path.exists()
    assert "Zendrix is now ready to exit" in (elsewhere / "zendrix.log").read_text()


@pytest.mark.parametrize("existing_size, max_size, rotation", [
    (1024, 100, "first"),   # the limit reads back clamped to 1024: full already
    (1023, 100, "later"),   # one line fits before the limit is reached
    (5000, 4096, "first"),
    (5000, None, "never"),  # default limit 66560
])
def test_full_log_is_rotated_into_the_next_free_backup(launcher, existing_size, max_size, rotation):
    profile = launcher.profile(settings={"Application/FileLogger/MaxSizeBytes": max_size,
                                         "Application/FileLogger/DeleteOld": "false"})
    profile.log_dir.mkdir(parents=True)
    old_content = "x" * (existing_size - 1) + "\n"
    profile.log_path.write_text(old_content)
    (profile.log_dir / "zendrix.log.bak").write_text("older\n")
    (profile.log_dir / "zendrix.log.bak2").write_text("oldest\n")

    run_once(launcher, profile)

    backup = profile.log_dir / "zendrix.log.bak1"
    if rotation == "first":
        # The message that finds the file full is the first line of the new
        # one, which may have filled up and moved on to the next backup itself.
        assert backup.read_text() == old_content
        first_new = profile.log_dir / "zendrix.log.bak3"
        first_new_text = first_new.read_text() if first_new.exists() else profile.log_text()
        assert harness.LOG_LINE.match(first_new_text.splitlines()[0]).group(3).startswith(
            f"Zendrix {harness.VERSION} started.")
    elif rotation == "later":
        assert backup.read_text().startswith(old_content + "(N) ")
        assert "started." in backup.read_text()
    else:
        assert not backup.exists()
        assert profile.log_text().startswith(old_content)
    assert (profile.log_dir / "zendrix.log.bak").read_text() == "older\n"
    assert (profile.log_dir / "zendrix.log.bak2").read_text() == "oldest\n"


def test_backup_off_lets_the_file_grow(launcher):
    profile = launcher.profile(settings={"Application/FileLogger/Backup": "false",
                                         "Application/FileLogger/MaxSizeBytes": 1024})
    profile.log_dir.mkdir(parents=True)
    profile.log_path.write_text("x" * 4095 + "\n")
    run_once(launcher, profile)
    assert not list(profile.log_dir.glob("zendrix.log.bak*"))
    assert profile.log_path.stat().st_size > 4096


@pytest.mark.parametrize("delete_old", [True, False])
def test_old_backups_are_deleted_by_age(launcher, delete_old):
    profile = launcher.profile(settings={"Application/FileLogger/DeleteOld": str(delete_old).lower(),
                                         "Application/FileLogger/Age": 1,
                                         "Application/FileLogger/AgeType": 0})
    profile.log_dir.mkdir(parents=True)
    now = time.time()
    ages = {"zendrix.log.bak": 25, "zendrix.log.BAK7": 26, "zendrix.log.bak3": 23, "other.bak": 48}
    for name, hours in ages.items():
        path = profile.log_dir / name
        path.write_text(name)
        os.utime(path, (now - hours * 3600, now - hours * 3600))

    run_once(launcher, profile)

    remaining = sorted(path.name for path in profile.log_dir.iterdir())
    if delete_old:
        assert remaining == ["other.bak", "zendrix.log", "zendrix.log.bak3"]
    else:
        assert remaining == sorted([*ages, "zendrix.log"])


def test_control_characters_from_outside_are_written_escaped(launcher):
    api = WebAPI(launcher)
    # The torrent source is written to the log as it came.
    source = "http://127.0.0.1:9/a\x00b\x1bc\rd\x0be\u2028f.torrent"
    escaped = "http://127.0.0.1:9/a\\x00b\\x1bc\\rd\\x0be\\u2028f.torrent"
    assert api.post("torrents/add", urls=source).status_code == 200
    failed = f'Failed to add torrent. Source: "{escaped}".'
    assert api.profile.wait_for_log(lambda _kind, message: failed in message)

    messages = [entry["message"] for entry in api.get("log/main").json()]
    assert f'Downloading torrent... Source: "{escaped}"' in messages
    raw = api.profile.log_path.read_bytes()
    assert b"\x00" not in raw and b"\x1b" not in raw and b"\x0b" not in raw
    assert "\u2028" not in raw.decode()
    assert all(harness.LOG_LINE.match(line) for line in raw.decode().split("\n")[:-1])
