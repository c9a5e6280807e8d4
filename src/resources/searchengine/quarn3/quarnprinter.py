#VERSION: 1.54

# Writes search results as the lines that the program reads: one hit per
# line, its fields separated by "|".

import os
import re

# Set in each worker of the search pool, so that lines of different plug-ins
# never interleave, whatever their length.
_output_lock = None

_SIZE_PATTERN = re.compile(r"^(?P<size>\d*\.?\d+) *(?P<unit>[a-z]+)?", re.IGNORECASE)
_UNIT_EXPONENTS = {"T": 40, "G": 30, "M": 20, "K": 10}


def anySizeToBytes(size_string):
    """Bytes as an integer: integers as they are, numbers rounded, texts such
    as "1.5 GB" converted with binary units; -1 for anything unreadable."""
    if isinstance(size_string, bool):
        return -1
    if isinstance(size_string, int):
        return size_string
    if isinstance(size_string, float):
        return round(size_string)
    if not isinstance(size_string, str):
        return -1

    match = _SIZE_PATTERN.match(size_string.strip())
    if not match:
        return -1
    size = float(match.group("size"))
    unit = match.group("unit")
    if unit:
        size *= 2 ** _UNIT_EXPONENTS.get(unit[0].upper(), 0)
    return round(size)


def _write_line(data):
    written = os.write(1, data)
    if written == len(data):
        return
    view = memoryview(data)[written:]
    while view:
        written = os.write(1, view)
        view = view[written:]


def _one_line(field):
    # Plug-ins pass scraped texts; a line break would split the hit, a "|"
    # shift its fields.
    return str(field).replace("\r", " ").replace("\n", " ").replace("|", " ")


def prettyPrinter(dictionary):
    fields = (
        dictionary["link"],
        dictionary["name"],
        anySizeToBytes(dictionary["size"]),
        dictionary["seeds"],
        dictionary["leech"],
        dictionary["engine_url"],
        dictionary.get("desc_link", ""),
        dictionary.get("pub_date", -1),
    )
    line = "|".join(map(str, fields))
    # Most hits hold no line break or "|" of their own: then the line is ready.
    if line.count("|") != len(fields) - 1 or "\n" in line or "\r" in line:
        line = "|".join(_one_line(field) for field in fields)
    # Straight to file descriptor 1 in UTF-8, whatever the interpreter's own
    # encoding of standard output is.
    data = (line + "\n").encode("utf-8", "replace")
    if _output_lock is None:
        _write_line(data)
    else:
        with _output_lock:
            _write_line(data)
