"""Reads back what `travix dio stream` wrote, with readers that share no code with the tool: h5py,
sigrok-cli and Python's zipfile. The simulated digital stream sends 16-bit words counting up from
0 (wrapping after 0xFFFF) from each start, so word k of a file must be k % 65536. Exits 77
(skipped) when a case's reader is not installed.

usage: /usr/bin/python3 dio_stream_check.py CASE LAUNCHER TRAVIX WORKDIR (an empty LAUNCHER: none)
cases: hdf5, sigrok, text
"""
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import zipfile

SKIP = 77
CASE, LAUNCHER, TRAVIX, WORKDIR = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
# Both driver paths of a digital-stream product; 70,000 words pass the counter's wrap.
DEVICES = ("8008", "800C:winusb")
FRAMES, POINTS = 7, 10000


def travix(*args, expect=0):
    command = ([LAUNCHER] if LAUNCHER else []) + [TRAVIX] + [str(a) for a in args]
    run = subprocess.run(command, capture_output=True, text=True, timeout=120)
    assert run.returncode == expect, f"{args}: status {run.returncode}, wanted {expect}\n{run.stderr}"
    return run


def fresh(name):
    path = os.path.join(WORKDIR, name)
    if os.path.exists(path):
        os.remove(path)
    return path


def stream(path, device, *more, expect=0):
    return travix("dio", "stream", 0, "--rate", 10000, "--out", path, "--simulate", device, *more, expect=expect)


def check_words(words, count):
    assert len(words) == count, f"{len(words)} words, wanted {count}"
    bad = [k for k, w in enumerate(words) if w != k % 65536]
    assert not bad, f"word {bad[0]} is {words[bad[0]]}, wanted {bad[0] % 65536}"


def case_hdf5():
    try:
        import h5py
    except ImportError:
        print("skipped: python3-h5py is not installed")
        sys.exit(SKIP)
    for device in DEVICES:
        path = fresh("dio_stream.h5")
        stream(path, device, "--frames", FRAMES, "--frame-points", POINTS)
        with h5py.File(path, "r") as f:
            a = f["device_0/acquisition_0"]
            counts = a["counts"]
            assert counts.dtype == "uint16" and counts.shape == (FRAMES * POINTS, 1) == (a.attrs["samples"], 1)
            check_words([int(w) for w in counts[:, 0]], FRAMES * POINTS)
            assert list(counts.attrs["channel_names"]) == ["D0-D15"] and list(counts.attrs["unit"]) == ["bits"]
            assert [n.decode() if isinstance(n, bytes) else n for n in counts.attrs["lines"]] == [f"D{k}" for k in range(16)]
            assert abs(a.attrs["sample_rate"] - 10000) < 100, a.attrs["sample_rate"]  # the oscillator's nearest
            assert a.attrs["end_cause"] == "complete" and len(a["gaps"]) == 0
            stamps = a["timestamps"][:]
            assert list(stamps["sample"]) == [k * POINTS for k in range(FRAMES)], "a stamp a frame"
            assert f["device_0"].attrs["product_id"] == int(device[:4], 16)
    # --seconds reads the rate's worth of words, and an existing file needs --force.
    stream(path, "8008", "--seconds", 0.5, expect=1)
    stream(path, "8008", "--seconds", 0.5, "--force")
    with h5py.File(path, "r") as f:
        a = f["device_0/acquisition_0"]
        assert a.attrs["samples"] == round(a.attrs["sample_rate"] * 0.5)
        check_words([int(w) for w in a["counts"][:, 0]], a.attrs["samples"])
    print("hdf5 ok")


def sigrok_words(path):
    """The words as sigrok-cli prints the sixteen logic channels, D0 being bit 0."""
    run = subprocess.run(["sigrok-cli", "-i", path, "-O", "csv"], capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    names = next(line for line in run.stdout.splitlines() if line.startswith("; Channels")).split(":", 1)[1]
    order = [name.strip() for name in names.split(",")]  # the columns' channels, as the comment names them
    columns = [order.index(f"D{k}") for k in range(16)]
    words = []
    for line in run.stdout.splitlines():
        if not line[:1].isdigit():
            continue
        fields = line.split(",")
        words.append(sum(int(fields[c]) << k for k, c in enumerate(columns)))
    return words


def case_sigrok():
    if not shutil.which("sigrok-cli"):
        print("skipped: sigrok-cli is not installed")
        sys.exit(SKIP)
    for device in DEVICES:
        path = fresh("dio_stream.sr")
        stream(path, device, "--frames", FRAMES, "--frame-points", POINTS)
        with zipfile.ZipFile(path) as z:
            metadata = z.read("metadata").decode()
            for key in ("capturefile=logic-1", "total probes=16", "unitsize=2", "probe1=D0", "probe16=D15"):
                assert key + "\n" in metadata, f"{key} missing from\n{metadata}"
            assert re.search(r"samplerate=\d+ Hz", metadata), metadata
            chunks = sorted((int(n.rsplit("-", 1)[1]), n) for n in z.namelist() if n.startswith("logic-1-"))
            data = b"".join(z.read(n) for _, n in chunks)
        check_words(list(struct.unpack(f"<{len(data) // 2}H", data)), FRAMES * POINTS)
        check_words(sigrok_words(path), FRAMES * POINTS)
        info = json.loads(travix("info", path, "--json").stdout)["devices"][0]["acquisitions"][0]
        assert info["samples"] == FRAMES * POINTS and [c["name"] for c in info["channels"]] == [f"D{k}" for k in range(16)]
    print("sigrok ok")


def case_text():
    raw, csv = fresh("dio_stream.bin"), fresh("dio_stream.csv")
    stream(raw, "8008", "--frames", 2, "--frame-points", 40000, "--format", "raw")
    with open(raw, "rb") as f:
        data = f.read()
    check_words(list(struct.unpack(f"<{len(data) // 2}H", data)), 80000)
    stream(csv, "8008:winusb", "--frames", 3, "--frame-points", 100)
    with open(csv) as f:
        rows = f.read().splitlines()
    assert rows[0] == "sample,word" and [r.split(",")[0] for r in rows[1:]] == [str(k) for k in range(300)]
    check_words([int(r.split(",")[1]) for r in rows[1:]], 300)
    print("text ok")


{"hdf5": case_hdf5, "sigrok": case_sigrok, "text": case_text}[CASE]()
