"""travix.load of a large HDF5 recording against h5py reading the same dataset directly.

    /usr/bin/python3 bench/files/load_bench.py [--scans N] [--columns C] [--compress] [--repeat R]

Writes a recording in the tool's layout (random counts, chunks of 256 KiB like the tool's) into a
temporary folder, then times, best of R: h5py reading the counts dataset whole, travix.load (the
counts plus every attribute, the timestamps and the gaps), and .volts() on the loaded counts.
Opt-in: no test runs it.
"""

import argparse
import os
import sys
import tempfile
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "python"))
import h5py  # noqa: E402
import travix  # noqa: E402  (reading files needs no library)


def make_recording(path, scans, columns, compress):
    rng = np.random.default_rng(1)
    chunk_rows = max(1, (256 << 10) // 2 // columns)
    filters = {"compression": "gzip", "compression_opts": 1, "shuffle": True} if compress else {}
    with h5py.File(path, "w") as f:
        f.attrs["travix_format_version"] = 1
        f.attrs["writer"] = "load_bench"
        device = f.create_group("device_0")
        for key, value in {"slot": 0, "product_id": 0x8040, "name": "bench", "serial_number": "0",
                           "driver_path": "none", "library_version": "bench"}.items():
            device.attrs[key] = value
        a = device.create_group("acquisition_0")
        for key, value in {"sample_rate": 1e6, "start_utc": "2026-01-01T00:00:00.000000000Z", "start_utc_ns": 0,
                           "start_monotonic_ns": 0, "samples": scans, "end_cause": "complete"}.items():
            a.attrs[key] = value
        counts = a.create_dataset("counts", shape=(scans, columns), dtype="<u2", chunks=(chunk_rows, columns), **filters)
        step = chunk_rows * 64
        for first in range(0, scans, step):
            rows = min(step, scans - first)
            counts[first:first + rows] = rng.integers(0, 65536, (rows, columns), dtype=np.uint16)
        counts.attrs["channel_names"] = [f"ch{c}" for c in range(columns)]
        counts.attrs["volts_gain"] = np.full(columns, 20.0 / 65536)
        counts.attrs["volts_offset"] = np.full(columns, -10.0)
        stamps = np.zeros(scans // 32768 + 1, travix.recording.TIMESTAMP_DTYPE)
        stamps["sample"] = np.arange(stamps.size) * 32768
        a.create_dataset("timestamps", data=stamps)
        a.create_dataset("gaps", data=np.zeros(0, [("first_sample", "<u8"), ("samples_lost", "<u8"),
                                                   ("cause", h5py.string_dtype())]))


def best(repeat, run):
    times = []
    for _ in range(repeat):
        started = time.perf_counter()
        run()
        times.append(time.perf_counter() - started)
    return min(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--scans", type=int, default=16 << 20)
    parser.add_argument("--columns", type=int, default=4)
    parser.add_argument("--compress", action="store_true")
    parser.add_argument("--repeat", type=int, default=5)
    o = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "large.h5")
        make_recording(path, o.scans, o.columns, o.compress)
        mib = o.scans * o.columns * 2 / 2**20

        def direct():
            with h5py.File(path, "r") as f:
                return f["device_0/acquisition_0/counts"][...]

        expected = direct()
        loaded = travix.load(path)
        assert np.array_equal(loaded.counts, expected)
        t_h5py = best(o.repeat, direct)
        t_load = best(o.repeat, lambda: travix.load(path))
        t_volts = best(o.repeat, loaded.volts)
        print(f"{mib:.0f} MiB of counts ({o.scans} scans x {o.columns}), {'deflate' if o.compress else 'uncompressed'}")
        print(f"h5py counts[...]   {t_h5py * 1e3:8.1f} ms  {mib / t_h5py:7.0f} MiB/s")
        print(f"travix.load        {t_load * 1e3:8.1f} ms  {mib / t_load:7.0f} MiB/s  ratio {t_load / t_h5py:.2f}")
        print(f".volts()           {t_volts * 1e3:8.1f} ms")


if __name__ == "__main__":
    main()
