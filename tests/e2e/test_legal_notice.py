import os
import pty
import select
import time

import harness

NOTICE = ("\n*** Legal Notice ***\n"
          "Zendrix is a file sharing program. When you run a torrent, its data will be made available to "
          "others by means of upload. Any content you share is your sole responsibility.\n\n")
HINT = ("If you have read the legal notice, you can use command line option `--confirm-legal-notice` "
        "to suppress this message.\n\n")
INTERACTIVE_END = "No further notices will be issued.\n\nPress 'Enter' key to continue..."

NOT_ACCEPTED = {"LegalNotice/Accepted": None}


def test_non_terminal_prints_notice_with_hint_and_records_nothing(launcher):
    profile = launcher.profile(settings=NOT_ACCEPTED)
    for _ in range(2):  # shown again on the next start
        process = launcher.start(profile)
        process.wait_until_running()
        # Read once the output is closed: the line end may come in a read of its own.
        assert process.stop() == 0
        assert process.stdout.startswith(NOTICE + HINT + harness.WAIT_MESSAGE + "\n")
        assert profile.settings().get("LegalNotice/Accepted") != "true"


def test_confirm_option_records_acceptance_silently(launcher):
    profile = launcher.profile(settings=NOT_ACCEPTED)
    process = launcher.start(profile, "--confirm-legal-notice")
    process.wait_until_running()
    assert "Legal Notice" not in process.stdout
    assert process.stop() == 0
    assert profile.settings()["LegalNotice/Accepted"] == "true"

    process = launcher.start(profile)
    process.wait_until_running()
    assert "Legal Notice" not in process.stdout
    assert process.stop() == 0


def read_terminal(fd, text, timeout=harness.HANG):
    """What the terminal shows until `text` appears (line ends as "\\n")."""
    seen = ""
    deadline = time.monotonic() + timeout
    while text not in seen and time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.1)
        if ready:
            try:
                seen += os.read(fd, 4096).decode(errors="replace").replace("\r\n", "\n")
            except OSError:
                break
    return seen


def test_terminal_waits_for_enter_and_records_acceptance(launcher):
    profile = launcher.profile(settings=NOT_ACCEPTED)
    controller, terminal = pty.openpty()
    try:
        process = launcher.start(profile, stdin=terminal, stdout=terminal)
        shown = read_terminal(controller, INTERACTIVE_END)
        assert shown == NOTICE + INTERACTIVE_END
        os.write(controller, b"\n")
        assert harness.WAIT_MESSAGE in read_terminal(controller, harness.WAIT_MESSAGE)
        assert process.stop() == 0
    finally:
        os.close(controller)
        os.close(terminal)
    assert profile.settings()["LegalNotice/Accepted"] == "true"
