"""Bencoding for the tests and the scripts that make their fixtures."""


def bencode(value):
    """The bencoded bytes of ints, texts, bytes, lists and dicts (keys sorted as bytes)."""
    if isinstance(value, int):
        return b"i%de" % value
    if isinstance(value, str):
        value = value.encode()
    if isinstance(value, bytes):
        return b"%d:%s" % (len(value), value)
    if isinstance(value, list):
        return b"l" + b"".join(bencode(item) for item in value) + b"e"
    if isinstance(value, dict):
        items = sorted((key.encode() if isinstance(key, str) else key, item) for key, item in value.items())
        return b"d" + b"".join(bencode(key) + bencode(item) for key, item in items) + b"e"
    raise TypeError(value)


def bdecode(data, start=0):
    """(value, end) of the bencoded value at start; byte strings stay bytes."""
    head = data[start:start + 1]
    if head == b"i":
        end = data.index(b"e", start)
        return int(data[start + 1:end]), end + 1
    if head == b"l":
        items, pos = [], start + 1
        while data[pos:pos + 1] != b"e":
            item, pos = bdecode(data, pos)
            items.append(item)
        return items, pos + 1
    if head == b"d":
        items, pos = {}, start + 1
        while data[pos:pos + 1] != b"e":
            key, pos = bdecode(data, pos)
            items[key], pos = bdecode(data, pos)
        return items, pos + 1
    colon = data.index(b":", start)
    length = int(data[start:colon])
    return data[colon + 1:colon + 1 + length], colon + 1 + length
