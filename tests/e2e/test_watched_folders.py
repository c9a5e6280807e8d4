"""Watched folders through the real binary: .torrent and .magnet files
dropped into a folder named in watched_folders.json (or through the
preferences' "scan_dirs") are added with that folder's options and removed."""

import json
import os
import subprocess

import harness
from webapi import WebAPI

MAKETORRENT = os.environ.get("ZENDRIX_MAKETORRENT", "")


def wait_for_message(profile, message, kind="N", timeout=harness.HANG, count=1):
    found = harness.wait_for(lambda: profile.log_messages().count((kind, message)) >= count, timeout)
    assert found, f"{message!r} not {count} times in\n{profile.log_text()}"


def added(name):
    return f'Added new torrent. Torrent: "{name}"'


def make_torrent(staging, name):
    """The bytes of a .torrent file for a small file called name (made in staging)."""
    staging.mkdir(exist_ok=True)
    (staging / name).write_bytes(name.encode() * 4096)
    torrent_path = staging / f"{name}.torrent"
    magnet = subprocess.run([MAKETORRENT, str(torrent_path), str(staging), name],
                            check=True, capture_output=True, text=True).stdout.strip()
    return torrent_path.read_bytes(), magnet.split("urn:btih:")[1][:40]


def drop(path, data):
    """Puts a complete file into a folder in one step, as a finished copy
    would; the name it is written under matches no pattern."""
    temporary = path.with_name(path.name + ".part")
    temporary.write_bytes(data)
    os.replace(temporary, path)


def watched_profile(launcher, folders):
    """A profile whose watched_folders.json names the folders:
    path -> (add options, recursive)."""
    profile = launcher.profile()
    table = {str(path): {"add_torrent_params": params, "recursive": recursive}
             for path, (params, recursive) in folders.items()}
    (profile.config_dir / "watched_folders.json").write_text(json.dumps(table))
    return profile


def start(launcher, profile, watched):
    process = launcher.start(profile)
    process.wait_until_running()
    for folder in watched:
        wait_for_message(profile, f'Watching folder: "{folder}"')
    return process


def resume_record(profile, info_hash):
    record, _ = harness.bdecode((profile.data_dir / "BT_backup" / f"{info_hash}.fastresume").read_bytes())
    return record


def test_dropped_files_are_added_with_the_folder_options_and_removed(launcher, tmp_path):
    watched = tmp_path / "watched"
    watched.mkdir()
    downloads = tmp_path / "downloads"
    params = {"category": "films", "save_path": str(downloads), "use_auto_tmm": False, "tags": ["watched"]}
    profile = watched_profile(launcher, {watched: (params, False)})
    process = start(launcher, profile, [watched])

    film, film_hash = make_torrent(tmp_path / "staging", "film")
    shout, shout_hash = make_torrent(tmp_path / "staging", "shout")
    hidden, _ = make_torrent(tmp_path / "staging", "hidden")
    drop(watched / "film.torrent", film)
    drop(watched / "SHOUT.TORRENT", shout)
    drop(watched / ".hidden.torrent", hidden)
    drop(watched / "note.txt", film)
    # Two good links around a bad one.
    good = ["magnet:?xt=urn:btih:" + "1" * 40 + "&dn=first%20link",
            "2" * 40]
    drop(watched / "links.MAGNET", f"{good[0]}\nmagnet:?xt=urn:btih:nonsense\r\n  {good[1]}  \n".encode())

    for name in ("film", "shout", "first link", "2" * 40):
        wait_for_message(profile, added(name))
    warnings = [message for kind, message in profile.log_messages()
                if kind == "W" and message.startswith("Invalid Magnet URI. URI: ")]
    assert len(warnings) == 1 and warnings[0].startswith("Invalid Magnet URI. URI: magnet:?xt=urn:btih:nonsense. Reason: ")
    assert harness.wait_for(lambda: sorted(os.listdir(watched)) == [".hidden.torrent", "note.txt"]), os.listdir(watched)
    assert process.stop() == 0
    # Nothing but the signal messages on the console.
    assert process.stderr == "Catching signal: SIGTERM\nExiting cleanly\n"

    for info_hash in (film_hash, shout_hash, "1" * 40, "2" * 40):
        record = resume_record(profile, info_hash)
        assert record[b"zDx-category"] == b"films"
        assert record[b"save_path"].decode() == str(downloads)
        assert record[b"zDx-tags"] == [b"watched"]


