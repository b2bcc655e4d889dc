#!/usr/bin/python3
"""The panel's HTTP API against simulated devices: every route, its refusals and its errors.
Usage: panel_api.py TRAVIX"""
import os
import sys
import time
import unittest

from panel_server import Panel

TRAVIX = sys.argv.pop(1) if len(sys.argv) > 1 else "travix"
# 8140: digital I/O, counters, the ADC block and two DACs; 8001 on CyUSB: digital I/O and counters;
# 4001: eight DACs with the DAC stream.
SIMULATE = "8140,8001:cyusb,4001"

POST_ROUTES = ["/api/devices/{s}/dio/write", "/api/devices/{s}/dio/config", "/api/devices/{s}/counters/mode",
               "/api/devices/{s}/counters/load", "/api/devices/{s}/counters/frequency", "/api/devices/{s}/adc/range",
               "/api/devices/{s}/dac", "/api/devices/{s}/adc/live/start", "/api/devices/{s}/adc/live/stop",
               "/api/devices/{s}/eeprom/write", "/api/devices/{s}/defaults/write", "/api/devices/{s}/defaults/save",
               "/api/devices/{s}/defaults/restore", "/api/devices/{s}/dac/wave/start", "/api/devices/{s}/dac/wave/stop",
               "/api/firmware/load", "/api/sim/{s}/unplug"]
# Routes added with the memory tabs: each refuses a request without the token.
TOKEN_ROUTES = [("/api/devices/{s}/eeprom", None), ("/api/devices/{s}/eeprom/write", {"offset": 0, "hex": "00"}),
                ("/api/devices/{s}/defaults", None), ("/api/devices/{s}/defaults/write", {"hex": "00"}),
                ("/api/devices/{s}/defaults/save", {}), ("/api/devices/{s}/defaults/restore", {}), ("/api/devices/{s}/dac/wave", None),
                ("/api/devices/{s}/dac/wave/start", {"shape": "sine", "hz": 10}), ("/api/devices/{s}/dac/wave/stop", {})]


