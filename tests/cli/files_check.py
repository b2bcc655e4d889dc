"""Checks the recordings the tool writes with readers that share no code with it: HDF5 files
with h5py, sigrok sessions with sigrok-cli and Python's zipfile. Exits 77 (skipped) when the
reader a case needs is not installed.

usage: /usr/bin/python3 files_check.py CASE LAUNCHER TRAVIX WORKDIR (an empty LAUNCHER: none)
cases: hdf5, sigrok, overwrite, newer, fulldisk, several, severalfull
"""
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zipfile

SKIP = 77
RANGE_VOLTS = 10.0  # the simulated 8040's channel 0: 0 to 10 V
PERIOD = 65535  # the simulated stream's running count starts again after 65534
CASE, LAUNCHER, TRAVIX, WORKDIR = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]


def travix(*args, expect=0):
    command = ([LAUNCHER] if LAUNCHER else []) + [TRAVIX] + [str(a) for a in args]
    run = subprocess.run(command, capture_output=True, text=True, timeout=120)
    assert run.returncode == expect, f"{args}: status {run.returncode}, wanted {expect}\n{run.stderr}"
    return run


def fresh(name):
    path = os.path.join(WORKDIR, name)
    for p in (path, path + ".json"):
        if os.path.exists(p):
            os.remove(p)
    return path


def h5py_or_skip():
    try:
        import h5py
        return h5py
    except ImportError:
        print("skipped: python3-h5py is not installed")
        sys.exit(SKIP)


def check_stream_h5(h5py, path, rate):
    """A clocked stream of the simulator's running count: every layout item, and no silent joins."""
    with h5py.File(path, "r") as f:
        assert f.attrs["travix_format_version"] == 1
        device = f["device_0"]
        assert device.attrs["product_id"] == 0x8040 and device.attrs["name"] == "Simulated 8040"
        assert device.attrs["driver_path"] == "WinUSB" and len(device.attrs["serial_number"]) == 16
        assert device.attrs["library_version"].startswith("travix ")
        a = device["acquisition_0"]
        assert a.attrs["end_cause"] == "complete" and a.attrs["sample_rate"] == rate
        assert a.attrs["start_utc"].endswith("Z") and abs(a.attrs["start_utc_ns"] / 1e9 - time.time()) < 120
        counts = a["counts"]
        assert counts.dtype == "uint16" and counts.shape[1] == 1 and counts.shape[0] == a.attrs["samples"] > 0
        values = counts[:, 0].astype(int)
        assert all(values[k] == k % PERIOD for k in range(len(values))), "samples lost or reordered"
        assert list(counts.attrs["channel_names"]) == ["ch0"] and list(counts.attrs["unit"]) == ["V"]
        gain, offset = counts.attrs["volts_gain"][0], counts.attrs["volts_offset"][0]
        assert gain * 65536 == RANGE_VOLTS and offset == 0 and counts.attrs["range_high_volts"][0] == RANGE_VOLTS
        stamps = a["timestamps"][:]
        assert len(stamps) > 0 and stamps["sample"][0] == 0
        assert all(stamps["sample"][1:] > stamps["sample"][:-1]) and stamps["sample"][-1] < counts.shape[0]
        assert all(stamps["monotonic_ns"] >= a.attrs["start_monotonic_ns"])
        assert all(stamps["utc_ns"][1:] >= stamps["utc_ns"][:-1])
        assert len(a["gaps"]) == 0
        assert counts.compression == "gzip" and counts.shuffle
        return counts.shape[0]


