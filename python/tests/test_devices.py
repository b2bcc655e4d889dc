import pytest

import travix


def test_devices_lists_what_is_plugged_in():
    travix.sim.attach(0x8040, path="cyusb", serial=0x1111, name="ADC16")
    travix.sim.attach(0x8001, path="winusb", serial=0x2222)
    found = travix.devices()
    assert [(d.product_id, d.name, d.serial_number, d.driver_path) for d in found] == [
        (0x8040, "ADC16", 0x1111, "cyusb"), (0x8001, "", 0x2222, "winusb")]
    assert {"adc", "adc_stream", "dio", "counters"} <= found[0].capabilities
    assert "adc" not in found[1].capabilities and found[1].dio_bytes == 4 and found[1].counters == 3
    assert "0x8040" in repr(found[0])
    assert all(d.simulated for d in found)


@pytest.mark.parametrize("path", ["cyusb", "winusb"])
@pytest.mark.parametrize("pid, names, channels", [
    (0x8040, {"dio", "counters", "adc", "adc_stream"}, 16),
    (0x8146, {"dio", "counters", "adc", "adc_stream", "dac"}, 64),
    (0x8059, {"dio", "counters", "adc", "adc_stream"}, 128),
    (0x800D, {"dio", "dio_stream", "spi", "dac", "dac_stream"}, 16),
    (0x8020, {"counters", "gates"}, 16),
    (0x8036, {"dio", "adc_immediate"}, 16),
    (0x8075, {"dio", "dac", "flash"}, 16),
    (0x4001, {"dac", "dac_stream"}, 16),
])
def test_capabilities_and_driver_path_come_from_the_library(path, pid, names, channels):
    travix.sim.attach(pid, path=path)
    (info,) = travix.devices()
    assert info.driver_path == path
    assert info.capabilities == frozenset(names)
    assert info.details.ProductId == pid and info.details.Simulated == 1
    with travix.open(index=info.index) as dev:
        assert dev.adc.channels == channels


def test_open_by_serial_index_first_and_only():
    travix.sim.attach(0x8040, serial=0x10)
    travix.sim.attach(0x8001, serial=0x20)
    with travix.open(serial=0x20) as dev:
        assert dev.product_id == 0x8001
    with travix.open(index=0) as dev:
        assert dev.serial_number == 0x10
    with travix.open(first=True) as dev:
        assert dev.index == 0
    with pytest.raises(travix.Error) as info:
        travix.open()  # two devices: no "only" one
    assert info.value.code == 52
    with pytest.raises(travix.NotFound):
        travix.open(serial=0x99)
    with pytest.raises(travix.BadArgument):
        travix.open(index=40)


def test_open_finds_a_device_plugged_in_after_the_library_looked():
    travix.devices()
    travix.sim.attach(0x8001, serial=0x77)
    with travix.open(serial=0x77) as dev:
        assert dev.info.dio_bytes == 4


def test_leaving_the_with_block_closes_the_device():
    sim = travix.sim.attach(0x8001, serial=0x31)
    with travix.open(serial=0x31) as dev:
        dev.dio.read_all()
        assert sim.open_handles > 0
    assert sim.open_handles == 0


def test_a_device_unplugged_since_the_last_look_is_left_out_of_the_list():
    gone = travix.sim.attach(0x8001, serial=0x41)
    travix.sim.attach(0x8040, serial=0x42)
    assert {d.serial_number for d in travix.devices()} == {0x41, 0x42}  # the library opens both
    gone.detach()
    assert [d.serial_number for d in travix.devices()] == [0x42]
