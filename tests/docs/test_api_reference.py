"""docs/api.md names exactly the web API's actions, with their methods."""

import importlib.util
import subprocess
from pathlib import Path

CHECKOUT = Path(__file__).resolve().parents[2]
SCRIPT = CHECKOUT / "scripts" / "api-actions.py"


def load_script():
    spec = importlib.util.spec_from_file_location("api_actions", SCRIPT)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def test_the_reference_matches_the_controllers():
    result = subprocess.run(["/usr/bin/python3", str(SCRIPT), "--check"], capture_output=True, text=True)
    assert result.returncode == 0, (
        "docs/api.md and the controllers differ (add or remove the action's section in docs/api.md;"
        " scripts/api-actions.py lists what the code has):\n" + result.stderr)


def test_the_code_is_read_whole():
    # Scopes and actions that must be found, so that a change in how the code
    # declares them shows here rather than as a shorter list.
    actions = load_script().actions()
    scopes = {scope for scope, _ in actions}
    assert scopes == {"app", "auth", "log", "rss", "search", "sync", "torrentcreator", "torrents", "transfer"}
    for key, method in [(("auth", "login"), "POST"), (("auth", "logout"), "POST"),
                        (("sync", "maindata"), "GET or POST"), (("torrents", "SSLParameters"), "GET or POST"),
                        (("torrents", "add"), "POST"), (("transfer", "info"), "GET or POST")]:
        assert actions.get(key) == method, key


def test_drift_is_named():
    script = load_script()
    code = script.actions()
    text = (CHECKOUT / "docs" / "api.md").read_text()
    cases = [
        # (change to the document, the problem it must give)
        (lambda t: t.replace("### `torrents/recheck` (POST)\n", ""),
         "missing from docs/api.md: ### `torrents/recheck` (POST)"),
        (lambda t: t + "\n### `torrents/frobnicate` (POST)\n",
         "docs/api.md names torrents/frobnicate, which no controller has"),
        (lambda t: t.replace("### `torrents/stop` (POST)", "### `torrents/stop` (GET or POST)"),
         "docs/api.md gives torrents/stop as GET or POST; the code takes POST"),
    ]
    for change, problem in cases:
        assert script.differences(code, script.documented(change(text))) == [problem]


def test_a_table_the_script_cannot_read_whole_is_refused():
    script = load_script()
    source = script.TABLE_SOURCE.read_text()
    row = '{u"torrents", u"recheck", PostOnly, NeedsSession, ChangesTorrents, &TorrentsController::recheckAction},'
    assert row in source
    cases = [
        # (change to the table, the words the refusal must contain)
        (row.replace("u\"recheck\", PostOnly", "u\"recheck\",  PostOnly"), "not a row of the action table"),
        (row.replace("PostOnly", "Methods::PostOnly"), "not a row of the action table"),
        (row.replace("&TorrentsController::recheckAction", "&TorrentsController::reannounceAction"),
         "runs TorrentsController::reannounceAction, not recheckAction"),
        (row.replace("&TorrentsController::", "&TransferController::"),
         "has actions of"),
        (row + "\n        " + row, "names torrents/recheck twice"),
    ]
    for change, words in cases:
        try:
            script.actions(source.replace(row, change))
        except script.SourceError as error:
            assert words in str(error), (change, str(error))
        else:
            raise AssertionError(f"read without complaint: {change}")
