#!/usr/bin/python3
"""Writes docs/settings.md from the settings' declarations, or checks it.

Every setting is declared once in the code, in one of these forms:
  - a row of ZDX_SESSION_SETTINGS (src/session/sessionsettingslist.h), whose
    engine field and preference key columns are checked for their form,
  - "SettingValue<T> Name {key, default, correction};" (or CachedSettingValue),
    e.g. the preferences in src/settings/preferences.cpp,
  - a member "SettingValue<T> m_name;" of a class, initialised in its
    constructor with "m_name {key[, default[, correction]]}" (or from a
    SettingDecl); a default left out there is the one its getter passes to
    get(), else the type's empty value.
This script reads them all: the key, the type, the default and the correction
come from the code; the meaning of each key is written by hand in
docs/settings.md and kept when the file is written again.

    scripts/settings-doc.py           rewrites docs/settings.md
    scripts/settings-doc.py --check   fails when docs/settings.md is not what
                                      it would write, or a key has no meaning
"""

import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
SRC = ROOT / "src"
DOC = ROOT / "docs" / "settings.md"
SESSION_LIST = SRC / "session" / "sessionsettingslist.h"

HEADER = """# Settings reference

Every key of the settings file (`Zendrix.conf` in the profile's `config`
folder, an INI file whose sections are the keys' first parts) with its type,
its default (used while the file holds no value) and its meaning. Most are
also reachable as a key of `app/preferences` (see [api.md](api.md)); change
them there, or edit the file while the daemon is stopped. "Read as" says how a
stored value is corrected when it is read.

This page is written by `scripts/settings-doc.py` from the declarations in
the code; only the meanings are written by hand, here. After adding a setting,
run the script and write the new key's meaning; `tests/docs` fails while this
page and the code differ.
"""

TYPE_NAMES = {
    "bool": "boolean",
    "int": "integer",
    "qint64": "integer (64-bit)",
    "quint16": "integer (0-65535)",
    "qreal": "number",
    "QString": "text",
    "QStringList": "list of texts",
    "Path": "path",
    "QByteArray": "bytes",
    "QTime": "time",
    "QDateTime": "date and time",
    "QVariantMap": "map",
}

# Defaults that are an expression rather than a value, in words.
DEFAULT_WORDS = {
    "specialFolderLocation(SpecialFolder::Downloads)": "the profile's download folder",
    "(m_defaultSavePath.get() / Path(u\"temp\"_s))": "\"temp\" in the default save path",
    "specialFolderLocation(SpecialFolder::Data) / Path(LOG_FOLDER)": "\"logs\" in the profile's data folder",
    "(m_config.type == ProxyType::None) ? QString() : u\"0.0.0.0\"_s": "empty; \"0.0.0.0\" once a proxy type is set",
}


class SourceError(Exception):
    pass


def strip_comments(text):
    """The code without its comments; strings stay as they are."""
    token = re.compile(r'"(?:\\.|[^"\\\n])*"|/\*.*?\*/|//[^\n]*', re.S)
    return token.sub(lambda match: match.group(0) if match.group(0).startswith('"') else " ", text)


def balanced(text, start, opening, closing):
    """The index just past the bracket that closes the one at start."""
    depth = 0
    in_string = False
    index = start
    while index < len(text):
        char = text[index]
        if in_string:
            if char == "\\":
                index += 1
            elif char == '"':
                in_string = False
        elif char == '"':
            in_string = True
        elif char == opening:
            depth += 1
        elif char == closing:
            depth -= 1
            if depth == 0:
                return index + 1
        index += 1
    raise SourceError(f"unbalanced {opening} in: {text[start:start + 80]}")


def split_args(text):
    """Splits on the commas outside brackets and strings."""
    args, depth, current, in_string, index = [], 0, "", False, 0
    while index < len(text):
        char = text[index]
        if in_string:
            current += char
            if char == "\\":
                current += text[index + 1]
                index += 1
            elif char == '"':
                in_string = False
        elif char == '"':
            in_string = True
            current += char
        elif char in "({[":
            depth += 1
            current += char
        elif char in ")}]":
            depth -= 1
            current += char
        elif char == "," and depth == 0:
            args.append(current.strip())
            current = ""
        else:
            current += char
        index += 1
    if current.strip():
        args.append(current.strip())
    return args


def file_constants(text):
    """Names of "const QString/int NAME = expr;" in a file -> expr."""
    return dict(re.findall(r"\bconst(?:expr)?\s+(?:QString|int|qint64)\s+(\w+)\s*=\s*([^;]+);", text))