def test_retries_add_a_finished_file_and_set_aside_a_corrupt_one(launcher, tmp_path):
    watched = tmp_path / "watched"
    watched.mkdir()
    profile = watched_profile(launcher, {watched: ({"save_path": str(tmp_path / "downloads")}, False)})
    process = start(launcher, profile, [watched])

    slow, _ = make_torrent(tmp_path / "staging", "slow")
    sentinel, _ = make_torrent(tmp_path / "staging", "sentinel")
    corrupt = watched / "corrupt.torrent"
    corrupt.write_bytes(b"d4:infoi1ee")
    half = watched / "slow.torrent"
    half.write_bytes(slow[:len(slow) // 2])
    # Written after the others: the scan that finds it has seen them too.
    drop(watched / "sentinel.torrent", sentinel)
    wait_for_message(profile, added("sentinel"))
    assert half.exists()

    with open(half, "ab") as file:
        file.write(slow[len(slow) // 2:])
    wait_for_message(profile, added("slow"))
    assert harness.wait_for(lambda: not half.exists())

    # Five retries 10 s apart, then the sixth gives up on it.
    wait_for_message(profile, f"Rejecting failed torrent file: {corrupt}", timeout=120)
    assert harness.wait_for(lambda: sorted(os.listdir(watched)) == ["corrupt.torrent.zdx_rejected"]), os.listdir(watched)
    assert (watched / "corrupt.torrent.zdx_rejected").read_bytes() == b"d4:infoi1ee"
    messages = [message for _, message in profile.log_messages()]
    assert messages.count(added("slow")) == 1
    assert not [message for message in messages if "duplicate" in message]
    assert process.stop() == 0


def test_recursive_folder_adds_from_subfolders_under_the_category(launcher, tmp_path):
    watched = tmp_path / "watched"
    (watched / "a" / "b").mkdir(parents=True)
    # A link back up: the scan must neither loop nor hang the shutdown.
    os.symlink(watched, watched / "a" / "loop")
    profile = watched_profile(launcher, {watched: ({"category": "Movies", "use_auto_tmm": True}, True)})
    process = start(launcher, profile, [watched])

    top, top_hash = make_torrent(tmp_path / "staging", "top")
    deep, deep_hash = make_torrent(tmp_path / "staging", "deep")
    drop(watched / "top.torrent", top)
    drop(watched / "a" / "b" / "deep.torrent", deep)

    # Whole trees are polled every 10 s.
    wait_for_message(profile, added("top"))
    wait_for_message(profile, added("deep"))
    assert process.stop() == 0
    # Nothing but the signal messages on the console.
    assert process.stderr == "Catching signal: SIGTERM\nExiting cleanly\n"
    assert resume_record(profile, top_hash)[b"zDx-category"] == b"Movies"
    assert resume_record(profile, deep_hash)[b"zDx-category"] == b"Movies/a/b"


def test_scan_dirs_preference_reads_and_replaces_the_watched_folders(launcher, tmp_path):
    api = WebAPI(launcher)
    kept, dropped, relative = tmp_path / "kept", tmp_path / "dropped", "relative/folder"
    kept.mkdir()
    dropped.mkdir()

    def set_scan_dirs(value):
        response = api.post("app/setPreferences", json=json.dumps({"scan_dirs": value}))
        assert (response.status_code, response.text) == (200, "")
        return api.get("app/preferences").json()["scan_dirs"]

    assert api.get("app/preferences").json()["scan_dirs"] == {}
    elsewhere = str(tmp_path / "elsewhere")
    assert set_scan_dirs({str(kept): 0, str(dropped): elsewhere, relative: 0}) == {str(kept): 0, str(dropped): elsewhere}
    wait_for_message(api.profile, f'Watching folder: "{kept}"')
    # "0" as text counts as the number; 1 keeps a folder's own save path.
    assert set_scan_dirs({str(kept): "0", str(dropped): 1}) == {str(kept): 0, str(dropped): elsewhere}
    assert set_scan_dirs({str(kept): 0, str(dropped): 1, str(tmp_path / "new"): 1}) \
        == {str(kept): 0, str(dropped): elsewhere, str(tmp_path / "new"): 1}

    # The other options of a folder stay as they are.
    table = json.loads((api.profile.config_dir / "watched_folders.json").read_text())
    table[str(kept)]["add_torrent_params"]["category"] = "kept"
    assert api.process.stop() == 0
    (api.profile.config_dir / "watched_folders.json").write_text(json.dumps(table))
    api.start()
    wait_for_message(api.profile, f'Watching folder: "{kept}"', count=2)
    assert set_scan_dirs({str(kept): 0}) == {str(kept): 0}
    table = json.loads((api.profile.config_dir / "watched_folders.json").read_text())
    assert list(table) == [str(kept)]
    assert table[str(kept)]["add_torrent_params"]["category"] == "kept"

    # The removed folder is no longer watched; the kept one still is.
    late, _ = make_torrent(tmp_path / "staging", "late")
    kept_torrent, kept_hash = make_torrent(tmp_path / "staging", "kept")
    drop(dropped / "late.torrent", late)
    drop(kept / "kept.torrent", kept_torrent)
    wait_for_message(api.profile, added("kept"))
    assert (dropped / "late.torrent").exists()
    assert added("late") not in [message for _, message in api.profile.log_messages()]

    # Anything but an object empties the table.
    assert set_scan_dirs("none") == {}
    assert json.loads((api.profile.config_dir / "watched_folders.json").read_text()) == {}
    assert api.process.stop() == 0
    record = resume_record(api.profile, kept_hash)
    assert record[b"save_path"].decode() == str(kept)
    assert record[b"zDx-category"] == b"kept"
