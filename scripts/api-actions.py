#!/usr/bin/python3
"""Lists the web API's actions as the code declares them, and checks
docs/api.md against that list.

A scope is a controller registered under its name in
src/web/webapplication.cpp ("auth" is the application's own controller); its
actions are the slots of that class named "<action>Action"; the actions of
POST_ONLY_ACTIONS accept only POST, the others GET or POST.

    scripts/api-actions.py           prints "scope/action METHOD", one a line
    scripts/api-actions.py --check   fails, naming them, when docs/api.md lacks
                                     an action, names one that does not exist
                                     or gives another method
"""

import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
WEB = ROOT / "src" / "web"
API_DOC = ROOT / "docs" / "api.md"

REGISTRATION = re.compile(r'registerAPIController\(\s*u"(\w+)"_s\s*,\s*(?:new\s+(\w+)\s*\(|(\w+)\s*\))')
POST_ONLY_TABLE = re.compile(r"POST_ONLY_ACTIONS\s*\{\{(.*?)\}\};", re.S)
POST_ONLY_ENTRY = re.compile(r'\{\s*u"(\w+)"\s*,\s*u"(\w+)"\s*\}')
ACTION_SLOT = re.compile(r"^\s*void\s+(\w+)Action\s*\(\s*\)\s*(?:const\s*)?;", re.M)
# A documented action: a heading such as "### `torrents/add` (POST)".
DOC_HEADING = re.compile(r"^###\s+`(\w+)/(\w+)`\s+\((GET or POST|POST)\)\s*$", re.M)


class SourceError(Exception):
    pass


def class_header(class_name):
    for header in sorted(WEB.rglob("*.h")):
        if re.search(rf"^class\s+{class_name}\b[^;]*$", header.read_text(), re.M):
            return header
    raise SourceError(f"no header under src/web declares class {class_name}")


def scopes():
    """{scope: controller class}: the registered ones and "auth"."""
    source = (WEB / "webapplication.cpp").read_text()
    found = {}
    for scope, class_name, variable in REGISTRATION.findall(source):
        if variable:
            # Made beforehand: "auto *syncController = new SyncController(...)".
            made = re.search(rf"\b{variable}\s*=\s*new\s+(\w+)\s*\(", source)
            if not made:
                raise SourceError(f"scope {scope}: where {variable} is made was not found")
            class_name = made.group(1)
        found[scope] = class_name
    if not found:
        raise SourceError("no registerAPIController call found in src/web/webapplication.cpp")
    found["auth"] = "AuthController"
    return found


def post_only():
    source = (WEB / "webapplication.cpp").read_text()
    table = POST_ONLY_TABLE.search(source)
    if not table:
        raise SourceError("POST_ONLY_ACTIONS not found in src/web/webapplication.cpp")
    return set(POST_ONLY_ENTRY.findall(table.group(1)))


def actions():
    """{(scope, action): method} for every action of every scope."""
    result = {}
    for scope, class_name in scopes().items():
        names = ACTION_SLOT.findall(class_header(class_name).read_text())
        if not names:
            raise SourceError(f"class {class_name} (scope {scope}) declares no action slot")
        for name in names:
            result[(scope, name)] = "GET or POST"
    for entry in post_only():
        if entry not in result:
            raise SourceError(f"POST_ONLY_ACTIONS names {entry[0]}/{entry[1]}, which no controller has")
        result[entry] = "POST"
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
