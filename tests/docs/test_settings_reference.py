"""docs/settings.md lists every declared setting as the code declares it."""

import shutil
import subprocess
from pathlib import Path

CHECKOUT = Path(__file__).resolve().parents[2]
SCRIPT = Path("scripts") / "settings-doc.py"


def check(root):
    return subprocess.run(["/usr/bin/python3", str(root / SCRIPT), "--check"], capture_output=True, text=True)


def copy_of_the_tree(tmp_path):
    """The script, the sources it reads and the document, to change freely."""
    for path in (CHECKOUT / "src").rglob("*"):
        if path.suffix in (".h", ".cpp"):
            target = tmp_path / path.relative_to(CHECKOUT)
            target.parent.mkdir(parents=True, exist_ok=True)
            shutil.copyfile(path, target)
    for name in (SCRIPT, Path("docs") / "settings.md"):
        (tmp_path / name).parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(CHECKOUT / name, tmp_path / name)
    return tmp_path


def test_the_reference_matches_the_declarations():
    result = check(CHECKOUT)
    assert result.returncode == 0, result.stderr


def test_each_form_of_declaration_is_read():
    # One key of each form, with the type and default the code gives it.
    text = (CHECKOUT / "docs" / "settings.md").read_text()
    rows = {line.split("|")[1].strip(): [cell.strip() for cell in line.split("|")[2:5]]
            for line in text.splitlines() if line.startswith("| `")}
    expected = {
        # a row of the session's list, with a correction
        "`BitTorrent/Session/MaxConnections`": ["integer", "500", "0 or less: -1 (none)"],
        # a preference declared with its key
        "`Preferences/WebUI/Port`": ["integer", "8080", "1 to 65535, else 8080"],
        # a member initialised from a SettingDecl
        "`TorrentCreator/Manager/MaxTasks`": ["integer", "256", ""],
        # a member whose default is given to get(), through a constant
        "`Application/FileLogger/MaxSizeBytes`": ["integer", "66560", ""],
        # a member whose default is a field of a defaults object
        "`Network/Proxy/Port`": ["integer (0-65535)", "8080", ""],
        # a local declaration; an enumeration
        "`LegalNotice/Accepted`": ["boolean", "false", ""],
        "`Network/Proxy/Type`": ["one of None, HTTP, SOCKS5, SOCKS4", "None", ""],
    }
    for key, cells in expected.items():
        assert rows.get(key) == cells, key


def test_a_new_setting_needs_the_page_rewritten_and_its_meaning(tmp_path):
    root = copy_of_the_tree(tmp_path)
    preferences = root / "src" / "settings" / "preferences.cpp"
    text = preferences.read_text()
    anchor = "    // External programs\n"
    preferences.write_text(text.replace(
        anchor, '    const SettingValue<int> NewThing {u"Preferences/General/NewThing"_s, 7};\n' + anchor))

    result = check(root)
    assert result.returncode == 1
    assert "run scripts/settings-doc.py" in result.stderr

    subprocess.run(["/usr/bin/python3", str(root / SCRIPT)], check=True)
    assert "| `Preferences/General/NewThing` | integer | 7 |  |  |" in (root / "docs" / "settings.md").read_text()
    result = check(root)
    assert result.returncode == 1
    assert result.stderr.strip() == "no meaning written for Preferences/General/NewThing in docs/settings.md"


def test_a_changed_default_shows(tmp_path):
    root = copy_of_the_tree(tmp_path)
    session_list = root / "src" / "session" / "sessionsettingslist.h"
    text = session_list.read_text()
    old = 'u"BitTorrent/Session/MaxActiveTorrents"_s \\\n        , 5,'
    assert old in text
    session_list.write_text(text.replace(old, old.replace("5,", "6,")))
    assert check(root).returncode == 1
    subprocess.run(["/usr/bin/python3", str(root / SCRIPT)], check=True)
    assert "| `BitTorrent/Session/MaxActiveTorrents` | integer | 6 |" in (root / "docs" / "settings.md").read_text()