def string_value(expression, constants, depth=0):
    """The text of a key expression: literals, constants and "+"."""
    if depth > 5:
        raise SourceError(f"key expression too deep: {expression}")
    parts = [part.strip() for part in expression.split("+")]
    result = ""
    for part in parts:
        literal = re.fullmatch(r'(?:u|QStringLiteral\()?"([^"]*)"(?:_s|\))?', part)
        if literal:
            result += literal.group(1)
        elif part in constants:
            result += string_value(constants[part], constants, depth + 1)
        else:
            raise SourceError(f"cannot read the key expression: {expression}")
    return result


def arithmetic(expression):
    if re.fullmatch(r"[\d\s*+()-]+", expression) and re.search(r"\d", expression):
        return str(eval(expression))  # digits and operators only
    return None


def show_default(expression, type_name, constants):
    expression = expression.strip()
    if expression in constants and expression not in ("true", "false"):
        expression = constants[expression].strip()
    if expression in DEFAULT_WORDS:
        return DEFAULT_WORDS[expression]
    if expression in ("", "{}"):
        return {"bool": "false", "int": "0", "qint64": "0", "qreal": "0"}.get(type_name, "empty")
    literal = re.fullmatch(r'u"([^"]*)"_s', expression)
    if literal:
        return f'"{literal.group(1)}"' if literal.group(1) else "empty"
    time = re.fullmatch(r"QTime\((\d+),\s*(\d+)\)", expression)
    if time:
        return f"{int(time.group(1)):02}:{int(time.group(2)):02}"
    number = arithmetic(expression)
    if number is not None:
        return number
    enum_value = re.fullmatch(r"(?:\w+::)*(\w+)", expression)
    if enum_value:
        return enum_value.group(1)
    return f"`{expression}`"


