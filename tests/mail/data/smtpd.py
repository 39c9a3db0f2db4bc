"""A local SMTP server for the mail tests: TLS from the first byte, AUTH
PLAIN, PIPELINING offered. Each message received is written as JSON (the
envelope, the credentials the authenticator saw and the content parsed by
the email package) into the output folder.

Usage: smtpd.py PORT CERT KEY OUTDIR
With PORT 0 the kernel gives the port. Once it listens, the server prints
"READY <port>"; the end of its input stops it.
With SMTPD_EHLO_DELAY set (seconds), every EHLO is answered that late.
While a file named "refuse-auth" exists in the output folder, every login is
refused.
"""
import asyncio
import base64
import email
import email.policy
import json
import os
import ssl
import sys
import time

import threading

from aiosmtpd.smtp import SMTP, AuthResult

port, cert, key, outdir = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
seen = {"login": None, "password": None}


def authenticator(server, session, envelope, mechanism, auth_data):
    seen["login"] = auth_data.login.decode("utf-8")
    seen["password"] = auth_data.password.decode("utf-8")
    return AuthResult(success=not os.path.exists(os.path.join(outdir, "refuse-auth")))


class Handler:
    count = 0

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        await asyncio.sleep(float(os.environ.get("SMTPD_EHLO_DELAY", "0")))
        session.host_name = hostname
        responses.insert(len(responses) - 1, "250-PIPELINING")
        return responses

    async def handle_DATA(self, server, session, envelope):
        Handler.count += 1
        msg = email.message_from_bytes(envelope.content, policy=email.policy.default)
        parts = []
        for part in msg.walk():
            if part.is_multipart():
                continue
            payload = part.get_payload(decode=True) or b""
            parts.append({
                "type": part.get_content_type(),
                "filename": part.get_filename(),
                "payload": base64.b64encode(payload).decode("ascii"),
            })
        record = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "login": seen["login"],
            "password": seen["password"],
            "subject": str(msg["subject"]),
            "to": str(msg["to"] or ""),
            "cc": str(msg["cc"] or ""),
            "bcc": str(msg["bcc"] or ""),
            "parts": parts,
        }
        path = os.path.join(outdir, "msg%d.json" % Handler.count)
        with open(path + ".tmp", "w") as f:
            json.dump(record, f)
        os.rename(path + ".tmp", path)
        return "250 OK"


context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
context.load_cert_chain(cert, key)
# The server runs on this thread's loop without a start-up time limit (a
# starved core may take long); it says where it listens once it does.
loop = asyncio.new_event_loop()
asyncio.set_event_loop(loop)
handler = Handler()
server = loop.run_until_complete(loop.create_server(
    lambda: SMTP(handler, authenticator=authenticator, auth_require_tls=False),
    host="127.0.0.1", port=port, ssl=context))
print("READY %d" % server.sockets[0].getsockname()[1], flush=True)


def wait_for_end_of_input():
    sys.stdin.read()
    loop.call_soon_threadsafe(loop.stop)


threading.Thread(target=wait_for_end_of_input, daemon=True).start()
try:
    loop.run_forever()
finally:
    server.close()
    loop.run_until_complete(server.wait_closed())
