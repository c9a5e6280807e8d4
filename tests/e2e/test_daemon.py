import os
import re
import signal

import harness
from test_legal_notice import HINT, NOTICE


def started_pids(profile):
    return [int(pid) for pid in re.findall(r"started\. Process ID: (\d+)$", profile.log_text(), re.M)]


def test_daemon_detaches_and_runs_until_terminated(launcher):
    profile = launcher.profile(settings={"LegalNotice/Accepted": None})
    foreground = launcher.run(profile, "--daemon")

    assert foreground.process.returncode == 0, foreground.stderr
    # The notice cannot be confirmed in the background: shown with the hint.
    assert foreground.stdout == NOTICE + HINT

    assert harness.wait_for(lambda: len(started_pids(profile)) == 2)
    first_pid, daemon_pid = started_pids(profile)
    launcher.adopt(daemon_pid)
    assert first_pid == foreground.pid
    assert daemon_pid != foreground.pid
    assert harness.pid_alive(daemon_pid)

    # The detached process is the running instance.
    second = launcher.run(profile, profile_from_env=True)
    assert second.process.returncode == 0
    assert second.stdout == "Another Zendrix instance is already running.\n"

    os.kill(daemon_pid, signal.SIGTERM)
    assert harness.wait_for(lambda: not harness.pid_alive(daemon_pid))
    messages = [line.split(" - ", 1)[1] for line in profile.log_text().splitlines()]
    assert messages[-4:] == ["Zendrix termination initiated", "Saving resume data completed.",
                             "BitTorrent session successfully finished.", "Zendrix is now ready to exit"]
    # The foreground process cleaned up before detaching; the daemon after.
    assert messages.count("Zendrix is now ready to exit") == 2
    assert profile.settings().get("LegalNotice/Accepted") != "true"
