#!/usr/bin/python3
"""Brings the browser interface's texts into its translation catalogues.

Every text the pages and scripts under src/resources/www mark for translation
(ZDX_TR(text)ZDX_TR[CONTEXT=name], the marker the server replaces) belongs in
each catalogue a locale has started (src/resources/www/translations/webui_*.ts
with at least one context). A missing text is added, untranslated
(type="unfinished", so the page shows the original until someone translates
it); what a catalogue holds already, translations included, is kept as it is.

    scripts/webui-translations.py            update the catalogues
    scripts/webui-translations.py --check    list the missing texts, exit 1 if any
"""

import argparse
import re
import sys
import xml.etree.ElementTree as ET
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
WWW = ROOT / "src" / "resources" / "www"
CATALOGUES = WWW / "translations"
# The server's own pattern: a text may hold ")" as long as "ZDX_TR" does not follow.
MARKER = re.compile(r"ZDX_TR\(((?:[^)]|\)(?!ZDX_TR))+)\)ZDX_TR\[CONTEXT=([a-zA-Z_][a-zA-Z0-9_]*)\]")
SOURCE_SUFFIXES = {".html", ".js", ".css"}


def marked_texts():
    """{context: [text, …]} in the order the files (sorted) first name them."""
    texts = {}
    for folder in ("public", "private"):
        for path in sorted((WWW / folder).rglob("*")):
            if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
                continue
            for match in MARKER.finditer(path.read_text(encoding="utf-8")):
                known = texts.setdefault(match.group(2), [])
                if match.group(1) not in known:
                    known.append(match.group(1))
    return texts


def read_catalogue(path):
    """(language, {context: [(source, translation element)]}) of a .ts file."""
    root = ET.parse(path).getroot()
    contexts = {}
    for context in root.findall("context"):
        messages = contexts.setdefault(context.findtext("name"), [])
        for message in context.findall("message"):
            messages.append((message.findtext("source"), message.find("translation")))
    return root.get("language"), contexts


def escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def write_catalogue(path, language, contexts):
    lines = ['<?xml version="1.0" encoding="utf-8"?>', "<!DOCTYPE TS>", f'<TS version="2.1" language="{language}">']
    for name in sorted(contexts):
        lines += ["<context>", f"    <name>{escape(name)}</name>"]
        for source, translation in contexts[name]:
            kind = translation.get("type") if translation is not None else "unfinished"
            attribute = f' type="{kind}"' if kind else ""
            text = escape(translation.text or "") if translation is not None else ""
            lines += ["    <message>", f"        <source>{escape(source)}</source>",
                      f"        <translation{attribute}>{text}</translation>", "    </message>"]
        lines.append("</context>")
    lines.append("</TS>")
    path.write_text("\n".join(lines) + "\n", encoding="utf-8")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--check", action="store_true", help="only list the missing texts")
    args = parser.parse_args()
    texts = marked_texts()
    missing_anywhere = 0
    for path in sorted(CATALOGUES.glob("webui_*.ts")):
        language, contexts = read_catalogue(path)
        if not contexts:
            continue  # nobody has started this locale
        missing = [(context, text) for context, sources in texts.items() for text in sources
                   if text not in {source for source, _ in contexts.get(context, [])}]
        missing_anywhere += len(missing)
        if args.check:
            for context, text in missing:
                print(f"{path.name}: {context}: {text}")
        elif missing:
            for context, text in missing:
                contexts.setdefault(context, []).append((text, None))
            write_catalogue(path, language, contexts)
            print(f"{path.name}: {len(missing)} texts added")
    if args.check and missing_anywhere:
        sys.exit(f"{missing_anywhere} texts are missing from the catalogues: run scripts/webui-translations.py")


if __name__ == "__main__":
    main()
