"""An SMTP server on 127.0.0.1 for the mail client's tests, built on Debian's
aiosmtpd. It prints one JSON object per line on standard output: first
{"event": "ready", "port": N}, then one per authentication attempt and one
per message received. It runs until it is killed or its standard input closes.

usage: smtpd.py --mode plain|starttls|tls [--cert PEM --key PEM]
                [--mechanisms PLAIN,LOGIN,CRAM-MD5] [--user U --password P]

plain: clear text, AUTH offered without TLS; starttls: clear text that offers
STARTTLS; tls: TLS from the first byte (and, to see that the client does not
ask twice, STARTTLS listed there too).
"""

import argparse
import asyncio
import base64
import hmac
import json
import ssl
import sys

from aiosmtpd.smtp import MISSING, SMTP, AuthResult, auth_mechanism

# RFC 2195's example, which the CRAM-MD5 handler reproduces before it serves.
RFC2195_CHALLENGE = b"<1896.697170952@postoffice.reston.mci.net>"
RFC2195_USER = b"tim"
RFC2195_PASSWORD = b"tanstaaftanstaaf"
RFC2195_DIGEST = b"b913a602c7eda7a495b4e6e7334d3890"


def emit(**event):
    sys.stdout.write(json.dumps(event) + "\n")
    sys.stdout.flush()


def cram_md5_digest(password, challenge):
    return hmac.new(password, challenge, "md5").hexdigest().encode()


class Handler:
    def __init__(self, user, password, mechanisms):
        self.user = user
        self.password = password
        self.mechanisms = mechanisms

    def authenticate(self, server, session, envelope, mechanism, auth_data):
        ok = auth_data.login == self.user and auth_data.password == self.password
        emit(event="auth", mechanism=mechanism, login=auth_data.login.decode(), success=ok)
        return AuthResult(success=ok, handled=False)

    @auth_mechanism("CRAM-MD5")
    async def auth_CRAM_MD5(self, server, args):
        response = await server.challenge_auth(RFC2195_CHALLENGE)
        if response is MISSING:
            return AuthResult(success=False)
        login, _, digest = response.partition(b" ")
        ok = login == self.user and hmac.compare_digest(digest, cram_md5_digest(self.password, RFC2195_CHALLENGE))
        emit(event="auth", mechanism="CRAM-MD5", login=login.decode(), response=response.decode(), success=ok)
        return AuthResult(success=ok, handled=False)

    async def handle_DATA(self, server, session, envelope):
        emit(event="message", mail_from=envelope.mail_from, rcpt_tos=envelope.rcpt_tos,
             tls=server.transport.get_extra_info("ssl_object") is not None,
             authenticated=bool(session.authenticated),
             content=base64.b64encode(envelope.original_content).decode())
        return "250 Message accepted"


async def serve(args):
    assert cram_md5_digest(RFC2195_PASSWORD, RFC2195_CHALLENGE) == RFC2195_DIGEST

    tls = None
    if args.cert:
        tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        tls.load_cert_chain(args.cert, args.key)

    handler = Handler(args.user.encode(), args.password.encode(), args.mechanisms)
    offered = set(args.mechanisms.split(",")) if args.mechanisms else set()
    excluded = [name for name in ("PLAIN", "LOGIN", "CRAM-MD5") if name not in offered]

    def factory():
        return SMTP(handler, hostname="smtp.test", authenticator=handler.authenticate,
                    auth_require_tls=False, auth_exclude_mechanism=excluded,
                    tls_context=tls if args.mode in ("starttls", "tls") else None)

    loop = asyncio.get_running_loop()
    server = await loop.create_server(factory, host="127.0.0.1", port=0,
                                      ssl=tls if args.mode == "tls" else None)
    emit(event="ready", port=server.sockets[0].getsockname()[1])

    # Ends with the test that started it.
    await loop.run_in_executor(None, sys.stdin.read)
    server.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mode", choices=("plain", "starttls", "tls"), required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--mechanisms", default="")
    parser.add_argument("--user", default="")
    parser.add_argument("--password", default="")
    asyncio.run(serve(parser.parse_args()))


if __name__ == "__main__":
    main()
