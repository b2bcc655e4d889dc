import pytest

import travix

CASES = [  # code, class, text the library gives
    (1617, travix.DeviceGone, "ERROR_DEVICE_REMOVED (1617): the device is gone"),
    (1167, travix.DeviceGone, "ERROR_DEVICE_NOT_CONNECTED (1167)"),
    (4, travix.Busy, "ERROR_TOO_MANY_OPEN_FILES (4)"),
    (1460, travix.Timeout, "ERROR_TIMEOUT (1460)"),
    (121, travix.Timeout, "ERROR_SEM_TIMEOUT (121)"),
    (87, travix.BadArgument, "ERROR_INVALID_PARAMETER (87): a bad argument"),
    (1349, travix.NotSupported, "ERROR_BAD_TOKEN_TYPE (1349)"),
    (2, travix.NotFound, "ERROR_FILE_NOT_FOUND (2)"),
    (4242, travix.Error, "system error 4242"),
]


@pytest.mark.parametrize("code, cls, text", CASES)
def test_codes_raise_their_class_with_the_library_text(code, cls, text):
    err = travix.lib.error(code, "SomeExport")
    assert type(err) is cls and isinstance(err, travix.Error)
    assert (err.code, err.function) == (code, "SomeExport")
    assert err.text.startswith(text)
    assert str(err).startswith("SomeExport: " + text)


def test_a_failing_call_names_its_export_and_code():
    travix.sim.attach(0x8040, serial=7)
    with travix.open(serial=7) as dev:
        with pytest.raises(travix.BadArgument) as info:
            dev.eeprom.read(200, 100)  # past the 256-byte user area
        assert info.value.code == 24 and info.value.function == "CustomEEPROMRead"
        with pytest.raises(travix.NotSupported):
            dev.flash.read(0, 16)  # this product has no flash


def test_error_text_of_a_long_code_is_whole():
    text = travix.error_text(122)
    assert text.startswith("ERROR_INSUFFICIENT_BUFFER (122): ") and text.endswith("size needed")
