"""quarn2.py: the capabilities document, plug-in selection, categories, the
search words, the worker pool (also under the spawn start method) and the
exit status."""

import time
import xml.etree.ElementTree as ET

import pytest

# Prints one hit carrying what it was asked, so a test sees each call.
RECORDING_ENGINE = """
    from quarnprinter import prettyPrinter

    class {name}:
        name = "{name} site"
        url = "http://{name}.example"
        {categories}

        def search(self, what, cat="(none)"):
            prettyPrinter({{"link": "magnet:?xt={name}", "name": "{name}:" + cat + ":" + what,
                           "size": 1, "seeds": 2, "leech": 3, "engine_url": self.url}})
"""


def add_recording_engine(framework, name, categories=None):
    line = "" if categories is None else f"supported_categories = {dict.fromkeys(categories, 'x')!r}"
    framework.add_engine(name, RECORDING_ENGINE.format(name=name, categories=line))


def hits(result):
    """The search's lines as (engine, category, words), sorted: workers print in any order."""
    return sorted(tuple(line.split("|")[1].split(":", 2)) for line in result.stdout.splitlines())


def test_capabilities_document(framework):
    add_recording_engine(framework, "zeta", ["tv", "all", "Movies", "anime"])
    add_recording_engine(framework, "alpha")
    framework.add_engine("broken", "import no_such_module\n")
    framework.add_engine("noclass", "x = 1\n")
    framework.add_engine("_private", "class _private:\n    name = url = 'x'\n")
    framework.add_engine("amp", """
        class amp:
            name = "Fish & <Chips>"
            url = "http://amp.example/?a=1&b=2"
            supported_categories = {"all": "0", "music": "1"}
    """)

    result = framework.run("quarn2.py", "--capabilities")
    assert result.returncode == 0, result.stderr
    root = ET.fromstring(result.stdout)
    assert root.tag == "capabilities"
    assert [child.tag for child in root] == ["alpha", "amp", "zeta"]
    summary = {child.tag: (child.findtext("name"), child.findtext("url"), child.findtext("categories"))
               for child in root}
    assert summary == {
        "alpha": ("alpha site", "http://alpha.example", ""),
        "amp": ("Fish & <Chips>", "http://amp.example/?a=1&b=2", "music"),
        "zeta": ("zeta site", "http://zeta.example", "Movies anime tv"),
    }
    # Indented, one element per line.
    assert "\n  <alpha>\n    <name>alpha site</name>" in result.stdout

    names = framework.run("quarn2.py", "--capabilities", "--names")
    assert (names.returncode, names.stdout) == (0, "alpha,amp,zeta\n")

    # Anywhere among the arguments.
    assert framework.run("quarn2.py", "all", "--capabilities").stdout == result.stdout


def test_capabilities_of_named_plugins_import_only_those(framework, tmp_path):
    add_recording_engine(framework, "alpha")
    add_recording_engine(framework, "zeta")
    imported = tmp_path / "imported"
    framework.add_engine("noisy", f"""
        open({str(imported)!r}, "a").write("noisy\\n")
        class noisy:
            name = url = "noisy"
    """)

    result = framework.run("quarn2.py", "--capabilities", "zeta", "missing", "alpha")
    assert result.returncode == 0, result.stderr
    assert [child.tag for child in ET.fromstring(result.stdout)] == ["alpha", "zeta"]
    assert not imported.exists()

    names = framework.run("quarn2.py", "--capabilities", "--names", "noisy")
    assert names.stdout == "noisy\n"
    assert imported.read_text() == "noisy\n"


