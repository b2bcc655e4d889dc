import pytest

import travix


def test_eeprom_user_area_round_trip():
    sim = travix.sim.attach(0x8001, serial=0xEE)
    with travix.open(serial=0xEE) as dev:
        dev.eeprom.write(10, b"hello travix" * 3)
        assert dev.eeprom.read(10, 36) == b"hello travix" * 3
        assert len(dev.eeprom.read()) == 256
        with pytest.raises(travix.BadArgument):
            dev.eeprom.write(250, b"0123456789")


def test_flash_erase_write_read():
    travix.sim.attach(0x8060, serial=0xF1)
    with travix.open(serial=0xF1) as dev:
        dev.flash.erase(2)
        assert dev.flash.read(0x20000, 8) == b"\xff" * 8
        data = bytes(range(256)) * 20  # more than one 4096-byte piece
        dev.flash.write(0x20000, data)
        assert dev.flash.read(0x20000, len(data)) == data
        with pytest.raises(travix.BadArgument):
            dev.flash.erase(32)


def test_defaults_table_round_trip():
    travix.sim.attach(0x8001, serial=0xDF)
    with travix.open(serial=0xDF) as dev:
        dev.defaults.table = bytes(range(1, 41))
        assert dev.defaults.table[:40] == bytes(range(1, 41))
        dev.defaults.save()
        dev.defaults.restore_factory()
        with pytest.raises(travix.BadArgument):
            dev.defaults.table = bytes(1025)
