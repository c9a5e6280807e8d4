#!/usr/bin/python3
"""Writes the broken .torrent files of this folder, each named for what is
wrong with it. They are made once and committed; the loader tests keep a table
of what loading each one gives. Run again only to add a case:
    /usr/bin/python3 tests/data/torrents/make_broken.py
"""

import hashlib
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "e2e"))

from bencoding import bencode  # noqa: E402
PIECE = 16384


def content(size, seed):
    return bytes(((seed * 37) + (i * 7)) % 256 for i in range(size))


def v1_pieces(data):
    return b"".join(hashlib.sha1(data[i:i + PIECE]).digest() for i in range(0, len(data), PIECE))


def multi_file(files):
    """The info dictionary of a version 1 torrent "content" with these (path, size) files."""
    data = b"".join(content(size, index) for index, (_, size) in enumerate(files))
    return {
        "name": "content",
        "piece length": PIECE,
        "pieces": v1_pieces(data),
        "files": [{"path": path.split("/"), "length": size} for path, size in files],
    }


def torrent(info, **extra):
    return bencode({"announce": "http://127.0.0.1:1/announce", "info": info, **extra})


def nested(data, depth):
    # The decoder does not ask for sorted keys: the nesting goes first.
    return b"d4:deep" + b"l" * depth + b"e" * depth + data[1:]


def hybrid_with_other_v1_length():
    data = content(2 * PIECE, 0)
    leaves = [hashlib.sha256(data[i:i + PIECE]).digest() for i in range(0, len(data), PIECE)]
    root = hashlib.sha256(leaves[0] + leaves[1]).digest()
    info = {
        "name": "content.bin",
        "piece length": PIECE,
        "meta version": 2,
        "file tree": {"content.bin": {"": {"length": len(data), "pieces root": root}}},
        "length": len(data) - 100,
        "pieces": v1_pieces(data),
    }
    return bencode({"info": info, "piece layers": {root: leaves[0] + leaves[1]}})


def main():
    good_files = [("a.bin", 20000), ("sub/b.bin", 3000)]
    good = multi_file(good_files)
    valid = torrent(good)

    short_hashes = dict(good, pieces=good["pieces"][:-7])
    missing_hash = dict(good, pieces=good["pieces"][:-20])
    zero_piece_length = dict(good, **{"piece length": 0})
    no_name = {key: value for key, value in good.items() if key != "name"}
    negative = dict(good, files=[{"path": ["a.bin"], "length": -5}, {"path": ["sub", "b.bin"], "length": 3000}])
    duplicate = multi_file([("a.bin", 20000), ("a.bin", 3000)])
    dot_dot = multi_file([("../../outside.bin", 20000), ("sub/b.bin", 3000)])
    separators = dict(good, files=[{"path": ["sub/../../outside.bin"], "length": 20000},
                                   {"path": ["sub", "b.bin"], "length": 3000}])
    empty_path = dict(good, files=[{"path": [], "length": 20000}, {"path": ["sub", "b.bin"], "length": 3000}])
    name_dot_dot = dict(good, name="..")

    cases = {
        "empty.torrent": b"",
        "not-bencoded.torrent": b"this is not a torrent",
        "truncated-bencode.torrent": valid[:len(valid) // 2],
        "one-byte-short.torrent": valid[:-1],
        "trailing-garbage.torrent": valid + b"garbage",
        "missing-info.torrent": b"d8:announce20:http://t.example/anne",
        "info-not-a-dictionary.torrent": b"d4:infoi1ee",
        "piece-hashes-length-not-a-multiple-of-20.torrent": torrent(short_hashes),
        "piece-count-short-of-the-size.torrent": torrent(missing_hash),
        "zero-piece-length.torrent": torrent(zero_piece_length),
        "missing-name.torrent": torrent(no_name),
        "negative-file-length.torrent": torrent(negative),
        "duplicate-file-names.torrent": torrent(duplicate),
        "path-with-dot-dot.torrent": torrent(dot_dot),
        "path-element-with-separators.torrent": torrent(separators),
        "empty-file-path.torrent": torrent(empty_path),
        "name-dot-dot.torrent": torrent(name_dot_dot),
        "hybrid-v1-length-differs-from-v2.torrent": hybrid_with_other_v1_length(),
        "nesting-90-deep.torrent": nested(valid, 90),
        "nesting-150-deep.torrent": nested(valid, 150),
    }
    for name, data in cases.items():
        (HERE / name).write_bytes(data)


if __name__ == "__main__":
    main()