def test_capabilities_leave_out_and_name_plugins_that_hang_as_they_load(framework):
    add_recording_engine(framework, "alpha")
    framework.add_engine("hang", """
        import time
        time.sleep(600)
        class hang:
            name = url = "hang"
    """)
    add_recording_engine(framework, "zeta")

    started = time.monotonic()
    result = framework.run("quarn2.py", "--capabilities", "--import-timeout=1", timeout=30)
    assert result.returncode == 0, result.stderr
    assert time.monotonic() - started < 20
    root = ET.fromstring(result.stdout)
    assert root.get("timedout") == "hang"
    assert [child.tag for child in root] == ["alpha", "zeta"]

    names = framework.run("quarn2.py", "--capabilities", "--names", "--import-timeout=1", timeout=30)
    assert names.stdout == "alpha,zeta\n"

    # Without a hang the document has no such attribute.
    framework.engines.joinpath("hang.py").unlink()
    quick = framework.run("quarn2.py", "--capabilities", "--import-timeout=1")
    assert ET.fromstring(quick.stdout).get("timedout") is None


def test_empty_engine_folder_answers_an_empty_document(framework):
    result = framework.run("quarn2.py", "--capabilities")
    assert result.returncode == 0
    assert ET.fromstring(result.stdout).tag == "capabilities"
    assert len(ET.fromstring(result.stdout)) == 0


@pytest.mark.parametrize("selection, expected", [
    ("ALL", ["Demo", "demo", "other"]),
    (" all ,nothing", ["Demo", "demo", "other"]),
    ("demo,Other", ["demo", "other"]),
    ("Demo", ["demo"]),
    ("unknown", []),
])
def test_selection(framework, selection, expected):
    for name in ("demo", "other", "Demo"):
        add_recording_engine(framework, name)
    result = framework.run("quarn2.py", selection, "all", "x")
    assert result.returncode == 0, result.stderr
    assert [engine for engine, _, _ in hits(result)] == expected


def test_categories_and_words(framework):
    add_recording_engine(framework, "plain")
    add_recording_engine(framework, "movies_only", ["all", "movies"])

    movies = framework.run("quarn2.py", "all", "Movies", "a", "b&c")
    assert movies.returncode == 0, movies.stderr
    assert hits(movies) == [("movies_only", "movies", "a%20b%26c"), ("plain", "(none)", "a%20b%26c")]

    # A category the plug-in lacks is no failure: it just finds nothing.
    books = framework.run("quarn2.py", "all", "books", "ü", "", "x/y~z")
    assert books.returncode == 0, books.stderr
    assert hits(books) == [("plain", "(none)", "%C3%BC%20%20x/y~z")]

    films = framework.run("quarn2.py", "all", "films", "x")
    assert (films.returncode, films.stdout, films.stderr) == (2, "", "Invalid category: films\n")


def test_usage(framework):
    add_recording_engine(framework, "demo")
    result = framework.run("quarn2.py", "all", "all")
    script = str(framework.root / "quarn2.py")
    assert result.returncode == 2
    assert result.stdout == ""
    assert result.stderr == (f"Usage: {script} all|engine1[,engine2]* <category> <keywords>\n"
                             f"To list available engines: {script} --capabilities [--names]\n"
                             "Found engines: demo\n")


def test_failing_plugin_fails_the_search_after_the_others_printed(framework):
    add_recording_engine(framework, "good")
    framework.add_engine("bad", """
        from quarnprinter import prettyPrinter

        class bad:
            name = "bad"
            url = "http://bad.example"

            def search(self, what):
                prettyPrinter({"link": "l", "name": "bad:before:x", "size": "1", "seeds": 0, "leech": 0,
                               "engine_url": self.url})
                raise RuntimeError("site changed its layout")
    """)
    result = framework.run("quarn2.py", "all", "all", "x")
    assert result.returncode == 1
    assert hits(result) == [("bad", "before", "x"), ("good", "(none)", "x")]
    assert "RuntimeError: site changed its layout" in result.stderr


