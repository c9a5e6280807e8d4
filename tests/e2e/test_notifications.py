"""Notification mails and the programs run for added and finished torrents,
through the real binary: an SMTP server on 127.0.0.1 (Debian's aiosmtpd)
receives the mails, and a recorder script stands in for the user's program,
writing its arguments NUL-separated."""

import base64
import json
import os
import re
import socket
import subprocess
import threading
from pathlib import Path

import pytest
from aiosmtpd.controller import Controller

import harness
import webapi
from test_torrent_lifecycle import instance_settings, make_torrent, start_seed, tracker, wait_for_message  # noqa: F401

MAKETORRENT = os.environ.get("ZENDRIX_MAKETORRENT", "")
SENDER = "zendrix@example.org"
DATE_HEADER = re.compile(r"Date: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                         r"\d{4} \d\d:\d\d:\d\d [+-]\d{4}")

# Everything a shell would act on, and a placeholder that must stay as it is.
ODD_NAME = "a;b $(touch pwned1) `touch pwned2` | touch pwned3 & > pwned4 \" ' %N  end"


class MailServer:
    """Collects the messages it receives and counts the conversations begun."""

    def __init__(self):
        self.lock = threading.Lock()
        self.envelopes = []
        self.greetings = 0
        server = self

        class Handler:
            async def handle_EHLO(self, smtp, session, envelope, hostname, responses):
                with server.lock:
                    server.greetings += 1
                session.host_name = hostname
                return responses

            async def handle_DATA(self, smtp, session, envelope):
                with server.lock:
                    server.envelopes.append(envelope)
                return "250 Message accepted"

        self.controller = Controller(Handler(), hostname="127.0.0.1", port=harness.free_port(),
                                     server_hostname="smtp.test")
        self.controller.start()
        self.address = f"127.0.0.1:{self.controller.port}"

    def received(self):
        with self.lock:
            return list(self.envelopes)

    def close(self):
        self.controller.stop()


@pytest.fixture
def mail_server():
    server = MailServer()
    yield server
    server.close()


def mail_preferences(server, enabled=True, recipient="user@example.org"):
    return {
        "mail_notification_enabled": enabled,
        "mail_notification_sender": SENDER,
        "mail_notification_email": recipient,
        "mail_notification_smtp": server.address,
        "mail_notification_ssl_enabled": False,
        "mail_notification_auth_enabled": False,
    }


def set_preferences(api, values):
    response = api.post("app/setPreferences", json=json.dumps(values))
    assert response.status_code == 200, response.text


def parse_mail(envelope):
    """(header lines, decoded body) of a received message."""
    head, _, body = envelope.original_content.partition(b"\r\n\r\n")
    return head.decode("latin-1").split("\r\n"), base64.b64decode(body)


def assert_headers(headers, subject, recipient):
    assert DATE_HEADER.fullmatch(headers[0]), headers
    assert headers[1:] == [f"From: Zendrix <{SENDER}>", f"Subject: {subject}", f"To: {recipient}",
                           "MIME-Version: 1.0", "Content-Type: text/plain; charset=UTF-8",
                           "Content-Transfer-Encoding: base64"]


def make_recorder(tmp_path):
    """A program in a folder with a space in its name that writes its
    arguments, NUL-separated, to "<program>.out"."""
    folder = tmp_path / "my tools"
    folder.mkdir()
    recorder = folder / "record args"
    recorder.write_text("#!/bin/sh\nprintf '%s\\0' \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0.out\"\n")
    recorder.chmod(0o755)
    return recorder


def recorded_arguments(recorder):
    output = Path(f"{recorder}.out")
    assert harness.wait_for(output.exists), "the program did not run"
    return output.read_bytes().decode().split("\0")[:-1]


def forward(launcher, profile, *args):
    """Hands the torrents to the running instance as a second invocation does."""
    second = launcher.run(profile, *args)
    assert second.process.returncode == 0, second.stderr


def test_test_email_is_sent_only_while_notification_is_on(launcher, mail_server):
    api = webapi.WebAPI(launcher)
    assert api.get("app/sendTestEmail").status_code == 405

    set_preferences(api, mail_preferences(mail_server, enabled=False, recipient="off@example.org"))
    response = api.post("app/sendTestEmail")
    assert (response.status_code, response.text) == (200, "")

    set_preferences(api, mail_preferences(mail_server, enabled=True, recipient="on@example.org"))
    assert api.post("app/sendTestEmail").status_code == 200
    assert harness.wait_for(mail_server.received)

    # The first request, had it sent anything, would have greeted the server first.
    assert mail_server.greetings == 1
    [envelope] = mail_server.received()
    assert (envelope.mail_from, envelope.rcpt_tos) == (SENDER, ["on@example.org"])
    headers, body = parse_mail(envelope)
    assert_headers(headers, "Test email", "on@example.org")
    assert body == b"This is a test email.\r\nThank you for using Zendrix.\r\n"
    assert not any("Email Notification Error" in message for _, message in api.profile.log_messages())
    assert api.process.stop() == 0


def test_finished_torrent_runs_its_program_and_then_mails(launcher, tracker, mail_server, tmp_path):
    torrent_path, _ = make_torrent(tmp_path, tracker, hybrid=False)
    seeder = start_seed(launcher, tmp_path, tracker, torrent_path)

    recorder = make_recorder(tmp_path)
    api = webapi.WebAPI(launcher, settings=instance_settings(harness.free_port()), cwd=tmp_path)
    program = f'"{recorder}" %N %D %Z'
    set_preferences(api, {**mail_preferences(mail_server), "autorun_enabled": True, "autorun_program": program})
    download = tmp_path / "download"
    forward(launcher, api.profile, f"--save-path={download}", str(torrent_path))

    if not harness.wait_for(mail_server.received, 120):
        pytest.fail(f"no mail; tracker swarms: {tracker.peers}, announces by port: {tracker.announces}\n"
                    f"leecher's torrents: {api.get('torrents/info').text}\n"
                    f"--- leecher log ---\n{api.profile.log_text()}\n--- seeder log ---\n{seeder.profile.log_text()}")
    assert recorded_arguments(recorder) == ["content", str(download), "485537"]

    # The program is started before the mail is handed over.
    assert wait_for_message(api.profile, "Torrent: content, sending mail notification")
    log = [message for _, message in api.profile.log_messages()]
    started = log.index(f'Running external program. Torrent: "content". Command: `"{recorder}" content {download} 485537`')
    assert log.index("Torrent: content, sending mail notification") > started

    [envelope] = mail_server.received()
    headers, body = parse_mail(envelope)
    assert_headers(headers, 'Torrent "content" has finished downloading', "user@example.org")
    # The three files make 485537 bytes; the download takes a second or so
    # of active time, which reads "0" or "< 1m".
    expected = ("Torrent name: content\r\n"
                "Torrent size: 474.1\u00a0KiB\r\n"
                f"Save path: {download}\r\n"
                "\r\n"
                "The torrent was downloaded in {duration}.\r\n"
                "\r\n"
                "\r\n"
                "Thank you for using Zendrix.\r\n")
    assert body.decode() in (expected.replace("{duration}", "0"), expected.replace("{duration}", "< 1m"))
    assert api.process.stop() == 0
    assert seeder.stop() == 0


def test_added_torrent_program_gets_every_placeholder_as_one_argument(launcher, tmp_path):
    content = tmp_path / "content"
    content.mkdir()
    (content / ODD_NAME).write_bytes(b"x" * 1000)
    torrent_path = tmp_path / "odd.torrent"
    tracker_url = "http://127.0.0.1:1/announce"
    made = subprocess.run([MAKETORRENT, str(torrent_path), str(content), ODD_NAME, f"--tracker={tracker_url}"],
                          check=True, capture_output=True, text=True)
    v1 = re.search(r"btih:([0-9a-f]{40})", made.stdout).group(1)

    recorder = make_recorder(tmp_path)
    workdir = tmp_path / "work"
    workdir.mkdir()
    api = webapi.WebAPI(launcher, cwd=workdir)
    program = f'"{recorder}" %N %L %G %F %R %D %C %Z %T %I %J %K'
    # Blanks around the program text are trimmed.
    set_preferences(api, {"autorun_on_torrent_added_enabled": True, "autorun_on_torrent_added_program": f"  {program} "})
    save = tmp_path / "save"
    forward(launcher, api.profile, f"--save-path={save}", "--category=films", "--add-stopped=true", str(torrent_path))

    # A single file has no root folder; a v1 torrent has no v2 hash.
    expected = [ODD_NAME, "films", "", str(save / ODD_NAME), "", str(save), "1", "1000", tracker_url, v1, "-", v1]
    assert recorded_arguments(recorder) == expected
    command = f'"{recorder}" ' + " ".join(expected)
    assert wait_for_message(api.profile, f'Running external program. Torrent: "{ODD_NAME}". Command: `{command}`'), \
        api.profile.log_text()
    assert list(workdir.iterdir()) == []
    assert api.process.stop() == 0


def test_magnet_without_metadata_and_a_missing_program(launcher, tmp_path):
    recorder = make_recorder(tmp_path)
    api = webapi.WebAPI(launcher)
    set_preferences(api, {"autorun_on_torrent_added_enabled": True,
                          "autorun_on_torrent_added_program": f'"{recorder}" %C %Z %R %F %I %J %K'})
    forward(launcher, api.profile, "magnet:?xt=urn:btih:" + "ab" * 20 + "&dn=waiting")
    assert recorded_arguments(recorder) == ["-1", "-1", "", "", "ab" * 20, "-", "ab" * 20]

    missing = tmp_path / "no such folder" / "program"
    set_preferences(api, {"autorun_on_torrent_added_program": f'"{missing}" %N'})
    forward(launcher, api.profile, "magnet:?xt=urn:btih:" + "cd" * 20 + "&dn=second")
    assert wait_for_message(api.profile, f'Failed to run external program. Torrent: "second". Command: `"{missing}" second`'), \
        api.profile.log_text()
    assert api.process.stop() == 0


def test_program_stops_cleanly_while_a_mail_is_on_its_way(launcher):
    """A server that never greets keeps the mail client waiting; stopping the
    program then ends the client with it (the sanitized run sees any leak)."""
    with socket.socket() as silent:
        silent.bind(("127.0.0.1", 0))
        silent.listen()
        silent.settimeout(20)
        api = webapi.WebAPI(launcher)
        set_preferences(api, {"mail_notification_enabled": True,
                              "mail_notification_smtp": f"127.0.0.1:{silent.getsockname()[1]}"})
        assert api.post("app/sendTestEmail").status_code == 200
        connection, _ = silent.accept()
        with connection:
            assert api.process.stop() == 0, api.process.stderr
