#!/usr/bin/python3
"""The panel against a local process that holds connections open or sends too much: idle and
half-sent headers must not keep the page from answering, and a body past the limit is refused
however it is framed. Every socket is on 127.0.0.1 and every wait is bounded.
Usage: panel_limits.py TRAVIX"""
import contextlib
import json
import socket
import sys
import time
import unittest

from panel_server import Panel

TRAVIX = sys.argv.pop(1) if len(sys.argv) > 1 else "travix"
MOST_BODY = 1 << 20
ANSWER_WITHIN = 5.0  # seconds; an answer takes milliseconds when nothing holds the server


class PanelLimits(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.panel = Panel(TRAVIX, "8140")
        cls.address = (cls.panel.host.split(":")[0], int(cls.panel.host.split(":")[1]))
        status, _ = cls.panel.request("/api/devices/0/dio/config", {"direction": [3]})  # both ports out
        assert status == 200

    @classmethod
    def tearDownClass(cls):
        assert cls.panel.close() == 0

    @contextlib.contextmanager
    def idle_sockets(self, count, sent=b""):
        """`count` connections that send `sent` (maybe nothing) and then wait."""
        sockets = []
        try:
            for _ in range(count):
                s = socket.create_connection(self.address, timeout=5)
                if sent:
                    s.sendall(sent)
                sockets.append(s)
            yield sockets
        finally:
            for s in sockets:
                s.close()

    def timed_request(self, path="/api/devices"):
        start = time.monotonic()
        status, _, _ = self.panel.exchange(path, timeout=ANSWER_WITHIN)
        return status, time.monotonic() - start

    def raw(self, head, body_parts=(), timeout=30):
        """Sends a request as bytes (the body in parts) and gives (status, headers, body) of the answer."""
        with socket.create_connection(self.address, timeout=timeout) as s:
            try:
                s.sendall(head)
                for part in body_parts:
                    s.sendall(part)
            except (BrokenPipeError, ConnectionResetError):
                pass  # the server answered and closed before the whole body went out
            answer = b""
            with contextlib.suppress(ConnectionResetError):
                while b"\r\n\r\n" not in answer or len(answer) < self.answer_size(answer):
                    got = s.recv(65536)
                    if not got:
                        break
                    answer += got
        head, _, body = answer.partition(b"\r\n\r\n")
        lines = head.decode().split("\r\n")
        headers = {k.lower(): v.strip() for k, _, v in (line.partition(":") for line in lines[1:])}
        return int(lines[0].split()[1]), headers, body

    @staticmethod
    def answer_size(answer):
        head, _, _ = answer.partition(b"\r\n\r\n")
        for line in head.split(b"\r\n"):
            if line.lower().startswith(b"content-length:"):
                return len(head) + 4 + int(line.split(b":")[1])
        return len(answer) + 1

    def head(self, method, path, extra=""):
        return ("%s %s HTTP/1.1\r\nHost: %s\r\nX-Travix-Token: %s\r\n%s\r\n" %
                (method, path, self.panel.host, self.panel.token, extra)).encode()

    def assertRefusal(self, answer, status, text):
        got, headers, body = answer
        self.assertEqual(got, status, body)
        error = json.loads(body)
        self.assertIn(text, error["text"])
        self.assertIn("(%d)" % error["code"], error["text"])

    # ---- connections that hold on ----
    def test_half_headers_do_not_starve_the_page(self):
        with self.idle_sockets(200, b"GET /api/devices HTTP/1.1\r\nHost: x\r\n"):
            status, seconds = self.timed_request()
        self.assertEqual(status, 200)
        self.assertLess(seconds, ANSWER_WITHIN)

    def test_more_idle_connections_than_the_door_keeps(self):
        with self.idle_sockets(400), self.idle_sockets(100, b"GET / HTTP/1.1\r\n"):
            status, seconds = self.timed_request()
        self.assertEqual(status, 200)
        self.assertLess(seconds, ANSWER_WITHIN)

    def test_a_header_sent_slowly_is_cut_off(self):
        # A byte every 0.2 s never lets a read time out; the header's own time-out ends it.
        with socket.create_connection(self.address, timeout=1) as s:
            deadline, closed = time.monotonic() + 20, False
            while not closed and time.monotonic() < deadline:
                try:
                    s.sendall(b"X")
                    s.settimeout(0.2)
                    closed = s.recv(1024) == b""
                except socket.timeout:
                    pass
                except (BrokenPipeError, ConnectionResetError):
                    closed = True
            self.assertTrue(closed, "the server still waits for the header after 20 s")

    def test_header_past_the_limit(self):
        answer = self.raw(self.head("GET", "/api/devices", "X-Padding: %s\r\n" % ("a" * 20000)))
        self.assertRefusal(answer, 431, "request header too large")

    # ---- bodies and their framing ----
    def chunked(self, path, body, chunk=65536):
        parts = [b"%x\r\n%s\r\n" % (len(body[i:i + chunk]), body[i:i + chunk]) for i in range(0, len(body), chunk)]
        head = self.head("POST", path, "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n")
        return self.raw(head, parts + [b"0\r\n\r\n"])

    def test_chunked_body_under_the_limit(self):
        body = b'{"port": 0, "value": 165}' + b" " * (MOST_BODY - 100)
        got, _, answer = self.chunked("/api/devices/0/dio/write", body)
        self.assertEqual((got, json.loads(answer)), (200, {"ok": True}))
        self.assertEqual(self.panel.request("/api/sim/0")[1]["dio_out"][0], 165)

    def test_chunked_body_past_the_limit(self):
        for size in [MOST_BODY + 1, 4 * MOST_BODY]:
            with self.subTest(size=size):
                body = b'{"port": 0, "value": 90}' + b" " * (size - 24)
                got, headers, answer = self.chunked("/api/devices/0/dio/write", body)
                self.assertRefusal((got, headers, answer), 413, "request body too large")
                self.assertEqual(headers.get("connection"), "close")
        self.assertNotEqual(self.panel.request("/api/sim/0")[1]["dio_out"][0], 90, "a refused body changes nothing")

    def test_declared_length_past_the_limit_is_refused_unread(self):
        # Only the head goes out: the answer must not wait for 100 MB.
        head = self.head("POST", "/api/devices/0/dio/write", "Content-Type: application/json\r\nContent-Length: 100000000\r\n")
        start = time.monotonic()
        self.assertRefusal(self.raw(head, timeout=ANSWER_WITHIN), 413, "request body too large")
        self.assertLess(time.monotonic() - start, ANSWER_WITHIN)

    def test_post_without_length_has_no_body(self):
        # Neither Content-Length nor chunks: the body is empty, not whatever comes until the end.
        start = time.monotonic()
        got, _, answer = self.raw(self.head("POST", "/api/devices/0/defaults/save"), timeout=ANSWER_WITHIN)
        self.assertEqual((got, json.loads(answer)), (200, {"ok": True}))
        self.assertLess(time.monotonic() - start, ANSWER_WITHIN)

    def test_chunked_post_to_no_route(self):
        got, _, answer = self.chunked("/api/nothing", b"x" * (2 * MOST_BODY))
        self.assertRefusal((got, {}, answer), 404, "no such route")

    def test_other_methods_are_refused(self):
        for method in ["PUT", "DELETE", "PATCH"]:
            with self.subTest(method=method):
                answer = self.raw(self.head(method, "/api/devices/0/dio/write", "Transfer-Encoding: chunked\r\n"),
                                  [b"5\r\nhello\r\n0\r\n\r\n"])
                self.assertRefusal(answer, 405, "method not allowed")

    # ---- each refusal says what it is ----
    def test_uri_too_long(self):
        answer = self.raw(self.head("GET", "/api/devices?x=" + "a" * 9000))
        self.assertRefusal(answer, 414, "URI too long")


if __name__ == "__main__":
    unittest.main(verbosity=2)
