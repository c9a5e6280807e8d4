#!/usr/bin/python3
"""Lists the web API's actions as the code declares them, and checks
docs/api.md against that list.

The actions are the rows of the table in src/web/apiactiontable.cpp, one a
line: {scope, name, methods, access, effect, handler}. A PostOnly row accepts
only POST, a GetOrPost row GET or POST.

    scripts/api-actions.py           prints "scope/action METHOD", one a line
    scripts/api-actions.py --check   fails, naming them, when docs/api.md lacks
                                     an action, names one that does not exist
                                     or gives another method
"""

import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
TABLE_SOURCE = ROOT / "src" / "web" / "apiactiontable.cpp"
API_DOC = ROOT / "docs" / "api.md"

TABLE = re.compile(r"^\s*const APIAction ACTIONS\[\]\s*\{(.*?)^\s*\};", re.S | re.M)
ROW = re.compile(r'^\{u"(\w+)", u"(\w+)", (GetOrPost|PostOnly), (NeedsSession|Public), '
                 r"(LeavesTorrents|ChangesTorrents), &(\w+)::(\w+)\},?$")
METHODS = {"GetOrPost": "GET or POST", "PostOnly": "POST"}
# A documented action: a heading such as "### `torrents/add` (POST)".
DOC_HEADING = re.compile(r"^###\s+`(\w+)/(\w+)`\s+\((GET or POST|POST)\)\s*$", re.M)


class SourceError(Exception):
    pass


def rows(source):
    """The table's rows as tuples of their six fields. Every line of the
    table must be a row (or blank, or a comment), so that a change in how
    rows are written fails here instead of shortening the list."""
    table = TABLE.search(source)
    if not table:
        raise SourceError(f"the ACTIONS table was not found in {TABLE_SOURCE.relative_to(ROOT)}")
    result = []
    for line in table.group(1).splitlines():
        line = line.strip()
        if not line or line.startswith("//"):
            continue
        row = ROW.match(line)
        if not row:
            raise SourceError(f"not a row of the action table: {line}")
        result.append(row.groups())
    return result


def actions(source=None):
    """{(scope, action): method} for every action of every scope, from the
    table's source (by default the one in the tree)."""
    if source is None:
        source = TABLE_SOURCE.read_text()
    result = {}
    controllers = {}
    for scope, name, methods, _access, _effect, controller, handler in rows(source):
        if (scope, name) in result:
            raise SourceError(f"the action table names {scope}/{name} twice")
        if handler != f"{name}Action":
            raise SourceError(f"{scope}/{name} runs {controller}::{handler}, not {name}Action")
        if controllers.setdefault(scope, controller) != controller:
            raise SourceError(f"scope {scope} has actions of {controllers[scope]} and of {controller}")
        result[(scope, name)] = METHODS[methods]
    if not result:
        raise SourceError("the action table has no row")
    return result


def documented(text):
    result = {}
    for scope, action, method in DOC_HEADING.findall(text):
        if (scope, action) in result:
            raise SourceError(f"docs/api.md documents {scope}/{action} twice")
        result[(scope, action)] = method
    return result


def differences(code, doc):
    problems = []
    for key in sorted(code.keys() - doc.keys()):
        problems.append(f"missing from docs/api.md: ### `{key[0]}/{key[1]}` ({code[key]})")
    for key in sorted(doc.keys() - code.keys()):
        problems.append(f"docs/api.md names {key[0]}/{key[1]}, which no controller has")
    for key in sorted(code.keys() & doc.keys()):
        if code[key] != doc[key]:
            problems.append(f"docs/api.md gives {key[0]}/{key[1]} as {doc[key]}; the code takes {code[key]}")
    return problems


def main(argv):
    code = actions()
    if argv[1:] == ["--check"]:
        problems = differences(code, documented(API_DOC.read_text()))
        for problem in problems:
            print(problem, file=sys.stderr)
        return 1 if problems else 0
    if argv[1:]:
        print(__doc__, file=sys.stderr)
        return 2
    for (scope, action), method in sorted(code.items()):
        print(f"{scope}/{action} {method}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
