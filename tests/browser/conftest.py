"""The browser interface in a real browser: headless chromium driven through
chromedriver against the real binary on 127.0.0.1. The program side reuses
the black-box harness of tests/e2e."""

import contextlib
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

import pytest
import requests
from selenium import webdriver
from selenium.common.exceptions import (ElementClickInterceptedException, ElementNotInteractableException,
                                        StaleElementReferenceException)
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions as EC
from selenium.webdriver.support.ui import WebDriverWait

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "e2e"))
import harness  # noqa: E402
import webapi  # noqa: E402

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
MAKETORRENT = os.environ.get("ZENDRIX_MAKETORRENT", "")

# The machine running the suite is shared and may run it under the address
# sanitizer: waits are generous, and only a real fault waits them out.
TIMEOUT = harness.HANG
TRANSFER_TIMEOUT = 180


def pytest_configure(config):
    if not harness.BINARY:
        raise pytest.UsageError("ZENDRIX_BIN must name the zendrix binary")
    if not MAKETORRENT:
        raise pytest.UsageError("ZENDRIX_MAKETORRENT must name the torrent maker")
    for tool in (CHROMIUM, CHROMEDRIVER):
        if not os.access(tool, os.X_OK):
            raise pytest.UsageError(f"{tool} is missing: scripts/setup.sh installs it")


@pytest.fixture
def launcher(tmp_path, request):
    launcher = harness.Launcher(tmp_path)
    yield launcher
    # A program that ended on its own (a crash, a sanitizer report) explains a
    # failure better than the browser does.
    report = getattr(request.node, "rep_call", None)
    if report is not None and report.failed:
        for process in launcher.processes:
            print(f"zendrix {process.pid}: exit code {process.process.poll()}, stderr:\n{process.stderr[-20000:]}",
                  file=sys.stderr)
    launcher.close()


def instance_settings():
    """A profile whose peers meet over TCP on a port of their own, with
    quick list refreshes."""
    return {
        "BitTorrent/Session/BTProtocol": "TCP",
        "BitTorrent/Session/Port": str(harness.free_port()),
        "BitTorrent/Session/RefreshInterval": "200",
    }


class Instance(webapi.WebAPI):
    """A started zendrix with an API session of its own beside the browser's,
    and the credentials it printed for the login page."""

    def __init__(self, launcher, name="profile", settings=None):
        settings = {**instance_settings(), **(settings or {})}
        super().__init__(launcher, settings=settings, name=name)
        self.peer_port = int(settings["BitTorrent/Session/Port"])
        self.username = webapi.USERNAME_LINE.search(self.process.stdout).group(1)
        self.password = webapi.PASSWORD_LINE.search(self.process.stdout).group(1)

    def request(self, method, action, **kwargs):
        # The server closes a keep-alive connection after some seconds idle,
        # and the API session idles while the browser works: a request sent
        # just as the server closes its connection meets a reset, and never
        # reached the program, so it goes once more on a fresh connection.
        try:
            return super().request(method, action, **kwargs)
        except requests.ConnectionError:
            return super().request(method, action, **kwargs)

    def records(self, **params):
        response = self.get("torrents/info", **params)
        assert response.status_code == 200, response.text
        return response.json()

    def record(self, torrent_hash):
        records = self.records(hashes=torrent_hash)
        return records[0] if records else None

    def wait_for_record(self, torrent_hash, predicate, timeout=TIMEOUT):
        """Waits until the torrent's record satisfies predicate; returns it."""
        last = None

        def check():
            nonlocal last
            last = self.record(torrent_hash)
            return last is not None and predicate(last)

        assert harness.wait_for(check, timeout=timeout, interval=0.2), last
        return last

    def add_file(self, torrent_path, **options):
        files = [("torrents", (torrent_path.name, torrent_path.read_bytes(), "application/x-bittorrent"))]
        answer = self.request("POST", "torrents/add", data=options, files=files)
        assert (answer.status_code, answer.text) == (200, "Ok."), answer.text


@pytest.fixture
def instance(launcher):
    return Instance(launcher)


class Content:
    """Files on disk and the torrent describing them."""

    def __init__(self, torrent_path, folder, name, magnet):
        self.torrent_path = torrent_path
        self.folder = folder
        self.name = name
        self.magnet = magnet
        self.hash = re.search(r"xt=urn:btih:([0-9a-f]{40})", magnet).group(1)

    @property
    def path(self):
        return self.folder / self.name


