"""travix.load: the tool's recordings of simulated devices, read back in every format."""

import json
import os
import subprocess
import sys
import zipfile
from pathlib import Path

import numpy as np
import pytest

import travix

RUNNING = 65535  # the simulated device's samples carry their number modulo this
TOOL = Path(os.environ.get("TRAVIX_LIBRARY", "")).parent / "travix"

needs_tool = pytest.mark.skipif(not TOOL.is_file(), reason="the travix tool is not beside the library")


def record(path, *args):
    """The tool streams the simulated 8040 into `path`; a hung tool fails the test, bounded."""
    command = [str(TOOL), "adc", "stream", "0", "--out", str(path), "--simulate", "8040", *map(str, args)]
    run = subprocess.run(command, capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    return travix.load(path)


def h5py_or_skip():
    return pytest.importorskip("h5py", reason="python3-h5py is not installed")


@needs_tool
@pytest.mark.parametrize("name, extra", [
    ("run.h5", []), ("run.sr", []), ("run.csv", []), ("run.bin", ["--format", "raw"]),
])
def test_every_format_gives_the_simulators_running_numbers_in_counts_and_volts(tmp_path, name, extra):
    if name.endswith(".h5"):
        h5py_or_skip()
    rec = record(tmp_path / name, "--channels", "0-2", "--seconds", 0.3, *extra)
    assert rec.counts.dtype == np.uint16 and rec.counts.shape[1] == 3
    assert rec.channel_names == ["ch0", "ch1", "ch2"]
    flat = rec.counts.ravel().astype(np.int64)
    assert flat.size > 3 * 1000
    assert np.array_equal(flat, np.arange(flat.size) % RUNNING), "scans lost, split or shifted"
    # Channel 0 of the simulated 8040 spans 0 to 10 V: volts = 10 * counts / 65536, exactly.
    volts = rec.volts()
    assert volts.dtype == np.float64
    assert np.array_equal(volts[:, 0], 10.0 * rec.counts[:, 0] / 65536)
    assert np.array_equal(volts, rec.volts_offset + rec.volts_gain * rec.counts)
    assert rec.end_cause == "complete"
    # The plain start stops at any sample, so the last scan may be cut short: that, and only that, is a gap.
    assert all(gap == travix.Gap(rec.samples, 1, gap.cause) and "incomplete" in gap.cause for gap in rec.gaps)
    assert rec.start_utc.startswith("20") and rec.start_utc.endswith("Z")


@needs_tool
@pytest.mark.parametrize("name", ["words.sr", "words.h5", "words.csv"])
def test_a_digital_stream_loads_as_one_column_of_words(tmp_path, name):
    if name.endswith(".h5"):
        h5py_or_skip()
    path = tmp_path / name
    # 3 frames of 25,000 words pass the 16-bit counter's wrap; the simulated stream counts from 0.
    command = [str(TOOL), "dio", "stream", "0", "--rate", "1000000", "--frames", "3", "--frame-points", "25000",
               "--out", str(path), "--simulate", "8008"]
    run = subprocess.run(command, capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    if name.endswith(".csv"):  # no side file: CSV words load with numpy alone
        words = np.loadtxt(path, delimiter=",", skiprows=1, dtype=np.int64)[:, 1]
        assert np.array_equal(words, np.arange(75000) % 65536)
        return
    rec = travix.load(path)
    assert rec.counts.shape == (75000, 1) and rec.counts.dtype == np.uint16
    assert rec.channel_names == ["D0-D15"]
    assert np.array_equal(rec.counts[:, 0].astype(np.int64), np.arange(75000) % 65536)
    assert np.array_equal(rec.volts(), rec.counts.astype(np.float64)), "words are not volts: gain 1, offset 0"
    assert rec.sample_rate > 0 and rec.end_cause == "complete" and rec.gaps == []


@needs_tool
def test_hdf5_values_are_what_h5py_reads_directly(tmp_path):
    h5py = h5py_or_skip()
    path = tmp_path / "clocked.h5"
    rec = record(path, "--channels", "0-1", "--rate", 2000, "--seconds", 0.5)
    with h5py.File(path, "r") as f:
        a = f["device_0/acquisition_0"]
        counts = a["counts"]
        assert np.array_equal(rec.counts, counts[...])
        assert np.array_equal(rec.volts(), counts.attrs["volts_offset"] + counts.attrs["volts_gain"] * counts[...].astype(float))
        assert np.array_equal(rec.timestamps, a["timestamps"][...])
        assert rec.sample_rate == a.attrs["sample_rate"] == 2000.0
        assert rec.start_utc_ns == a.attrs["start_utc_ns"] and rec.start_monotonic_ns == a.attrs["start_monotonic_ns"]
        assert rec.device["product_id"] == 0x8040 and rec.device["name"] == "Simulated 8040"
        assert rec.attrs["travix_format_version"] == 1
    assert rec.timestamps["sample"][0] == 0 and np.all(np.diff(rec.timestamps["sample"].astype(np.int64)) > 0)
    assert np.all(rec.timestamps["monotonic_ns"] >= rec.start_monotonic_ns)


@needs_tool
def test_a_file_of_several_devices_needs_the_slot_named(tmp_path):
    h5py = h5py_or_skip()
    path = tmp_path / "two.h5"
    first = record(path, "--seconds", 0.2)
    with h5py.File(path, "r+") as f:
        f.copy("device_0", "device_3")
        f["device_3/acquisition_0/counts"][0, 0] = 7
    with pytest.raises(travix.RecordingError, match=r"several devices \(device_0, device_3\)"):
        travix.load(path)
    assert np.array_equal(travix.load(path, device=0).counts, first.counts)
    assert travix.load(path, device=3).counts[0, 0] == 7
    with pytest.raises(travix.RecordingError, match="no device 5"):
        travix.load(path, device=5)


def newer_hdf5(path):
    h5py = h5py_or_skip()
    with h5py.File(path, "w") as f:
        f.attrs["travix_format_version"] = 2
        f.create_group("device_0")


def newer_sigrok(path):
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("version", "2")
        z.writestr("travix.json", json.dumps({"travix_format_version": 2, "channels": []}))


def newer_side_file(path):
    path.write_text("scan,ch0\n0,1\n")
    Path(str(path) + ".json").write_text(json.dumps({"travix_format_version": 2, "columns": []}))


@pytest.mark.parametrize("name, make", [("new.h5", newer_hdf5), ("new.sr", newer_sigrok), ("new.csv", newer_side_file)])
def test_a_newer_layout_is_refused_not_misread(tmp_path, name, make):
    make(tmp_path / name)
    with pytest.raises(travix.RecordingError, match="layout version 2 is newer than this reader knows"):
        travix.load(tmp_path / name)


def test_a_missing_h5py_is_named_with_its_package(tmp_path, monkeypatch):
    monkeypatch.setitem(sys.modules, "h5py", None)  # import h5py now fails as if not installed
    with pytest.raises(ImportError, match="python3-h5py"):
        travix.load(tmp_path / "any.h5")


def test_a_data_file_without_its_side_file_is_refused(tmp_path):
    (tmp_path / "plain.csv").write_text("a,b\n1,2\n")
    with pytest.raises(travix.RecordingError, match="no side file"):
        travix.load(tmp_path / "plain.csv")


@needs_tool
def test_a_csv_scan_cut_short_is_left_out_and_its_gap_kept(tmp_path):
    data = tmp_path / "cut.csv"
    rec = record(data, "--channels", "0-1", "--seconds", 0.2)
    whole = rec.samples
    side = json.loads(Path(str(data) + ".json").read_text())
    # The stream ended mid-scan: a line of one value (its scan number, then one count), no newline.
    text = data.read_text()
    data.write_text(text[: text.rindex("\n") + 1] + f"{whole},5")
    side["gaps"] = [{"first_sample": whole, "samples_lost": 1, "cause": "the last scan was incomplete (1 samples)"}]
    Path(str(tmp_path / "cut.csv") + ".json").write_text(json.dumps(side))
    again = travix.load(str(tmp_path / "cut.csv") + ".json")
    assert again.samples == whole and np.array_equal(again.counts, rec.counts)
    assert again.gaps == [travix.Gap(whole, 1, "the last scan was incomplete (1 samples)")]
