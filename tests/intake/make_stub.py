"""Writes a test stub of an abstract interface: a class that overrides every
pure virtual operation of the interface and of its bases with one that does
nothing and returns a default value. Tests derive from the stub and override
what they observe, so the interface can grow without the tests following it.

usage: make_stub.py <source root> <header> <namespace> <interface> <stub> <output> <depfile>
"""

import os
import re
import sys


def class_body(text, name):
    """(base list, body) of the class definition in the text, or None."""
    start = re.search(r"\b(?:class|struct)\s+" + re.escape(name) + r"\b(?:\s+final)?\s*(:[^;{]*)?\{", text)
    if not start:
        return None
    depth, i = 1, start.end()
    while depth and i < len(text):
        depth += {"{": 1, "}": -1}.get(text[i], 0)
        i += 1
    bases = re.findall(r"(?:public|protected|private)?\s*([\w:]+)", (start.group(1) or ":")[1:])
    return [base.split("::")[-1] for base in bases if base], text[start.end():i]


def headers(root, header, seen):
    """The header and, depth first, every project header it includes; seen
    collects the paths read."""
    path = os.path.join(root, header)
    if path in seen or not os.path.exists(path):
        return []
    seen.append(path)
    with open(os.path.join(root, header)) as file:
        text = re.sub(r"//[^\n]*", "", file.read())
    result = [text]
    for include in re.findall(r'#include\s+"([^"]+)"', text):
        result += headers(root, include, seen)
    return result


def pure_virtuals(texts, name):
    """Pure virtual declarations of the class and its bases, bases first."""
    for text in texts:
        found = class_body(text, name)
        if found:
            bases, body = found
            for base in bases:
                yield from pure_virtuals(texts, base)
            for match in re.finditer(r"\bvirtual\b([^;{}]*?)=\s*0\s*;", body):
                yield " ".join(match.group(1).split())
            return


def split(declaration):
    """(return type, name, parameters, qualifiers) of one declaration."""
    open_paren = declaration.index("(")
    head = declaration[:open_paren].rstrip()
    name = re.search(r"(\w+)$", head).group(1)
    depth, i = 0, open_paren
    while True:
        depth += {"(": 1, ")": -1}.get(declaration[i], 0)
        if depth == 0:
            break
        i += 1
    return head[:-len(name)].strip(), name, declaration[open_paren:i + 1], declaration[i + 1:].strip()


def override(declaration):
    result, name, params, qualifiers = split(declaration)
    if result == "void":
        body = "{}"
    elif result.endswith("&"):
        body = f"{{ static std::remove_cvref_t<{result}> value {{}}; return value; }}"
    else:
        # Value-initialised; braces would warn for types with explicit constructors.
        body = f"{{ return std::remove_cvref_t<{result}>(); }}"
    qualifiers = " ".join(part for part in qualifiers.split() if part != "override")
    return " ".join(part for part in ("   ", result, name + params, qualifiers, "override", body) if part)


# Declarations the interface generates from a list (an X-macro expansion in
# its body), and the stub's overrides of them, made by the same list.
GENERATED = {
    "ZDX_SESSION_SETTINGS(ZDX_SESSION_SETTING_INTERFACE)": [
        "#define ZDX_SESSION_SETTING_STUB(Type, Member, Getter, Setter, Key, Default, Adjust, Access, ...) \\",
        "    ZDX_SESSION_SETTING_IF_IN_INTERFACE_##Access( \\",
        "        Type Getter() const override { return std::remove_cvref_t<Type>(); } \\",
        "        void Setter(SettingParam<Type> value) override {})",
        "    ZDX_SESSION_SETTINGS(ZDX_SESSION_SETTING_STUB)",
        "#undef ZDX_SESSION_SETTING_STUB",
    ],
}


def generated(texts, name):
    """The stub's lines for the lists that the class and its bases expand."""
    for text in texts:
        found = class_body(text, name)
        if found:
            bases, body = found
            for base in bases:
                yield from generated(texts, base)
            for expansion, lines in GENERATED.items():
                if expansion in body:
                    yield from lines
            return


def main():
    root, header, namespace, interface, stub, output, depfile = sys.argv[1:]
    read = []
    texts = headers(root, header, read)
    overrides = list(dict.fromkeys(override(d) for d in pure_virtuals(texts, interface)))
    overrides += generated(texts, interface)
    if not overrides:
        sys.exit(f"{header}: no pure virtual operations found in {interface}")
    lines = [
        f"// Generated from {header} by make_stub.py: do not edit.",
        "#pragma once",
        "",
        "#include <type_traits>",
        "",
        f'#include "{header}"',
        "",
        "#pragma GCC diagnostic push",
        '#pragma GCC diagnostic ignored "-Wunused-parameter"',
        "",
        f"namespace {namespace}",
        "{",
        f"class {stub} : public {interface}",
        "{",
        "public:",
        *overrides,
        "};",
        "}",
        "",
        "#pragma GCC diagnostic pop",
        "",
    ]
    with open(output, "w") as file:
        file.write("\n".join(lines))
    with open(depfile, "w") as file:
        file.write(output.replace(" ", "\\ ") + ": " + " ".join(p.replace(" ", "\\ ") for p in read) + "\n")


main()