def case_hdf5():
    h5py = h5py_or_skip()
    stream = fresh("files_stream.h5")
    travix("adc", "stream", 0, "--rate", 2000, "--seconds", 0.5, "--out", stream, "--simulate", 8040)
    rows = check_stream_h5(h5py, stream, 2000.0)
    info = json.loads(travix("info", stream, "--json").stdout)
    acquisition = info["devices"][0]["acquisitions"][0]
    assert acquisition["samples"] == rows and acquisition["sample_rate"] == 2000 and acquisition["gaps"] == []
    # A bulk acquisition: the same counts as the raw file of the same acquisition, uncompressed on request.
    raw, h5 = fresh("files_acquire.bin"), fresh("files_acquire.h5")
    travix("adc", "acquire", 0, "--bytes", "64k", "--out", raw, "--simulate", 8040)
    travix("adc", "acquire", 0, "--bytes", "64k", "--out", h5, "--no-compress", "--simulate", 8040)
    with open(raw, "rb") as f:
        expected = list(struct.unpack("<32768H", f.read()))
    with h5py.File(h5, "r") as f:
        counts = f["device_0/acquisition_0/counts"]
        assert counts.compression is None and list(counts[:, 0]) == expected
    side = json.load(open(raw + ".json"))
    assert side["gaps"] == []
    # Three channels: 64 KiB buffers end mid-scan, and the scans go on whole across them.
    wide = fresh("files_wide.h5")
    travix("adc", "stream", 0, "--channels", "0-2", "--seconds", 0.3, "--out", wide, "--simulate", 8040)
    with h5py.File(wide, "r") as f:
        counts = f["device_0/acquisition_0/counts"]
        assert counts.shape[1] == 3 and list(counts.attrs["channel_names"]) == ["ch0", "ch1", "ch2"]
        values = counts[:].ravel().astype(int)
        assert len(values) > 32768 and all(values[k] == k % PERIOD for k in range(len(values))), "scans split or shifted"
    print("hdf5 ok")


