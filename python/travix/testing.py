"""A pytest plugin to test acquisition code without hardware (registered as `travix.testing`).

Fixtures:
    travix_sim     a simulated product, plugged in on a driver path and found by the library;
                   unplugged after the test. On failure its request log goes into the report.
    travix_device  that product opened with travix.open(); closed after the test.
    travix_driver_path
                   "cyusb" or "winusb": every test that uses travix_sim runs once per path.
    travix_clock   the simulated devices on a virtual clock for the test (a travix.sim.Clock,
                   stepped unless marked "free"); real time again afterwards.

Markers:
    @pytest.mark.travix_product(0x8001, name="DIO32")   the product to simulate (default 0x8040)
    @pytest.mark.travix_paths("winusb")                  the driver paths to run on (default both)
    @pytest.mark.travix_clock("free")                    travix_clock's mode (default "stepped")

    def test_average(travix_sim, travix_device):
        travix_sim.adc_volts(0, 1.25)
        assert average_scan(travix_device, channel=0) == pytest.approx(1.25, abs=1e-3)
"""

from __future__ import annotations

import ctypes as C
import itertools
from typing import Any, Generator, Sequence

import pytest

from . import sim as _sim
from ._library import lib
from .device import Device, devices, open as _open
from .sim import Clock, SimDevice, Transfer

DRIVER_PATHS = ("cyusb", "winusb")
DEFAULT_PRODUCT = 0x8040
# At most this many of the latest transfers go into a failure report.
LOG_LINES = 200
_LOG_SECTION = "travix request log"
_serials = itertools.count(0x7E570001)
_attached_key = pytest.StashKey["SimulatedProduct"]()


class SimulatedProduct(SimDevice):
    """A simulated device plugged in for one test: what it is, and a way to open it."""

    def __init__(self, sim_id: int, product_id: int, driver_path: str, serial: int, name: str) -> None:
        super().__init__(sim_id)
        self.slot: int | None = None  # the library's slot for it, once found
        self.product_id = product_id
        self.driver_path = driver_path
        self.serial = serial
        self.name = name

    def open(self) -> Device:
        return _open(serial=self.serial)

    def __repr__(self) -> str:
        return (f"<travix.testing.SimulatedProduct {self.product_id:#06x} on {self.driver_path}, "
                f"serial {self.serial:#x}>")


def attach_found(product_id: int, driver_path: str, name: str = "") -> SimulatedProduct:
    """Plugs in a simulated product with a serial number of its own and has the library look:
    it must list the product on that driver path, else the product is unplugged again and
    RuntimeError says what the library found instead."""
    serial = next(_serials)
    plain = _sim.attach(product_id, driver_path, serial=serial, name=name or None)
    product = SimulatedProduct(plain.id, product_id, driver_path, serial, name)
    found = [d for d in devices() if d.serial_number == serial]
    if not found or found[0].driver_path != driver_path:
        product.detach()
        raise RuntimeError(f"the library did not find the simulated product {product_id:#06x} "
                           f"on {driver_path} (found: {found})")
    product.slot = found[0].index
    return product


def unplug(product: SimulatedProduct) -> None:
    """Detaches the product (the test may have done so) and frees the library's slot for it, so
    the next test starts with no device gone stale."""
    L = lib()
    code = L.raw.TRAVIX_SimDetach(product.id)
    if code not in (0, 2):  # 2: the test unplugged it already
        L.check(code, "TRAVIX_SimDetach")
    if product.slot is None:
        return
    serial = C.c_uint64()
    if L.raw.GetDeviceSerialNumber(product.slot, C.byref(serial)) == 0 and serial.value != product.serial:
        return  # the slot went to another device meanwhile
    L.raw.TRAVIX_CloseDevice(product.slot)  # 6 when nothing is open there: fine


def format_log(entries: Sequence[Transfer], limit: int = LOG_LINES) -> str:
    """The request log as a report shows it: one line a transfer, the latest `limit` ones."""
    lines = []
    if len(entries) > limit:
        lines.append(f"... {len(entries) - limit} earlier transfers left out")
    for t in entries[-limit:]:
        outcome = "ok" if t.result == 0 else ("failed" if t.result == 0xFFFFFFFF else f"error {t.result}")
        data = t.data[:32].hex(" ") + (" ..." if len(t.data) > 32 else "")
        if t.kind == "control":
            what = (f"control type={t.request_type:#04x} request={t.request:#04x} value={t.value:#06x} "
                    f"index={t.index:#06x} length={t.length}")
        else:
            what = f"bulk pipe={t.pipe:#04x}"
        lines.append(f"{what} -> {outcome}, {t.bytes_transferred} bytes  {data}".rstrip())
    return "\n".join(lines) if lines else "(no transfers)"