def make_content(tmp_path, folder, name, files):
    """Writes folder/name/<file> for each (file name, size) with bytes of its
    own, and a v1 torrent of it into tmp_path."""
    for file_name, size in files:
        path = folder / name / file_name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(hashlib.shake_256(f"{name}/{file_name}".encode()).digest(size))
    torrent_path = tmp_path / f"{hashlib.sha1(name.encode()).hexdigest()}.torrent"
    result = subprocess.run([MAKETORRENT, str(torrent_path), str(folder), name],
                            check=True, capture_output=True, text=True)
    return Content(torrent_path, folder, name, result.stdout.strip())


def same_tree(left, right):
    files = sorted(path.relative_to(left) for path in left.rglob("*") if path.is_file())
    return bool(files) and all((right / name).is_file() and (left / name).read_bytes() == (right / name).read_bytes()
                               for name in files)


class Browser:
    """One chromium session on a fresh user data folder, with the console
    collected so that an error of our own pages fails the test."""

    def __init__(self, tmp_path):
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for argument in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage",
                         "--window-size=1400,1000", "--disable-gpu", "--no-first-run",
                         "--disable-background-networking", "--disable-component-update",
                         "--disable-sync", "--disable-default-apps", "--disable-extensions",
                         "--disable-features=Translate,MediaRouter,OptimizationHints",
                         f"--user-data-dir={tmp_path / 'chromium'}"):
            options.add_argument(argument)
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        # Its own home and temporary folder too, so that nothing it keeps
        # (certificate store, singleton sockets) outlives the test; the
        # temporary folder has a short path, as its sockets must.
        home = tmp_path / "chromium-home"
        home.mkdir()
        self.temp_dir = tempfile.mkdtemp(prefix="zdx-chromium-")
        env = {**os.environ, "HOME": str(home), "TMPDIR": self.temp_dir}
        service = Service(CHROMEDRIVER, log_path=str(tmp_path / "chromedriver.log"), env=env)
        try:
            self.driver = webdriver.Chrome(service=service, options=options)
        except BaseException:
            shutil.rmtree(self.temp_dir, ignore_errors=True)
            raise
        self.driver.set_page_load_timeout(TIMEOUT)
        self.driver.set_script_timeout(TIMEOUT)
        self.origin = None
        self.console = []
        self.tolerated = []

    def quit(self):
        try:
            self.driver.quit()
        finally:
            shutil.rmtree(self.temp_dir, ignore_errors=True)

    def collect_console(self):
        try:
            self.console.extend(self.driver.get_log("browser"))
        except Exception:
            # A browser that is gone has nothing more to say.
            pass
        return self.console

    def tolerate(self, pattern):
        """Console errors matching pattern are expected from here on."""
        self.tolerated.append(re.compile(pattern))

    def own_errors(self):
        """SEVERE console entries that come from our pages: script errors,
        refused content (CSP), failed loads of our own resources."""
        return [entry for entry in self.collect_console()
                if entry["level"] == "SEVERE" and self.origin and entry["message"].startswith(self.origin)
                and not any(pattern.search(entry["message"]) for pattern in self.tolerated)]

    # Waits: each polls the page until it holds, within generous time.
    def wait(self, timeout=TIMEOUT):
        return WebDriverWait(self.driver, timeout, poll_frequency=0.1,
                             ignored_exceptions=(StaleElementReferenceException,))

    def until(self, condition, message="", timeout=TIMEOUT):
        return self.wait(timeout).until(condition, message)

    def find(self, selector):
        return self.driver.find_element(By.CSS_SELECTOR, selector)

    def find_all(self, selector):
        return self.driver.find_elements(By.CSS_SELECTOR, selector)

    def visible(self, selector, timeout=TIMEOUT):
        return self.until(EC.visibility_of_element_located((By.CSS_SELECTOR, selector)),
                          f"{selector} never became visible", timeout)

    def click(self, selector, timeout=TIMEOUT):
        """Clicks the element once it is shown, enabled and not covered (a
        closing dialog or a message may lie over it for a moment)."""
        def attempt(_):
            elements = self.find_all(selector)
            if not elements or not elements[0].is_displayed() or not elements[0].is_enabled():
                return False
            try:
                elements[0].click()
            except (ElementClickInterceptedException, ElementNotInteractableException):
                return False
            return True

        self.until(attempt, f"{selector} never took a click", timeout)

    def hidden(self, selector, timeout=TIMEOUT):
        return self.until(EC.invisibility_of_element_located((By.CSS_SELECTOR, selector)),
                          f"{selector} stayed visible", timeout)

    def text_of(self, selector):
        """The textContent of the element, as the page set it."""
        return self.driver.execute_script("return document.querySelector(arguments[0])?.textContent ?? null;",
                                          selector)

    def type_into(self, selector, text):
        field = self.visible(selector)
        field.clear()
        field.send_keys(text)
        return field

    def open(self, instance, path="/"):
        self.origin = instance.base
        self.driver.get(instance.base + path)

    def log_in(self, instance):
        """Logs in through the login page and waits for the main page."""
        self.open(instance)
        self.type_into("#username", instance.username)
        self.type_into("#password", instance.password)
        self.find("#loginform button[type=submit]").click()
        self.main_page()

    def main_page(self):
        self.until(EC.presence_of_element_located((By.CSS_SELECTOR, "#torrent-rows")), "the main page never came")
        self.visible("#btn-logout")

    # The torrent list.
    def row_selector(self, torrent_hash):
        return f'#torrent-rows tr[data-hash="{torrent_hash}"]'

    def row(self, torrent_hash, timeout=TIMEOUT):
        return self.visible(self.row_selector(torrent_hash), timeout)

    def cell_text(self, torrent_hash, column):
        return self.text_of(f'{self.row_selector(torrent_hash)} td[data-col="{column}"]')

    def wait_for_cell(self, torrent_hash, column, accept, timeout=TIMEOUT):
        last = None

        def check(_):
            nonlocal last
            last = self.cell_text(torrent_hash, column)
            return last is not None and accept(last.strip())

        self.until(check, f"the {column} cell never matched", timeout)
        return last.strip()

    def shown_hashes(self):
        """The hashes of the rows a person sees in the list."""
        return {row.get_attribute("data-hash") for row in self.find_all("#torrent-rows tr[data-hash]")
                if row.is_displayed()}

    def wait_for_shown(self, hashes, timeout=TIMEOUT):
        expected = set(hashes)
        last = None

        def check(_):
            nonlocal last
            last = self.shown_hashes()
            return last == expected

        try:
            self.until(check, "", timeout)
        except Exception:
            raise AssertionError(f"the list shows {last}, not {expected}") from None

    def select(self, torrent_hash):
        """Selects only this torrent, with a plain click on its name."""
        self.row(torrent_hash)
        self.click(f'{self.row_selector(torrent_hash)} td[data-col="name"]')
        self.until(lambda _: "selected" in (self.find(self.row_selector(torrent_hash)).get_attribute("class") or ""),
                   "the row never showed as selected")

    def context_action(self, torrent_hash, action):
        """Runs an action of the row's context menu."""
        self.select(torrent_hash)
        cell = self.find(f'{self.row_selector(torrent_hash)} td[data-col="name"]')
        ActionChains(self.driver).context_click(cell).perform()
        self.click(f'#context-menu button[data-action="{action}"]')


