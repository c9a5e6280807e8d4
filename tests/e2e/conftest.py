import pytest

import harness


def pytest_configure(config):
    if not harness.BINARY:
        raise pytest.UsageError("ZENDRIX_BIN must name the zendrix binary")


@pytest.fixture
def launcher(tmp_path):
    launcher = harness.Launcher(tmp_path)
    yield launcher
    launcher.close()