def pytest_addoption(parser: pytest.Parser) -> None:
    parser.addoption("--travix-paths", default=None,
                     help="driver paths to run travix_sim tests on, comma-separated (cyusb,winusb)")


def pytest_configure(config: pytest.Config) -> None:
    config.addinivalue_line("markers", "travix_product(product_id, name=''): the product travix_sim simulates")
    config.addinivalue_line("markers", "travix_paths(*paths): the driver paths a travix_sim test runs on")
    config.addinivalue_line("markers", "travix_clock(mode): 'stepped' or 'free', the virtual clock of travix_clock")


def _paths_for(metafunc: pytest.Metafunc) -> list[str]:
    marker = metafunc.definition.get_closest_marker("travix_paths")
    paths = list(marker.args) if marker is not None else list(DRIVER_PATHS)
    option = metafunc.config.getoption("--travix-paths")
    if option:
        wanted = [p.strip() for p in str(option).split(",") if p.strip()]
        paths = [p for p in paths if p in wanted]
    unknown = [p for p in paths if p not in DRIVER_PATHS]
    if unknown:
        raise pytest.UsageError(f"unknown travix driver path(s) {unknown}: use {', '.join(DRIVER_PATHS)}")
    return paths


def pytest_generate_tests(metafunc: pytest.Metafunc) -> None:
    if "travix_driver_path" in metafunc.fixturenames:
        paths = _paths_for(metafunc)
        if not paths:  # every path deselected: one skipped case says why
            metafunc.parametrize("travix_driver_path", [pytest.param(
                "", marks=pytest.mark.skip(reason="no travix driver path selected"))], ids=["none"])
            return
        metafunc.parametrize("travix_driver_path", paths, ids=paths)


@pytest.fixture
def travix_driver_path(request: pytest.FixtureRequest) -> str:
    """The driver path of this run of the test (parametrised by the plugin)."""
    return str(getattr(request, "param", DRIVER_PATHS[0]))


@pytest.fixture
def travix_sim(request: pytest.FixtureRequest, travix_driver_path: str) -> Generator[SimulatedProduct, None, None]:
    """A simulated product on this run's driver path, found by the library; detached afterwards."""
    marker = request.node.get_closest_marker("travix_product")
    product_id = int(marker.args[0]) if marker is not None and marker.args else DEFAULT_PRODUCT
    name = str(marker.kwargs.get("name", "")) if marker is not None else ""
    product = attach_found(product_id, travix_driver_path, name)
    request.node.stash[_attached_key] = product
    try:
        yield product
    finally:
        unplug(product)


@pytest.fixture
def travix_device(travix_sim: SimulatedProduct) -> Generator[Device, None, None]:
    """The simulated product opened; closed after the test."""
    with travix_sim.open() as dev:
        yield dev


@pytest.fixture
def travix_clock(request: pytest.FixtureRequest) -> Generator[Clock, None, None]:
    """The simulated devices on a virtual clock during the test; real time again afterwards."""
    marker = request.node.get_closest_marker("travix_clock")
    mode = str(marker.args[0]) if marker is not None and marker.args else "stepped"
    with Clock(mode) as clock:
        yield clock


@pytest.hookimpl(hookwrapper=True)  # type: ignore[misc]  # pytest types no hookimpl
def pytest_runtest_makereport(item: pytest.Item, call: pytest.CallInfo[None]) -> Generator[None, Any, None]:
    outcome = yield
    report: pytest.TestReport = outcome.get_result()
    product = item.stash.get(_attached_key, None)
    # The call's report is made before teardown: the device and its log are still there.
    if product is None or not report.failed or call.when == "teardown":
        return
    try:
        text = format_log(product.log())
    except Exception as exc:  # noqa: BLE001 - a report must not fail because the log could not be read
        text = f"(the request log could not be read: {exc})"
    report.sections.append((f"{_LOG_SECTION} ({product!r})", text))
