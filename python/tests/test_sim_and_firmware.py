import ctypes

import pytest

import travix
from travix._library import lib

HEX = ":0300000002AB123E\n:00000001FF\n"


def test_the_request_log_records_what_the_device_received():
    sim = travix.sim.attach(0x8001, path="cyusb", serial=0x51)
    with travix.open(serial=0x51) as dev:
        sim.log_clear()
        dev.dio.write_all(b"\x01\x02\x03\x04")
        dev.vendor_write(0x10, data=b"\x05\x06\x07\x08")
    first, second = sim.log()
    assert (first.kind, first.request_type, first.request, first.length) == ("control", 0x40, 0x10, 4)
    assert first.data == b"\x01\x02\x03\x04" and first.result == 0
    assert first.cy_header is not None and first.cy_header[:2] == b"\x40\x10"
    assert second.data == b"\x05\x06\x07\x08"


def test_injected_faults_surface_as_errors():
    sim = travix.sim.attach(0x8001, serial=0x52)
    with travix.open(serial=0x52) as dev:
        sim.fail_next(1, 121)
        with pytest.raises(travix.Timeout) as info:
            dev.dio.read_all()
        assert info.value.code == 121
        dev.dio.read_all()  # only the next transfer failed
        sim.unplug_after(0)
        with pytest.raises(travix.DeviceGone):
            dev.dio.read_all()


def test_firmware_loading_brings_the_device_back_with_firmware(tmp_path):
    image = tmp_path / "fw.hex"
    image.write_text(HEX)
    loader = travix.sim.attach(0x0040, path="loader")
    assert travix.load_firmware({0x8040: image}) == 1
    loaded = loader.loaded_as()
    assert loaded is not None and loaded.read_memory("loader", 0, 3) == b"\x02\xab\x12"
    assert [d.product_id for d in travix.devices()] == [0x8040]
    with pytest.raises(ValueError):
        travix.load_firmware({0x8040: "a\nb"})


def test_the_stepped_clock_moves_only_when_advanced_and_real_time_comes_back():
    with pytest.raises(travix.Error) as info:
        travix.sim.clock_advance(1)
    assert info.value.code == 1  # real time moves by itself
    with travix.sim.Clock() as clock:
        start = clock.now_ns
        clock.advance(seconds=2.5, ns=7)
        assert clock.now_ns - start == 2_500_000_007
    with pytest.raises(travix.Error):
        travix.sim.clock_advance(1)
    with pytest.raises(ValueError):
        travix.sim.Clock("real")


def test_a_driver_time_out_is_over_at_once_on_the_free_clock():
    sim = travix.sim.attach(0x8001, serial=0x53)
    sim.set_in_wait(60_000)
    data, got = ctypes.create_string_buffer(4), ctypes.c_uint32()
    with travix.open(serial=0x53) as dev, travix.sim.Clock("free") as clock:
        start = clock.now_ns
        code = lib().raw.KBX_GenericBulkIn(dev.index, 0x86, data, 4, ctypes.byref(got))
        assert code == 121  # ERROR_SEM_TIMEOUT
        assert clock.now_ns - start == 60 * 10**9
