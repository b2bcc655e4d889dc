"""travix.record and travix.sim.replay: a session recorded against a simulated device replays
with the same results; a request the recording lacks fails and the status names it."""

import pytest

import travix


def test_a_recorded_session_replays_with_the_same_results(tmp_path):
    capture = tmp_path / "session.pcap"
    travix.sim.attach(0x8001, path="winusb", serial=0x61)
    with travix.record(capture):
        with travix.open(serial=0x61) as dev:
            dev.dio.write_all(b"\x11\x22\x33\x44")
            recorded = dev.dio.read_all()
    travix.sim.reset()

    replayed_device = travix.sim.replay(capture, fast=True)
    with travix.open(serial=0x61) as dev:
        dev.dio.write_all(b"\x11\x22\x33\x44")
        assert bytes(dev.dio.read_all()) == bytes(recorded)
    status = replayed_device.replay_status()
    assert status.state != "diverged" and status.matched > 0 and status.text == ""


def test_a_request_the_recording_lacks_ends_the_replay(tmp_path):
    capture = tmp_path / "session.pcap"
    travix.sim.attach(0x8001, path="cyusb", serial=0x62)
    with travix.record(capture):
        with travix.open(serial=0x62) as dev:
            dev.dio.write_all(b"\x01\x02\x03\x04")
    travix.sim.reset()

    replayed_device = travix.sim.replay(capture, fast=True)
    with travix.open(serial=0x62) as dev:
        with pytest.raises(travix.Timeout):
            dev.dio.write_all(b"\x09\x09\x09\x09")
    status = replayed_device.replay_status()
    assert status.state == "diverged" and status.expected_record > 0
    assert "expected control 40" in status.text and "got control 40" in status.text


def test_a_file_that_is_no_recording_is_refused(tmp_path):
    bad = tmp_path / "bad.pcap"
    bad.write_bytes(b"")
    with pytest.raises(travix.Error) as info:
        travix.sim.replay(bad)
    assert info.value.code == 38