def csv_values(path):
    run = subprocess.run(["sigrok-cli", "-i", path, "-O", "csv"], capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    rows = [line for line in run.stdout.splitlines() if line and (line[0].isdigit() or line[0] == "-")]
    return [float(line.split(",")[0]) for line in rows]


def recorded_volts(path):
    """The float32 volts in the session's members, chunk by chunk, as TRAVIX stored them."""
    with zipfile.ZipFile(path) as z:
        assert z.testzip() is None and z.read("version") == b"2"
        chunks = sorted((int(n.rsplit("-", 1)[1]), n) for n in z.namelist() if n.startswith("analog-1-1-"))
        data = b"".join(z.read(n) for _, n in chunks)
        return list(struct.unpack(f"<{len(data) // 4}f", data)), z.read("metadata").decode(), json.loads(z.read("travix.json"))


def case_sigrok():
    if not shutil.which("sigrok-cli"):
        print("skipped: sigrok-cli is not installed")
        sys.exit(SKIP)
    clocked, long = fresh("files_clocked.sr"), fresh("files_long.sr")
    travix("adc", "stream", 0, "--rate", 5000, "--seconds", 0.4, "--out", clocked, "--simulate", 8040)
    travix("adc", "stream", 0, "--seconds", 0.6, "--out", long, "--simulate", 8040)  # several chunks
    for path, rate in ((clocked, "samplerate=5 kHz"), (long, None)):
        volts, metadata, notes = recorded_volts(path)
        assert "analog1=ch0" in metadata and (rate is None or rate in metadata)
        assert notes["end_cause"] == "complete" and notes["gaps"] == [] and notes["samples"] == len(volts) > 0
        expected = [struct.unpack("<f", struct.pack("<f", RANGE_VOLTS * (k % PERIOD) / 65536))[0] for k in range(len(volts))]
        assert volts == expected, "stored volts differ from the counts"
        printed = csv_values(path)
        assert len(printed) == len(volts), f"sigrok-cli printed {len(printed)} samples of {len(volts)}"
        assert all(abs(p - v) <= 1e-5 * max(1.0, abs(v)) for p, v in zip(printed, volts))
    # Three channels, a member each per chunk. (sigrok-cli 0.7.2's CSV output garbles sessions of
    # several analog channels, its own included, so zipfile alone reads these.)
    wide = fresh("files_wide.sr")
    travix("adc", "stream", 0, "--channels", "0-2", "--seconds", 0.3, "--out", wide, "--simulate", 8040)
    with zipfile.ZipFile(wide) as z:
        assert "analog3=ch2" in z.read("metadata").decode()
        columns = []
        for c in range(1, 4):
            chunks = sorted((int(n.rsplit("-", 1)[1]), n) for n in z.namelist() if n.startswith(f"analog-1-{c}-"))
            data = b"".join(z.read(n) for _, n in chunks)
            columns.append(struct.unpack(f"<{len(data) // 4}f", data))
    assert len(columns[0]) == len(columns[1]) == len(columns[2]) > 32768 // 3
    for c, column in enumerate(columns):
        assert all(v == struct.unpack("<f", struct.pack("<f", RANGE_VOLTS * ((3 * k + c) % PERIOD) / 65536))[0]
                   for k, v in enumerate(column)), f"channel {c}: scans split or shifted"
    print("sigrok ok")


def case_overwrite():
    for name in ("files_exists.h5", "files_exists.sr"):
        path = fresh(name)
        with open(path, "w") as f:
            f.write("keep me")
        run = travix("adc", "stream", 0, "--seconds", 0.1, "--out", path, "--simulate", 8040, expect=1)
        assert "exists; --force replaces it" in run.stderr and open(path).read() == "keep me", run.stderr
        run = travix("adc", "acquire", 0, "--bytes", 64, "--out", path, "--simulate", 8040, expect=1)
        assert open(path).read() == "keep me"
        travix("adc", "acquire", 0, "--bytes", 64, "--out", path, "--force", "--simulate", 8040)
        assert json.loads(travix("info", path, "--json").stdout)["devices"][0]["acquisitions"][0]["samples"] == 32
    print("overwrite ok")


def case_newer():
    h5py = h5py_or_skip()
    path = fresh("files_newer.h5")
    with h5py.File(path, "w") as f:
        f.attrs["travix_format_version"] = 2
        f.create_group("device_0")
    run = travix("info", path, expect=1)
    assert "layout version 2 is newer than this travix reads (1)" in run.stderr, run.stderr
    print("newer ok")


def in_private_mount():
    """Runs this case again in a mount namespace of its own, where it may mount a small file system."""
    if os.environ.get("TRAVIX_FULLDISK_INNER") != "1":
        if os.geteuid() != 0 or not shutil.which("unshare"):
            print("skipped: needs root and unshare for a private file system")
            sys.exit(SKIP)
        env = dict(os.environ, TRAVIX_FULLDISK_INNER="1")
        run = subprocess.run(["unshare", "-m", sys.executable] + sys.argv, env=env, timeout=300)
        sys.exit(run.returncode)


def small_mount():
    mount = tempfile.mkdtemp(dir=WORKDIR)
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4m", "tmpfs", mount]).returncode != 0:
        print("skipped: cannot mount a small file system here")
        sys.exit(SKIP)
    return mount


def unmount(mount):
    subprocess.run(["umount", mount])
    os.rmdir(mount)


def case_fulldisk():
    """On a small file system of its own (a private mount), each format runs out of room mid-file."""
    h5py = h5py_or_skip()
    in_private_mount()
    for name in ("full.h5", "full.sr"):
        mount = small_mount()
        try:
            path = os.path.join(mount, name)
            run = travix("adc", "stream", 0, "--seconds", 5, "--no-compress", "--out", path, "--simulate", 8040, expect=1)
            assert "No space left on device" in run.stderr, run.stderr
            info = json.loads(travix("info", path, "--json").stdout)["devices"][0]["acquisitions"][0]
            assert "No space left on device" in info["end_cause"] and info["samples"] > 0, info
            assert info["gaps"] and info["gaps"][0]["first_sample"] == info["samples"], info
            if name.endswith(".h5"):
                with h5py.File(path, "r") as f:
                    a = f["device_0/acquisition_0"]
                    values = a["counts"][:, 0].astype(int)
                    assert len(values) == info["samples"] and all(values[k] == k % PERIOD for k in range(len(values)))
            else:
                volts, _, notes = recorded_volts(path)
                assert len(volts) == info["samples"] and len(csv_values(path)) == len(volts)
        finally:
            unmount(mount)
    print("fulldisk ok")


def travix_load():
    """The Python package's reader of this tree (it needs no library to read files)."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "python"))
    import travix
    return travix


def check_device_group(f, slot, channels):
    """A device's group of a file of several: its own identity, every sample, gaps only where lost."""
    device = f[f"device_{slot}"]
    assert device.attrs["slot"] == slot and device.attrs["product_id"] == 0x8040
    a = device["acquisition_0"]
    values = a["counts"][...].ravel().astype(int)
    assert a["counts"].shape[1] == channels and a.attrs["samples"] == a["counts"].shape[0] > 0
    assert all(values[k] == k % PERIOD for k in range(len(values))), f"device {slot}: samples lost or reordered"
    stamps = a["timestamps"][...]
    assert stamps["sample"][0] == 0 and all(stamps["monotonic_ns"][1:] >= stamps["monotonic_ns"][:-1])
    return a


def case_several():
    """Two simulated devices into one file: a complete group each, on the host's one clock."""
    h5py = h5py_or_skip()
    path = fresh("files_several.h5")
    run = travix("adc", "stream", "--device", "0,1", "--channels", "0-1", "--seconds", 0.5, "--out", path,
                 "--simulate", "8040,8040")
    assert "device 0: samples" in run.stderr and "device 1: samples" in run.stderr, run.stderr
    with h5py.File(path, "r") as f:
        assert sorted(f.keys()) == ["device_0", "device_1"]
        first = [check_device_group(f, slot, 2) for slot in (0, 1)]
        arrivals = [a["timestamps"][0]["monotonic_ns"] for a in first]
        spread = f.attrs["first_sample_spread_ns"]
        assert spread == abs(arrivals[0] - arrivals[1]) and spread < 5e9, (spread, arrivals)
        for a in first:  # a cut last scan is the only loss the plain start may show
            assert all(g["first_sample"] == a.attrs["samples"] and g["samples_lost"] == 1 for g in a["gaps"][...])
        assert f["device_0"].attrs["serial_number"] != f["device_1"].attrs["serial_number"]
        for slot in (0, 1):  # the Python reader gives each device's own group
            rec = travix_load().load(path, device=slot)
            assert (rec.counts == f[f"device_{slot}/acquisition_0/counts"][...]).all()
            assert rec.start_monotonic_ns == f[f"device_{slot}/acquisition_0"].attrs["start_monotonic_ns"]
    # A file of several devices is not one recording: a device's own needs its slot.
    travix("adc", "stream", "--device", "0,1", "--seconds", 0.1, "--out", fresh("files_several.sr"), "--simulate", "8040,8040",
           expect=2)
    print("several ok")


def case_severalfull():
    """Two devices fill a small file system: each group keeps what was written and its own gap."""
    h5py = h5py_or_skip()
    in_private_mount()
    travix_module = travix_load()
    mount = small_mount()
    try:
        path = os.path.join(mount, "several.h5")
        run = travix("adc", "stream", "--device", "0,1", "--seconds", 5, "--no-compress", "--out", path,
                     "--simulate", "8040,8040", expect=1)
        assert "No space left on device" in run.stderr, run.stderr
        with h5py.File(path, "r") as f:
            with_gap = 0
            for slot in (0, 1):
                a = check_device_group(f, slot, 1)
                gaps = a["gaps"][...]
                rec = travix_module.load(path, device=slot)
                assert [(g.first_sample, g.samples_lost, g.cause) for g in rec.gaps] == \
                    [(int(g["first_sample"]), int(g["samples_lost"]), g["cause"].decode()) for g in gaps]
                assert (rec.counts == a["counts"][...]).all() and rec.end_cause, rec.end_cause
                # The first device to meet the full disk ends the run; the other may have had every
                # buffer it received written by then, and then has no gap.
                if len(gaps):
                    assert gaps[0]["first_sample"] == a.attrs["samples"], gaps
                    assert gaps[0]["samples_lost"] > 0 and b"not written" in gaps[0]["cause"], gaps
                    assert "No space left on device" in rec.end_cause, rec.end_cause
                    with_gap += 1
            assert with_gap >= 1, "the device that met the full disk records what it could not write"
    finally:
        unmount(mount)
    print("severalfull ok")


{"hdf5": case_hdf5, "sigrok": case_sigrok, "overwrite": case_overwrite, "newer": case_newer,
 "fulldisk": case_fulldisk, "several": case_several, "severalfull": case_severalfull}[CASE]()
