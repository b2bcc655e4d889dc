"""The package's table of exports against the library's own export table and binary."""

import ctypes
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

import travix
from travix import _exports
from conftest import ROOT

LINE = re.compile(r"^TRAVIX_EXPORT\((\w+), (\w+), [^,]+, (\w+), \(([^)]*)\)", re.M)


def table_rows():
    text = (ROOT / "src/api/export_table.inc").read_text()
    rows = []
    for kind, result, name, params in LINE.findall(text):
        types = () if params.strip() == "void" else tuple(
            p.strip().rsplit(" ", 1)[0].replace(" *", "*") for p in params.split(","))
        rows.append((name, kind, result, types))
    return rows


def test_python_table_matches_the_export_table():
    rows = table_rows()
    assert len(rows) > 150
    assert list(_exports.EXPORTS) == rows


def test_every_name_and_twin_resolves_in_the_loaded_library():
    dll = ctypes.CDLL(travix.library_path)
    twins = {"ALL": ("", "_", "VB"), "NO_VB": ("", "_"), "PLAIN": ("",)}
    missing = [prefix + name for name, kind, _, _ in _exports.EXPORTS for prefix in twins[kind]
               if not hasattr(dll, prefix + name)]
    assert missing == []


def run_python(code, env, cwd):
    return subprocess.run([sys.executable, "-c", code], env=env, cwd=cwd, capture_output=True, text=True)


def test_library_lookup_order(tmp_path):
    """TRAVIX_LIBRARY first, then the package's own folder; a missing file is reported."""
    package = tmp_path / "travix"
    shutil.copytree(Path(travix.__file__).parent, package, ignore=shutil.ignore_patterns("__pycache__"))
    beside = package / "libtravix.so"
    beside.symlink_to(Path(travix.library_path))
    env = {k: v for k, v in os.environ.items() if k != "TRAVIX_LIBRARY"}
    env["PYTHONPATH"] = str(tmp_path)
    show = "import travix; print(travix.library_path); print(travix.devices())"

    found = run_python(show, env, tmp_path)
    assert found.returncode == 0, found.stderr
    assert found.stdout.splitlines()[0] == str(beside.resolve())

    env["TRAVIX_LIBRARY"] = str(tmp_path / "nowhere.so")
    missing = run_python(show, env, tmp_path)
    assert missing.returncode != 0 and "TRAVIX_LIBRARY" in missing.stderr and "nowhere.so" in missing.stderr


def test_a_stream_left_running_at_exit_is_ended_cleanly(tmp_path):
    code = ("import travix; s = travix.sim.attach(0x8040, serial=9); s.stream_mode('paced', 100000)\n"
            "d = travix.open(serial=9); st = d.adc.stream(buffer=4096, callback=lambda b: None)\n"
            "import time; time.sleep(0.2); print('leaving')")
    env = dict(os.environ, PYTHONPATH=str(Path(travix.__file__).parents[1]), TRAVIX_LIBRARY=travix.library_path)
    done = run_python(code, env, tmp_path)
    assert done.returncode == 0 and done.stdout.strip() == "leaving", done.stderr