# Numbers the ranges name, as values.
RANGE_CONSTANTS = {
    "MAX_PORT": "65535",
    "MAX_KIB_AS_INT_BYTES": str((2**31 - 1) // 1024),
    "MAX_TIMER_MINUTES": str((2**31 - 1) // 60000),
    "std::numeric_limits<int>::max()": str(2**31 - 1),
    "std::numeric_limits<qint64>::max() / 1000": str((2**63 - 1) // 1000),
}


class Range:
    """A SettingRange::Range as the declaration gives it: kind, min, max, fallback."""
    def __init__(self, kind, minimum, maximum=None, fallback=None):
        self.kind, self.min, self.max, self.fallback = kind, minimum, maximum, fallback


# The functions of settingrange.h that make a range, and the range each makes.
RANGE_FORMS = [
    (r"clamped(?:<\w+>)?\((.+), (.+)\)", lambda m: Range("Clamp", number(m[1]), number(m[2]))),
    (r"clampEnum\((.+), (.+)\)", lambda m: Range("Clamp", m[1].strip(), m[2].strip())),
    (r"atLeast(?:<\w+>)?\((.+)\)", lambda m: Range("AtLeast", number(m[1]))),
    (r"portOr\(([-\d]+)\)", lambda m: Range("PortOr", "1", number("MAX_PORT"), m[1])),
    (r"portOr\(([-\d]+), ([-\d]+)\)", lambda m: Range("PortOr", m[2], number("MAX_PORT"), m[1])),
    (r"negativeToMinusOne<\w+>\(\)", lambda m: Range("NoneBelow", "0", None, "-1")),
    (r"zeroOrLessTo\(([-\d]+)\)", lambda m: Range("NoneBelow", "1", None, m[1])),
]


def range_words(value, type_name):
    if value.kind == "Clamp":
        if type_name not in TYPE_NAMES:
            return "past either end of the list: that end"
        return f"{value.min} to {value.max}"
    if value.kind == "AtLeast":
        return f"at least {value.min}"
    if value.kind == "PortOr":
        return f"{value.min} to {value.max}, else {value.fallback}"
    if value.kind == "NoneBelow":
        # Below 1, for a whole number.
        below = "0 or less" if (value.min == "1" and type_name != "qreal") else f"below {value.min}"
        return f"{below}: {value.fallback} (none)"
    raise SourceError(f"a range of unknown kind {value.kind}")


# The corrections that are no range, in words; one not listed here is shown as code.
ADJUST_WORDS = [
    (r"trimmed", lambda m: "without surrounding blanks"),
    (r"systemLocaleWhenEmpty", lambda m: "empty: the system's language"),
    (r"defaultShareLimitActionToStop", lambda m: "Default: Stop"),
    (r"sortedCaseSensitive", lambda m: "sorted"),
    (r"singleListeningValue\(.*\)", lambda m: "with a comma or blank: empty (and a warning)"),
]


def number(text):
    text = text.strip()
    return RANGE_CONSTANTS.get(text, text)


def show_adjust(expression, type_name):
    expression = re.sub(r"SettingRange::", "", expression.strip())
    if expression in ("", "{}"):
        return ""
    for pattern, make in RANGE_FORMS:
        match = re.fullmatch(pattern, expression)
        if match:
            return range_words(make(match), type_name)
    for pattern, words in ADJUST_WORDS:
        match = re.fullmatch(pattern, expression)
        if match:
            return words(match)
    return f"`{expression}`"


def enum_values(type_name):
    name = type_name.split("::")[-1]
    for header in sorted(SRC.rglob("*.h")):
        text = strip_comments(header.read_text())
        match = re.search(rf"\benum\s+(?:class\s+)?{name}\b[^{{;]*\{{([^}}]*)\}}", text)
        if match:
            return [re.match(r"\s*(\w+)", item).group(1) for item in match.group(1).split(",") if item.strip()]
    return None


def show_type(type_name):
    if type_name in TYPE_NAMES:
        return TYPE_NAMES[type_name]
    values = enum_values(type_name)
    if values:
        return "one of " + ", ".join(values)
    raise SourceError(f"unknown setting type {type_name}")


class Setting:
    def __init__(self, key, type_name, default, adjust, source):
        self.key, self.type_name, self.default, self.adjust, self.source = key, type_name, default, adjust, source


def session_settings():
    text = strip_comments(SESSION_LIST.read_text()).replace("\\\n", " ")
    body = text[text.index("#define ZDX_SESSION_SETTINGS(X)") + len("#define ZDX_SESSION_SETTINGS(X)"):]
    # The rows name constants of the session's own files.
    constants = {}
    for path in sorted((SRC / "session").glob("*.cpp")):
        constants.update(file_constants(strip_comments(path.read_text())))
    settings = []
    for match in re.finditer(r"\bX\(", body):
        end = balanced(body, match.end() - 1, "(", ")")
        args = split_args(body[match.end():end - 1])
        if len(args) != 11:
            raise SourceError(f"a session setting row without 11 fields: {args}")
        type_name, _, _, _, key, default, adjust, _, _, engine, pref_key = args
        # The code that reads these two columns expands only these forms.
        if not re.fullmatch(r"noEngine|engine\(\w+\)", engine):
            raise SourceError(f"{string_value(key, {})}: the engine column is neither noEngine nor engine(field): {engine}")
        if not re.fullmatch(r'noPrefKey|(?:negated)?[pP]refKey\(\w+, u"\w+"_s\)', pref_key):
            raise SourceError(f"{string_value(key, {})}: the preference key column is neither noPrefKey"
                              f" nor prefKey(Section, u\"name\"_s): {pref_key}")
        settings.append(Setting(string_value(key, {}), type_name, show_default(default, type_name, constants),
                                show_adjust(adjust, type_name), SESSION_LIST))
    if not settings:
        raise SourceError("no row of ZDX_SESSION_SETTINGS found")
    return settings


DECLARATION = re.compile(r"\b(?:Cached)?SettingValue<")


def declarations(path):
    """(type, name, initializer args or None) of each declaration in a file."""
    text = strip_comments(path.read_text())
    found = []
    for match in DECLARATION.finditer(text):
        end = balanced(text, match.end() - 1, "<", ">")
        type_name = text[match.end():end - 1].strip()
        rest = re.match(r"\s*(\w+)\s*(\{|;)", text[end:])
        if not rest:
            continue  # a parameter, a reference or a template use
        name = rest.group(1)
        if rest.group(2) == ";":
            found.append((type_name, name, None))
            continue
        brace = end + rest.end() - 1
        close = balanced(text, brace, "{", "}")
        found.append((type_name, name, split_args(text[brace + 1:close - 1])))
    return found


def unwrap_decl(args):
    """"SettingDecl<T> {key, default}" as one argument -> its own arguments."""
    if len(args) == 1:
        match = re.fullmatch(r"SettingDecl<[^>]*>\s*\{(.*)\}", args[0], re.S)
        if match:
            return split_args(match.group(1))
    return args


def struct_defaults(text):
    """"defaults.member" of a "const Struct defaults;" -> the member's initializer."""
    match = re.search(r"\bconst\s+(\w+)\s+defaults\s*;", text)
    if not match:
        return {}
    for header in SRC.rglob("*.h"):
        struct = re.search(rf"\bstruct\s+{match.group(1)}\s*\{{(.*?)\}};", header.read_text(), re.S)
        if struct:
            members = {}
            for line in struct.group(1).splitlines():
                member = re.match(r"\s*[\w:]+\s+(\w+)(?:\s*=\s*([^;]+))?;", line)
                if member:
                    members[f"defaults.{member.group(1)}"] = member.group(2) or "{}"
            return members
    return {}


def member_settings(header, members):
    """The settings behind the members of a class declared in header."""
    folder = header.parent
    sources = [path for path in sorted(folder.glob("*.cpp"))]
    settings = []
    for type_name, name in members:
        for source in sources:
            text = strip_comments(source.read_text())
            init = re.search(rf"[:,]\s*{name}\s*([{{(])", text)
            if not init:
                continue
            close = balanced(text, init.end() - 1, init.group(1), "}" if init.group(1) == "{" else ")")
            args = unwrap_decl(split_args(text[init.end():close - 1]))
            constants = file_constants(text)
            constants.update(struct_defaults(text))
            key = string_value(args[0], constants)
            default = args[1] if len(args) > 1 else None
            if default is None:
                getter = re.search(rf"\b{name}\.get\(", text)
                default = "{}"
                if getter:
                    default = text[getter.end():balanced(text, getter.end() - 1, "(", ")") - 1].strip() or "{}"
            adjust = args[2] if len(args) > 2 else ""
            settings.append(Setting(key, type_name, show_default(default, type_name, constants),
                                    show_adjust(adjust, type_name), source))
            break
        else:
            raise SourceError(f"{header.relative_to(ROOT)}: where {name} is initialised was not found")
    return settings


def all_settings():
    groups = {"session": session_settings(), "other": []}
    for path in sorted(SRC.rglob("*")):
        if path.suffix not in (".h", ".cpp") or path in (SESSION_LIST,):
            continue
        if path.name in ("settingvalue.h", "cachedsettingvalue.h", "settingdecl.h"):
            continue
        found = declarations(path)
        members = [(type_name, name) for type_name, name, args in found if args is None]
        initialised = [(type_name, name, args) for type_name, name, args in found if args is not None]
        text = strip_comments(path.read_text())
        constants = file_constants(text)
        for type_name, name, args in initialised:
            args = unwrap_decl(args)
            groups["other"].append(Setting(string_value(args[0], constants), type_name,
                                           show_default(args[1] if len(args) > 1 else "{}", type_name, constants),
                                           show_adjust(args[2] if len(args) > 2 else "", type_name), path))
        if members:
            if path.suffix != ".h":
                raise SourceError(f"{path.relative_to(ROOT)}: a setting declared without key or default")
            groups["other"].extend(member_settings(path, members))
    settings = groups["session"] + groups["other"]
    seen = {}
    for setting in settings:
        if setting.key in seen:
            raise SourceError(f"{setting.key} is declared twice: {seen[setting.key].relative_to(ROOT)}"
                              f" and {setting.source.relative_to(ROOT)}")
        seen[setting.key] = setting.source
    return settings


def escape(text):
    return text.replace("|", "\\|")


def read_meanings(text):
    meanings = {}
    for line in text.splitlines():
        cells = re.split(r"(?<!\\)\|", line)
        if len(cells) >= 6 and cells[1].strip().startswith("`"):
            meanings[cells[1].strip().strip("`")] = cells[-2].strip()
    return meanings


def render(settings, meanings):
    sections = {}
    for setting in settings:
        sections.setdefault(setting.key.split("/")[0], []).append(setting)
    lines = [HEADER]
    for section in sorted(sections, key=str.lower):
        lines.append(f"## {section}\n")
        lines.append("| key | type | default | read as | meaning |")
        lines.append("|---|---|---|---|---|")
        for setting in sorted(sections[section], key=lambda s: s.key.lower()):
            lines.append(f"| `{setting.key}` | {escape(show_type(setting.type_name))} | {escape(setting.default)}"
                         f" | {escape(setting.adjust)} | {meanings.get(setting.key, '')} |")
        lines.append("")
    return "\n".join(lines)


def main(argv):
    current = DOC.read_text() if DOC.exists() else ""
    settings = all_settings()
    wanted = render(settings, read_meanings(current))
    if argv[1:] == ["--check"]:
        problems = []
        if wanted != current:
            problems.append("docs/settings.md differs from what the declarations give:"
                            " run scripts/settings-doc.py and commit the result")
        meanings = read_meanings(current)
        for setting in settings:
            if not meanings.get(setting.key):
                problems.append(f"no meaning written for {setting.key} in docs/settings.md")
        for problem in problems:
            print(problem, file=sys.stderr)
        return 1 if problems else 0
    if argv[1:]:
        print(__doc__, file=sys.stderr)
        return 2
    DOC.write_text(wanted)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