@pytest.fixture
def browser(tmp_path, request, launcher):
    # After the programs it talks to: they stop only once it has quit.
    browser = Browser(tmp_path)

    def finish():
        try:
            errors = browser.own_errors()
        finally:
            browser.quit()
        # A failed test already says what went wrong; a passing one must also
        # have left the console free of errors from our pages.
        if errors:
            text = "console errors from the interface:\n" + "\n".join(e["message"] for e in errors)
            report = getattr(request.node, "rep_call", None)
            if report is None or report.passed:
                pytest.fail(text)
            print(text, file=sys.stderr)

    request.addfinalizer(finish)
    return browser


@contextlib.contextmanager
def shared_session(tmp_path_factory, name):
    """For a file whose tests share one set of programs and one browser:
    yields (launcher, browser, folder); at the end fails on console errors
    from our pages and tells of a program that ended on its own."""
    root = tmp_path_factory.mktemp(name)
    launcher = harness.Launcher(root)
    browser = None
    try:
        browser = Browser(root)
        yield launcher, browser, root
        errors = browser.own_errors()
        assert not errors, "console errors from the interface:\n" + "\n".join(e["message"] for e in errors)
    finally:
        if browser is not None:
            browser.quit()
        for process in launcher.processes:
            if process.process.poll() is not None:
                print(f"zendrix {process.pid}: exit code {process.process.poll()}, stderr:\n"
                      f"{process.stderr[-20000:]}", file=sys.stderr)
        launcher.close()


@pytest.hookimpl(tryfirst=True, hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    setattr(item, f"rep_{report.when}", report)
