#VERSION: 1.24

# The search framework's download script:
#   quarn2dl.py <engine_name> <link>
# fetches the torrent behind a search result's link through the plug-in that
# found it and prints one line: the local file's path, a blank and the link.

import importlib
import sys
from pathlib import Path

# The isolated mode (-I) leaves the script's folder out of the module path.
sys.path.insert(0, str(Path(__file__).resolve().parent))

import quarnutil  # noqa: E402


def main(args):
    if len(args) < 2:
        sys.exit("./quarn2dl.py engine_name download_parameter")

    engine_name = args[0].strip()
    link = args[1].strip()
    try:
        module = importlib.import_module("engines." + engine_name)
        engine = getattr(module, engine_name)()
    except (Exception, SystemExit) as error:
        print(repr(error))
        sys.exit("./quarn2dl.py: this engine_name was not recognized")

    if hasattr(engine, "download_torrent"):
        engine.download_torrent(link)
    else:
        print(quarnutil.download_file(link))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
