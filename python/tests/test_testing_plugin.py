"""The pytest plugin travix.testing, run on small test files of its own with pytester."""

import pytest

pytest_plugins = ["pytester"]

USES_BOTH = """
import travix

seen = []

def test_found(travix_sim, travix_device, travix_driver_path):
    assert travix_device.info.driver_path == travix_driver_path == travix_sim.driver_path
    assert travix_device.info.serial_number == travix_sim.serial
    seen.append(travix_sim.serial)

def test_the_earlier_ones_were_unplugged():
    assert len(seen) == 2 and seen[0] != seen[1]
    listed = {d.serial_number for d in travix.devices()}
    assert not listed & set(seen)

def test_a_device_the_test_unplugged_tears_down_cleanly(travix_sim):
    travix_sim.detach()
"""


def run(pytester, source, *args):
    pytester.makepyfile(test_user=source)
    return pytester.runpytest("-p", "travix.testing", "-v", *args)


def test_each_driver_path_gets_its_own_device_unplugged_afterwards(pytester):
    result = run(pytester, USES_BOTH)
    result.assert_outcomes(passed=5)
    result.stdout.fnmatch_lines(["*test_found?cyusb? PASSED*", "*test_found?winusb? PASSED*"])


@pytest.mark.parametrize("marker, option, expected", [
    ("", "", ["cyusb", "winusb"]),
    ("@pytest.mark.travix_paths('winusb')", "", ["winusb"]),
    ("", "--travix-paths=cyusb", ["cyusb"]),
    ("@pytest.mark.travix_paths('winusb')", "--travix-paths=cyusb", []),
])
def test_driver_paths_from_marker_and_option(pytester, marker, option, expected):
    source = f"""
import pytest

@pytest.mark.travix_product(0x8001)
{marker}
def test_it(travix_device, travix_driver_path):
    assert travix_device.product_id == 0x8001
    assert travix_device.info.driver_path == travix_driver_path
"""
    result = run(pytester, source, *([option] if option else []))
    if expected:
        result.assert_outcomes(passed=len(expected))
        result.stdout.fnmatch_lines([f"*test_it?{path}? PASSED*" for path in expected])
    else:
        result.assert_outcomes(skipped=1)


def test_unknown_driver_path_is_a_usage_error(pytester):
    result = run(pytester, """
import pytest

@pytest.mark.travix_paths('usb3')
def test_it(travix_sim):
    pass
""")
    assert result.ret != 0
    result.stdout.fnmatch_lines(["*unknown travix driver path*usb3*"])


def test_a_failure_reports_the_request_log_and_a_pass_does_not(pytester):
    result = run(pytester, """
import pytest

@pytest.mark.travix_paths('cyusb')
def test_fails(travix_device):
    travix_device.eeprom.write(0x10, b"\\x5a\\xa5")
    assert False, "the application got it wrong"

@pytest.mark.travix_paths('cyusb')
def test_passes(travix_device):
    travix_device.eeprom.write(0x10, b"\\x00")
""", "-rA")
    result.assert_outcomes(passed=1, failed=1)
    text = result.stdout.str()
    failure = text[text.index("_ test_fails"):text.index("short test summary")]
    assert "travix request log" in failure
    assert "control type=0x40" in failure and "-> ok, 2 bytes  5a a5" in failure
    assert text.count("travix request log") == 1


def test_format_log_keeps_the_latest_transfers():
    from travix.sim import Transfer
    from travix.testing import format_log
    entries = [Transfer("bulk", 0, 0, 0, 0, 0, 0x86, 0 if i else 31, 512, 1, bytes(40), None) for i in range(5)]
    text = format_log(entries, limit=4).splitlines()
    assert text[0] == "... 1 earlier transfers left out" and len(text) == 5
    assert all("bulk pipe=0x86 -> ok, 512 bytes" in line and line.endswith(" ...") for line in text[1:])
    assert "error 31" in format_log(entries[:1])
    assert format_log([]) == "(no transfers)"