class PanelApi(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.panel = Panel(TRAVIX, SIMULATE)
        status, body = cls.panel.request("/api/devices")
        cls.slots = {d["pid"]: d["slot"] for d in body["devices"]}
        cls.slot = cls.slots[0x8140]

    @classmethod
    def tearDownClass(cls):
        assert cls.panel.close() == 0

    def call(self, path, body=None, **kw):
        return self.panel.request(path.format(s=self.slot), body, **kw)

    def assertError(self, reply, status, code=None):
        """The one error shape: the status, and {"code": N, "text": "NAME (N)..."}."""
        got_status, body = reply
        self.assertEqual(got_status, status, body)
        self.assertIsInstance(body, dict, body)
        self.assertEqual(set(body), {"code", "text"})
        self.assertIsInstance(body["code"], int)
        self.assertIn("(%d)" % body["code"], body["text"])
        if code is not None:
            self.assertEqual(body["code"], code, body)

    def assertOk(self, reply):
        status, body = reply
        self.assertEqual(status, 200, body)
        return body

    # ---- the guard ----
    def test_refusals(self):
        host, origin = self.panel.host, "http://" + self.panel.host
        cases = [  # (what, request keywords, status)
            ("no token", dict(token=False), 401),
            ("wrong token", dict(token=False, headers={"X-Travix-Token": "0" * 32}), 401),
            ("token cut short", dict(token=False, headers={"X-Travix-Token": self.panel.token[:-1]}), 401),
            ("token with more", dict(token=False, headers={"X-Travix-Token": self.panel.token + "0"}), 401),
            ("foreign Host", dict(headers={"Host": "evil.example:80"}), 403),
            ("Host with another port", dict(headers={"Host": host.split(":")[0] + ":1"}), 403),
            ("localhost is another origin", dict(headers={"Host": "localhost:" + host.split(":")[1]}), 403),
            ("foreign Origin", dict(headers={"Origin": "http://evil.example"}), 403),
            ("Origin of another port", dict(headers={"Origin": origin + "1"}), 403),
        ]
        for what, kw, status in cases:
            for path in ["/", "/api/devices", "/api/devices/{s}/dio"]:
                with self.subTest(what=what, path=path):
                    self.assertError(self.call(path, **kw), status, 5)
        # A refused POST changes nothing.
        before = self.assertOk(self.call("/api/sim/{s}"))["dac_out"]
        self.assertError(self.call("/api/devices/{s}/dac", {"channel": 0, "value": 999}, headers={"Origin": "http://evil.example"}), 403)
        self.assertEqual(self.assertOk(self.call("/api/sim/{s}"))["dac_out"], before)

    def test_token_in_query_and_own_origin_admitted(self):
        status, page = self.call("/?token=" + self.panel.token, token=False)
        self.assertEqual(status, 200)
        self.assertIn("TRAVIX panel", page)
        self.assertOk(self.call("/api/devices", headers={"Origin": "http://" + self.panel.host}))

    def test_answers_are_not_compressed(self):
        # Chromium offers brotli and gzip; on the loopback the answers stay plain.
        offer = {"Accept-Encoding": "gzip, deflate, br"}
        for path, status in [("/", 200), ("/api/devices", 200), ("/api/devices/{s}/counters", 200), ("/api/nothing", 404)]:
            with self.subTest(path=path):
                got, headers, raw = self.panel.exchange(path.format(s=self.slot), headers=offer)
                self.assertEqual(got, status)
                self.assertIsNone(headers.get("Content-Encoding"))
                self.assertEqual(int(headers["Content-Length"]), len(raw))
                self.assertIn(raw[:1], [b"{", b"<"], "plain JSON or HTML")

    def test_routes_need_the_token(self):
        eeprom = self.assertOk(self.call("/api/devices/{s}/eeprom"))["bytes"]
        table = self.assertOk(self.call("/api/devices/{s}/defaults"))["bytes"]
        for route, body in TOKEN_ROUTES:
            with self.subTest(route=route):
                self.assertError(self.call(route, body, token=False), 401, 5)
        self.assertEqual(self.assertOk(self.call("/api/devices/{s}/eeprom"))["bytes"], eeprom, "a refused write changes nothing")
        self.assertEqual(self.assertOk(self.call("/api/devices/{s}/defaults"))["bytes"], table)

    def test_changes_only_by_post(self):
        for route in POST_ROUTES:
            with self.subTest(route=route):
                self.assertError(self.call(route), 405)

    def test_unknown_route_and_slot(self):
        self.assertError(self.call("/api/nothing"), 404)
        self.assertError(self.call("/api/devices/31"), 404)
        self.assertError(self.call("/api/devices/999"), 404)

    def test_bad_bodies(self):
        cases = [("/api/devices/{s}/dio/write", b"not json"), ("/api/devices/{s}/dio/write", [1, 2]),
                 ("/api/devices/{s}/dio/write", {"line": 0, "value": 2}), ("/api/devices/{s}/dio/write", {"port": 0, "value": 256}),
                 ("/api/devices/{s}/dio/write", {"line": -1, "value": 1}), ("/api/devices/{s}/dio/config", {"direction": [256]}),
                 ("/api/devices/{s}/dio/config", {"direction": [1, 1, 1, 1, 1]}), ("/api/devices/{s}/dac", {"channel": 0}),
                 ("/api/devices/{s}/dac", {"channel": 0, "value": 65536}), ("/api/devices/{s}/adc/range", {"channel": 0, "code": 8}),
                 ("/api/devices/{s}/counters/mode", {"block": 0, "counter": 0, "mode": 6}),
                 ("/api/devices/{s}/counters/frequency", {"block": 0, "hz": "fast"}),
                 ("/api/devices/{s}/adc/live/start", {"rate": 0, "channels": 1}),
                 ("/api/devices/{s}/adc/live/start", {"rate": 1000, "channels": 17})]
        for route, body in cases:
            with self.subTest(route=route, body=body):
                if isinstance(body, bytes):
                    reply = self.call(route, method="POST", headers={"Content-Type": "application/json"})
                else:
                    reply = self.call(route, body)
                self.assertError(reply, 400, 87)

    def test_field_errors_name_the_field(self):
        """A field of another type, out of range, or no JSON value at all (NaN, an infinity): 400 naming it."""
        s = "/api/devices/{s}"
        cases = [(s + "/adc/range", {"channel": 0, "code": 1, "differential": "yes"}, "differential"),
                 (s + "/adc/range", {"channel": "0", "code": 1}, "channel"),
                 (s + "/dac", {"channel": 0, "value": 1.5}, "value"),
                 (s + "/dio/write", {"port": 0, "value": None}, "value"),
                 (s + "/counters/frequency", {"block": 0, "hz": "fast"}, "hz"),
                 (s + "/counters/frequency", b'{"block": 0, "hz": NaN}', "hz"),
                 (s + "/counters/frequency", b'{"block": 0, "hz": 1e999}', "hz"),
                 (s + "/adc/live/start", b'{"rate": -Infinity, "channels": 1}', "rate"),
                 (s + "/adc/live/start", {"rate": 1000, "channels": True}, "channels"),
                 (s + "/eeprom/write", {"offset": [], "hex": "00"}, "offset"),
                 ("/api/devices/%d/dac/wave/start" % self.slots[0x4001], {"shape": "sine", "hz": 50, "amplitude": "big"}, "amplitude"),
                 ("/api/devices/%d/dac/wave/start" % self.slots[0x4001], b'{"shape": "sine", "hz": 50, "offset": 1e400}', "offset"),
                 ("/api/devices/%d/dac/wave/start" % self.slots[0x4001], {"shape": "sine", "hz": 50, "channels": 2.5}, "channels")]
        for route, body, field in cases:
            with self.subTest(route=route, body=body):
                headers = {"Content-Type": "application/json"} if isinstance(body, bytes) else None
                reply = self.call(route, body, headers=headers)
                self.assertError(reply, 400, 87)
                self.assertIn('"%s"' % field, reply[1]["text"])
        # A query's number too.
        self.assertOk(self.call("/api/devices/{s}/adc/live/start", {"rate": 1000, "channels": 1}))
        try:
            for since in ["nan", "-1", "1e3", ""]:
                with self.subTest(since=since):
                    reply = self.call("/api/devices/{s}/adc/live/data?since=" + since)
                    self.assertError(reply, 400, 87)
                    self.assertIn('"since"', reply[1]["text"])
        finally:
            self.assertOk(self.call("/api/devices/{s}/adc/live/stop", {}))

    # ---- devices ----
    def test_device_list(self):
        devices = self.assertOk(self.call("/api/devices"))["devices"]
        self.assertEqual(sorted(d["pid"] for d in devices), [0x4001, 0x8001, 0x8140])
        for d in devices:
            self.assertTrue(d["present"])
            self.assertEqual(d["name"], "Simulated %04X" % d["pid"])
            self.assertRegex(d["serial"], "^[0-9A-F]{16}$")

    def test_identity_and_families(self):
        cases = [(0x8140, ["identity", "dio", "counters", "adc", "dac", "defaults"], {"dio_bytes": 2, "immediate_dacs": 2, "adc_block": True}),
                 (0x8001, ["identity", "dio", "counters", "defaults"], {"dio_bytes": 4, "counter_blocks": 3, "adc_block": False}),
                 (0x4001, ["identity", "dac", "defaults"], {"immediate_dacs": 8, "dac_stream": True})]
        for pid, families, capabilities in cases:
            with self.subTest(pid=hex(pid)):
                body = self.assertOk(self.panel.request("/api/devices/%d" % self.slots[pid]))
                self.assertEqual(body["pid"], pid)
                self.assertEqual(body["families"], families)
                for key, value in capabilities.items():
                    self.assertEqual(body["capabilities"][key], value, key)

    # ---- digital I/O ----
    def test_dio_line_reaches_the_device(self):
        self.assertOk(self.call("/api/devices/{s}/dio/config", {"direction": [3]}))  # both ports out
        self.assertEqual(self.assertOk(self.call("/api/devices/{s}/dio"))["direction"], [3])
        for line, value, port0, port1 in [(3, 1, 0x08, 0x00), (9, 1, 0x08, 0x02), (3, 0, 0x00, 0x02)]:
            self.assertOk(self.call("/api/devices/{s}/dio/write", {"line": line, "value": value}))
            self.assertEqual(self.assertOk(self.call("/api/sim/{s}"))["dio_out"], [port0, port1])
            self.assertEqual(self.assertOk(self.call("/api/devices/{s}/dio"))["outputs"], [port0, port1])
        self.assertOk(self.call("/api/devices/{s}/dio/write", {"port": 1, "value": 0xA5}))
        self.assertEqual(self.assertOk(self.call("/api/sim/{s}"))["dio_out"], [0x00, 0xA5])
        self.assertError(self.call("/api/devices/{s}/dio/write", {"line": 16, "value": 1}), 400, 487)

    # ---- counters ----
    def test_counters(self):
        self.assertOk(self.call("/api/devices/{s}/counters/mode", {"block": 0, "counter": 0, "mode": 2}))
        self.assertOk(self.call("/api/devices/{s}/counters/load", {"block": 0, "counter": 0, "value": 5000}))
        self.assertOk(self.call("/api/devices/{s}/counters/mode", {"block": 0, "counter": 1, "mode": 3}))
        counts = self.assertOk(self.call("/api/devices/{s}/counters"))
        self.assertEqual((counts["blocks"], len(counts["counts"]), len(counts["states"])), (1, 3, 3))
        # Counter 0 counts from its load; counter 1 has a mode but waits for a count.
        for counter, mode, waiting in [(0, 2, False), (1, 3, True)]:
            got = counts["states"][counter]
            self.assertEqual((got["mode"], got["waiting"], got["output"] in (0, 1)), (mode, waiting, True), got)
        self.assertTrue(1 <= counts["counts"][0] <= 5000, counts["counts"])
        hz = self.assertOk(self.call("/api/devices/{s}/counters/frequency", {"block": 0, "hz": 1000}))["hz"]
        self.assertAlmostEqual(hz, 1000, delta=10)
        self.assertError(self.call("/api/devices/{s}/counters/load", {"block": 0, "counter": 3, "value": 1}), 400, 487)

    # ---- EEPROM user area and power-on defaults ----
    def test_eeprom_user_area(self):
        self.assertEqual(len(self.assertOk(self.call("/api/devices/{s}/eeprom"))["bytes"]), 256)
        cases = [(16, {"hex": "de ad:BE,ef"}, [0xDE, 0xAD, 0xBE, 0xEF]), (0, {"text": "TRAVIX"}, list(b"TRAVIX")),
                 (252, {"hex": "01020304"}, [1, 2, 3, 4])]
        for offset, data, expected in cases:
            with self.subTest(offset=offset, data=data):
                self.assertEqual(self.assertOk(self.call("/api/devices/{s}/eeprom/write", dict(offset=offset, **data)))["written"],
                                 len(expected))
                got = self.assertOk(self.call("/api/devices/{s}/eeprom"))["bytes"]
                self.assertEqual(got[offset:offset + len(expected)], expected)
        # The library's own checks reach the page with its codes.
        for offset, data, code in [(253, {"text": "hello"}, 24), (256, {"hex": "00"}, 25)]:
            with self.subTest(offset=offset, code=code):
                self.assertError(self.call("/api/devices/{s}/eeprom/write", dict(offset=offset, **data)), 400, code)
        for body in [{"offset": 0, "hex": "0"}, {"offset": 0, "hex": "zz"}, {"offset": 0}, {"hex": "00"}, {"offset": -1, "hex": "00"}]:
            with self.subTest(body=body):
                self.assertError(self.call("/api/devices/{s}/eeprom/write", body), 400, 87)

    def test_power_on_defaults(self):
        table = lambda: self.assertOk(self.call("/api/devices/{s}/defaults"))["bytes"]
        self.assertOk(self.call("/api/devices/{s}/defaults/write", {"hex": "01 02 03"}))
        self.assertEqual(table(), [1, 2, 3])
        self.assertOk(self.call("/api/devices/{s}/defaults/restore", {}))
        self.assertEqual(table(), [], "the factory table")
        # The present state: the simulated device keeps its digital outputs.
        self.assertOk(self.call("/api/devices/{s}/dio/write", {"port": 1, "value": 0x5A}))
        self.assertOk(self.call("/api/devices/{s}/defaults/save", {}))
        self.assertEqual(table()[1], 0x5A)
        self.assertError(self.call("/api/devices/{s}/defaults/write", {"hex": "00" * 1025}), 400, 24)
        self.assertEqual(table()[1], 0x5A, "a refused table changes nothing")

    # ---- analog input and output ----
    def test_adc_ranges_and_scan(self):
        adc = self.assertOk(self.call("/api/devices/{s}/adc"))
        self.assertEqual(len(adc["ranges"]), 16)
        self.assertOk(self.call("/api/devices/{s}/adc/range", {"channel": 2, "code": 3, "differential": False}))
        ranges = self.assertOk(self.call("/api/devices/{s}/adc"))["ranges"]
        self.assertEqual((ranges[2]["code"], ranges[2]["span"]), (3, "-5 to +5 V"))
        scan = self.assertOk(self.call("/api/devices/{s}/adc/scan"))
        self.assertEqual(scan["unit"], "volts")
        self.assertEqual(len(scan["values"]), len(scan["channels"]))
        self.assertError(self.panel.request("/api/devices/%d/adc/scan" % self.slots[0x8001]), 501, 1349)

    def test_dac_reaches_the_device(self):
        self.assertOk(self.call("/api/devices/{s}/dac", {"channel": 1, "value": 0x1234}))
        self.assertEqual(self.assertOk(self.call("/api/sim/{s}"))["dac_out"][1], 0x1234)
        self.assertError(self.call("/api/devices/{s}/dac", {"channel": 2, "value": 1}), 400, 487)

    def test_wave_generator(self):
        slot = self.slots[0x4001]
        wave = "/api/devices/%d/dac/wave" % slot
        self.assertEqual(self.assertOk(self.panel.request(wave)), {"running": False, "error": None})
        for body, status, code in [({"shape": "triangle", "hz": 50}, 400, 87), ({"shape": "sine"}, 400, 87),
                                   ({"shape": "sine", "hz": 50, "channels": 9}, 400, 87),
                                   ({"shape": "sine", "hz": 1, "rate": 100}, 400, 87)]:  # the library's: no divisor for 100 Hz
            with self.subTest(body=body):
                self.assertError(self.panel.request(wave + "/start", body), status, code)
        self.assertError(self.call("/api/devices/{s}/dac/wave/start", {"shape": "sine", "hz": 50}), 501, 1349)
        started = self.assertOk(self.panel.request(wave + "/start", {"shape": "sine", "hz": 50, "amplitude": 1000, "offset": 2048,
                                                                     "channels": 2}))
        self.assertTrue(started["running"])
        self.assertAlmostEqual(started["rate"], 5000, delta=5)
        # The device plays it (its outputs stay 0 until the clock starts): both channels show the
        # same sample, within the offset and amplitude.
        seen, deadline = set(), time.monotonic() + 30
        while len(seen) < 5 and time.monotonic() < deadline:
            out = self.assertOk(self.panel.request("/api/sim/%d" % slot))["dac_out"]
            if any(out):
                self.assertEqual(out[0], out[1])
                self.assertTrue(1048 <= out[0] <= 3048, out)
                seen.add(out[0])
            time.sleep(0.01)
        self.assertGreaterEqual(len(seen), 5, "the outputs move")
        playing = self.assertOk(self.panel.request(wave))
        self.assertEqual((playing["running"], playing["shape"], playing["channels"], playing["error"]), (True, "sine", 2, None))
        self.assertGreater(playing["points"], 0)
        self.assertOk(self.panel.request(wave + "/stop", {}))
        self.assertFalse(self.assertOk(self.panel.request(wave))["running"])
        self.assertError(self.panel.request(wave + "/stop", {}), 409, 38)
        # A device that leaves stops the wave; what stopped it is kept for the page.
        self.assertOk(self.panel.request(wave + "/start", {"shape": "square", "hz": 20}))
        self.assertOk(self.panel.request("/api/sim/%d/unplug" % slot, {}))
        deadline = time.monotonic() + 30
        while self.assertOk(self.panel.request(wave))["running"] and time.monotonic() < deadline:
            time.sleep(0.05)
        stopped = self.assertOk(self.panel.request(wave))
        self.assertFalse(stopped["running"])
        self.assertIsNotNone(stopped["error"])
        self.assertIn("(%d)" % stopped["error"]["code"], stopped["error"]["text"])

    def test_live_stream(self):
        started = self.assertOk(self.call("/api/devices/{s}/adc/live/start", {"rate": 2000, "channels": 2}))
        self.assertEqual([c["channel"] for c in started["columns"]], [0, 1])
        buckets, seq, deadline = [], 0, time.monotonic() + 30
        while len(buckets) < 100 and time.monotonic() < deadline:
            data = self.assertOk(self.call("/api/devices/{s}/adc/live/data?since=%d" % seq))
            self.assertEqual(data["seq"] - seq, len(data["buckets"]), "buckets after `since`, none twice")
            buckets += data["buckets"]
            seq = data["seq"]
            time.sleep(0.05)
        self.assertGreaterEqual(len(buckets), 100)
        self.assertTrue(data["running"])
        self.assertEqual(data["lost"], 0)
        self.assertGreater(data["pool"], 0)
        for column, c in enumerate(data["columns"]):
            lows = [b[2 * column] for b in buckets]
            highs = [b[2 * column + 1] for b in buckets]
            self.assertTrue(all(c["low"] <= lo <= hi <= c["high"] for lo, hi in zip(lows, highs)))
            self.assertGreater(max(highs) - min(lows), 1.0, "the simulated sine swings")
        self.assertOk(self.call("/api/devices/{s}/adc/live/stop", {}))
        self.assertError(self.call("/api/devices/{s}/adc/live/data"), 409, 38)
        self.assertError(self.call("/api/devices/{s}/adc/live/stop", {}), 409, 38)

    def test_live_start_on_device_without_block(self):
        self.assertError(self.panel.request("/api/devices/%d/adc/live/start" % self.slots[0x8001], {"rate": 100, "channels": 1}), 501, 1349)

    # Last (unittest runs in name order): the device leaves.
    def test_zz_unplug(self):
        # Pulled out while the live chart runs: the stream shows it ended and stops cleanly.
        self.assertOk(self.call("/api/devices/{s}/adc/live/start", {"rate": 1000, "channels": 1}))
        self.assertOk(self.call("/api/sim/{s}/unplug", {}))
        deadline = time.monotonic() + 30
        while self.assertOk(self.call("/api/devices/{s}/adc/live/data"))["running"] and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertFalse(self.assertOk(self.call("/api/devices/{s}/adc/live/data"))["running"])
        self.assertError(self.call("/api/devices/{s}/adc/live/stop", {}), 410, 1617)
        self.assertError(self.call("/api/devices/{s}/adc/live/data"), 409, 38)
        devices = {d["slot"]: d for d in self.assertOk(self.call("/api/devices"))["devices"]}
        self.assertFalse(devices[self.slot]["present"])
        self.assertTrue(devices[self.slots[0x8001]]["present"])
        self.assertError(self.call("/api/devices/{s}/dio"), 410)


class FirmwareLoad(unittest.TestCase):
    """Two simulated devices wait for firmware; the page sends an image for one product."""
    IMAGE = open(os.path.join(os.path.dirname(__file__), "..", "auxiliary", "data", "tiny.hex"), "rb").read()

    @classmethod
    def setUpClass(cls):
        cls.panel = Panel(TRAVIX, "40:loader,41:loader")

    @classmethod
    def tearDownClass(cls):
        assert cls.panel.close() == 0

    def waiting(self):
        status, body = self.panel.request("/api/firmware")
        self.assertEqual(status, 200, body)
        return sorted(d["pid"] for d in body["devices"])

    def test_bad_requests_load_nothing(self):
        self.assertEqual(self.panel.request("/api/firmware", token=False)[0], 401)
        self.assertEqual(self.panel.request("/api/firmware/load?pid=40", self.IMAGE, token=False)[0], 401)
        for path, image, code in [("/api/firmware/load", self.IMAGE, 87), ("/api/firmware/load?pid=xyz", self.IMAGE, 87),
                                  ("/api/firmware/load?pid=40", b"not an image", 13), ("/api/firmware/load?pid=40", b":00000001FF\n", 13)]:
            with self.subTest(path=path, image=image):
                status, body = self.panel.request(path, image)
                self.assertEqual((status, body["code"]), (400, code), body)
        self.assertEqual(self.waiting(), [0x40, 0x41], "nothing was loaded")

    def test_load_reports_each_device(self):
        self.assertEqual(self.waiting(), [0x40, 0x41])
        status, body = self.panel.request("/api/firmware/load?pid=8040", self.IMAGE)
        self.assertEqual(status, 200, body)
        self.assertEqual(body["loaded"], 1)
        reports = {d["pid"]: d for d in body["devices"]}
        self.assertEqual((reports[0x40]["loaded"], reports[0x40]["records"], reports[0x40]["bytes"], reports[0x40]["outcome"]),
                         (True, 1, 3, "loaded"))
        self.assertEqual((reports[0x41]["loaded"], reports[0x41]["outcome"]), (False, "skipped: no image for this product"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
