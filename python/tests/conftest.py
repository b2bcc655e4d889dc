"""Runs every test against simulated devices of a fresh library state."""

import os
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
# The package of this tree, unless the installed one is under test.
if not os.environ.get("TRAVIX_TEST_INSTALLED"):
    sys.path.insert(0, str(ROOT / "python"))

if "TRAVIX_LIBRARY" not in os.environ:
    for build in ("build/dev", "build/test", "build/release"):
        candidate = ROOT / build / "libtravix.so"
        if candidate.exists():
            os.environ["TRAVIX_LIBRARY"] = str(candidate)
            break

import travix  # noqa: E402  (after TRAVIX_LIBRARY is set)


@pytest.fixture(autouse=True)
def fresh_simulator():
    travix.sim.reset()
    yield
    travix.sim.reset()


@pytest.fixture
def adc_device():
    sim = travix.sim.attach(0x8040, serial=0xADC0, name="ADC16")
    with travix.open(serial=0xADC0) as dev:
        yield sim, dev
