#VERSION: 1.50

# The search framework's main script.
#   quarn2.py --capabilities [--names] [--import-timeout=SECONDS] [engine]...
#                                                    what the installed plug-ins,
#                                                    or the named ones, offer;
#                                                    those that take longer to
#                                                    import are left out and
#                                                    named in the attribute
#                                                    "timedout"
#   quarn2.py all|engine1[,engine2]* <category> <keywords>...
# A search runs the chosen plug-ins side by side in a pool of worker
# processes; each hit becomes one line on standard output (quarnprinter.py).
# The exit status is 0 when every plug-in's search succeeded, 1 when one
# failed and 2 for a bad command line.

import importlib
import multiprocessing
import os
import sys
import threading
import time
import traceback
import urllib.parse
from pathlib import Path
from xml.sax.saxutils import escape

CATEGORIES = ("all", "anime", "books", "games", "movies", "music", "pictures", "software", "tv")

# Import results of this run: name -> class, or None when it cannot be used.
_engine_classes = {}


def _add_own_folder_to_path():
    # The isolated mode (-I) leaves the script's folder out of the module path.
    folder = str(Path(__file__).resolve().parent)
    if folder not in sys.path:
        sys.path.insert(0, folder)


def list_engines():
    """The module names of the plug-in files in "engines", sorted."""
    names = set()
    for file in (Path(__file__).resolve().parent / "engines").glob("*.py"):
        name = file.name.split(".", 1)[0].strip()
        # A name that is no identifier can be no class name either, and would
        # spoil the capabilities document as a tag.
        if name and not name.startswith("_") and name.isidentifier():
            names.add(name)
    return sorted(names)


def engine_class(name):
    """The plug-in's class, or None when the plug-in cannot be imported."""
    if name not in _engine_classes:
        try:
            module = importlib.import_module("engines." + name)
            _engine_classes[name] = getattr(module, name)
        except (Exception, SystemExit):
            _engine_classes[name] = None
    return _engine_classes[name]


def import_engines(engines, seconds):
    """Imports the plug-ins side by side; the names of those still importing
    after that many seconds, in the order given."""
    threads = []
    for name in engines:
        thread = threading.Thread(target=engine_class, args=(name,), name=name, daemon=True)
        thread.start()
        threads.append(thread)
    deadline = time.monotonic() + seconds
    for thread in threads:
        thread.join(max(0.0, deadline - time.monotonic()))
    return [thread.name for thread in threads if thread.is_alive()]


def print_capabilities(engines, timed_out):
    lines = ["<capabilities>" if not timed_out else f'<capabilities timedout="{escape(" ".join(timed_out))}">']
    for name in engines:
        if name in timed_out:
            continue
        engine = engine_class(name)
        if engine is None:
            continue
        categories = getattr(engine, "supported_categories", None) or {}
        lines += [
            f"  <{name}>",
            f"    <name>{escape(str(engine.name))}</name>",
            f"    <url>{escape(str(engine.url))}</url>",
            f"    <categories>{escape(' '.join(sorted(key for key in categories if key != 'all')))}</categories>",
            f"  </{name}>",
        ]
    lines.append("</capabilities>")
    print("\n".join(lines))


def _init_worker(lock):
    _add_own_folder_to_path()
    import quarnprinter
    quarnprinter._output_lock = lock


def run_search(task):
    """In a pool worker: one plug-in's search; True when it succeeded."""
    name, what, category = task
    try:
        engine = engine_class(name)()
        if hasattr(engine, "supported_categories"):
            if category in engine.supported_categories:
                engine.search(what, category)
        else:
            engine.search(what)
        return True
    except Exception:
        traceback.print_exc()
        return False


def search(engines, what, category):
    if not engines:
        return True
    processes = max(1, min(len(engines), os.cpu_count() or 1))
    lock = multiprocessing.Lock()
    with multiprocessing.Pool(processes, initializer=_init_worker, initargs=(lock,)) as pool:
        results = pool.map(run_search, [(name, what, category) for name in engines], chunksize=1)
    return all(results)


def main(args):
    _add_own_folder_to_path()
    available = list_engines()

    if "--capabilities" in args:
        # Named plug-ins only: installing one need not import all the others.
        named = [arg for arg in args[args.index("--capabilities") + 1:] if not arg.startswith("--")]
        if named:
            available = [name for name in available if name in named]
        timed_out = []
        for arg in args:
            if arg.startswith("--import-timeout="):
                timed_out = import_engines(available, float(arg.split("=", 1)[1]))
        if "--names" in args:
            print(",".join(name for name in available if name not in timed_out and engine_class(name) is not None))
        else:
            print_capabilities(available, timed_out)
        if timed_out:
            # The imports that hang would hold the interpreter's exit.
            sys.stdout.flush()
            os._exit(0)
        return 0

    if len(args) < 3:
        script = sys.argv[0]
        print(f"Usage: {script} all|engine1[,engine2]* <category> <keywords>\n"
              f"To list available engines: {script} --capabilities [--names]\n"
              f"Found engines: {','.join(available)}", file=sys.stderr)
        return 2

    wanted = {part.strip().lower() for part in args[0].split(",")}
    selected = available if "all" in wanted else [name for name in available if name in wanted]

    category = args[1].lower()
    if category not in CATEGORIES:
        print(f"Invalid category: {category}", file=sys.stderr)
        return 2

    what = urllib.parse.quote(" ".join(args[2:]))
    engines = [name for name in selected if engine_class(name) is not None]
    return 0 if search(engines, what, category) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
