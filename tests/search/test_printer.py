"""quarnprinter.py: the size conversion that every result line goes through."""

import importlib.util

import pytest

from conftest import SCRIPTS


def load_printer():
    spec = importlib.util.spec_from_file_location("quarnprinter", SCRIPTS / "quarnprinter.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


printer = load_printer()


@pytest.mark.parametrize("size, expected", [
    (1024, 1024),
    (-1, -1),
    (1.5, 2),
    (2.5, 2),
    (3.7, 4),
    ("10 kb", 10240),
    ("10KB", 10240),
    ("3 bytes", 3),
    ("3", 3),
    (" 1.5 GB ", 1610612736),
    ("700 MiB", 700 * 2 ** 20),
    ("2 TB", 2 * 2 ** 40),
    (".5 k", 512),
    ("0.5 B", 0),
    ("1,5 GB", 1),
    ("n/a", -1),
    ("", -1),
    ("GB 5", -1),
    (None, -1),
])
def test_any_size_to_bytes(size, expected):
    assert printer.anySizeToBytes(size) == expected
