import numpy as np
import pytest

import travix


@pytest.fixture
def dio_device():
    sim = travix.sim.attach(0x8001, serial=0xD10)  # four ports, one tristate bit
    with travix.open(serial=0xD10) as dev:
        yield sim, dev


def test_ports_and_lines_drive_the_outputs(dio_device):
    sim, dev = dio_device
    dev.dio.configure(outputs=0xFF, values=[1, 2, 3, 4])
    assert sim.read_memory("dio_out", 0, 4) == bytes([1, 2, 3, 4])
    dev.dio.ports[2].write(0xA5)
    dev.dio.lines[8].write(True)  # port 1, bit 0: the other ports keep their values
    assert sim.read_memory("dio_out", 0, 4) == bytes([1, 3, 0xA5, 4])
    assert dev.dio.ports[2].read() == 0xA5 and dev.dio.lines[8].read()
    dev.dio.write_all(b"\x10\x20\x30\x40")
    assert list(dev.dio.read_all()) == [0x10, 0x20, 0x30, 0x40]


def test_inputs_come_from_outside(dio_device):
    sim, dev = dio_device
    dev.dio.configure(outputs=0x00)
    sim.write_memory("dio_in", 0, bytes([0x81, 0, 0, 0x7F]))
    data = dev.dio.read_all()
    assert data.dtype == np.uint8 and list(data) == [0x81, 0, 0, 0x7F]
    assert [dev.dio.lines[n].read() for n in (0, 1, 7, 31)] == [True, False, True, False]


def test_out_of_range_ports_and_lines(dio_device):
    _, dev = dio_device
    assert len(dev.dio.ports) == 4 and len(dev.dio.lines) == 32
    with pytest.raises(IndexError):
        dev.dio.ports[4]
    with pytest.raises(travix.BadArgument):
        dev.dio.write_all(b"\x00" * 5)
