import os
import shutil
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

import stubs

ROOT = Path(__file__).resolve().parents[2]
SCRIPTS = Path(os.environ.get("QUARN3_SCRIPTS", ROOT / "src/resources/searchengine/quarn3"))
# The build copies it from Debian's python3-socks; the same file serves here.
PROXY_MODULE = Path(os.environ.get("QUARN3_PROXY_MODULE", "/usr/lib/python3/dist-packages/socks.py"))


class Framework:
    """The framework folder as the program lays it out, in a temporary folder,
    run with the interpreter in isolated mode as the program runs it."""

    def __init__(self, root):
        self.root = root
        self.engines = root / "engines"
        self.engines.mkdir(parents=True)
        (root / "__init__.py").write_text("")
        (self.engines / "__init__.py").write_text("")
        for script in ("quarn2.py", "quarn2dl.py", "quarnprinter.py", "quarnutil.py"):
            shutil.copy(SCRIPTS / script, root / script)
        shutil.copy(PROXY_MODULE, root / "quarnproxy.py")
        self.temp = root.parent / "tmp"
        self.temp.mkdir(exist_ok=True)

    def add_engine(self, name, source):
        path = self.engines / f"{name}.py"
        path.write_text(textwrap.dedent(source))
        return path

    def environment(self, extra=None):
        env = {key: value for key, value in os.environ.items()
               if not key.lower().endswith("_proxy")}
        env["TMPDIR"] = str(self.temp)
        env.update(extra or {})
        return env

    def run(self, script, *args, env=None, timeout=60):
        return subprocess.run([sys.executable, "-I", str(self.root / script), *args],
                              capture_output=True, text=True, env=self.environment(env), timeout=timeout)

    def run_code(self, code, env=None, timeout=60):
        """Python code with the framework folder on the module path, as a plug-in sees it."""
        prelude = f"import sys\nsys.path.insert(0, {str(self.root)!r})\n"
        return subprocess.run([sys.executable, "-I", "-c", prelude + textwrap.dedent(code)],
                              capture_output=True, text=True, env=self.environment(env), timeout=timeout)


@pytest.fixture
def framework(tmp_path):
    return Framework(tmp_path / "quarn3")


@pytest.fixture
def http_server():
    server = stubs.HttpServer()
    yield server
    server.close()