def test_result_line_format(framework):
    framework.add_engine("fmt", """
        from quarnprinter import prettyPrinter

        class fmt:
            name = "fmt"
            url = "http://fmt.example"

            def search(self, what):
                prettyPrinter({"link": "http://fmt.example/1.torrent", "name": "a|b", "size": "1.5 GB",
                               "seeds": -1, "leech": 7, "engine_url": self.url})
                prettyPrinter({"link": "magnet:?xt=2", "name": "Ünïcode", "size": 700, "seeds": 1, "leech": 2,
                               "engine_url": self.url, "desc_link": "http://fmt.example/2", "pub_date": 1700000000})
                # Scraped texts: a line break or a separator in any field would
                # split the hit or shift its fields.
                prettyPrinter({"link": "http://fmt.example/3\\n.torrent", "name": "two\\r\\nlines|x", "size": 5,
                               "seeds": "4\\n", "leech": "\\r3", "engine_url": "http://fmt.example|\\n",
                               "desc_link": "http://fmt.example/3\\r", "pub_date": "1700000000\\n"})
                # Each on its own, with the separators still in their place
                prettyPrinter({"link": "l4", "name": "n\\n4", "size": 1, "seeds": 1, "leech": 1, "engine_url": self.url})
                prettyPrinter({"link": "l5", "name": "n5", "size": 1, "seeds": 1, "leech": 1, "engine_url": self.url,
                               "desc_link": "d\\r5"})
    """)
    # The interpreter's own idea of the output encoding plays no part.
    result = framework.run("quarn2.py", "fmt", "all", "x", env={"PYTHONIOENCODING": "ascii", "LC_ALL": "C"})
    assert result.returncode == 0, result.stderr
    # Read in text mode, a carriage return also ends a line here.
    assert result.stdout.endswith("\n")
    assert sorted(result.stdout[:-1].split("\n")) == sorted([
        "http://fmt.example/1.torrent|a b|1610612736|-1|7|http://fmt.example||-1",
        "magnet:?xt=2|Ünïcode|700|1|2|http://fmt.example|http://fmt.example/2|1700000000",
        "http://fmt.example/3 .torrent|two  lines x|5|4 | 3|http://fmt.example  |http://fmt.example/3 |1700000000 ",
        "l4|n 4|1|1|1|http://fmt.example||-1",
        "l5|n5|1|1|1|http://fmt.example|d 5|-1",
    ])


def test_pool_under_spawn_start_method(framework):
    """The workers need nothing that only a forked copy of the parent has."""
    for name in ("one", "two", "three"):
        add_recording_engine(framework, name, ["all", "tv"])
    framework.add_engine("bad", """
        class bad:
            name = "bad"
            url = "http://bad.example"
            def search(self, what):
                raise ValueError("boom")
    """)
    script = framework.root / "quarn2.py"
    code = f"""
        import multiprocessing, runpy
        multiprocessing.set_start_method("spawn")
        sys.argv = [{str(script)!r}, "one,two,three", "tv", "x", "y"]
        runpy.run_path({str(script)!r}, run_name="__main__")
    """
    result = framework.run_code(code)
    assert result.returncode == 0, result.stderr
    assert hits(result) == [("one", "tv", "x%20y"), ("three", "tv", "x%20y"), ("two", "tv", "x%20y")]

    code = code.replace('"one,two,three"', '"one,bad"')
    failed = framework.run_code(code)
    assert failed.returncode == 1
    assert hits(failed) == [("one", "tv", "x%20y")]
    assert "ValueError: boom" in failed.stderr


def test_many_lines_from_parallel_workers_never_interleave(framework):
    for name in ("p1", "p2", "p3", "p4"):
        framework.add_engine(name, f"""
            from quarnprinter import prettyPrinter

            class {name}:
                name = url = "{name}"
                def search(self, what):
                    for i in range(2000):
                        prettyPrinter({{"link": "l" * 5000, "name": "{name}-%d" % i, "size": i, "seeds": 0,
                                       "leech": 0, "engine_url": "{name}"}})
        """)
    result = framework.run("quarn2.py", "all", "all", "x")
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    assert len(lines) == 8000
    assert all(line.count("|") == 7 and line.startswith("l" * 5000 + "|") for line in lines)


def test_scripts_carry_their_version_lines(framework):
    expected = {"quarn2.py": "1.50", "quarn2dl.py": "1.24", "quarnprinter.py": "1.54", "quarnutil.py": "1.51"}
    for script, version in expected.items():
        assert (framework.root / script).read_text().splitlines()[0] == f"#VERSION: {version}"
