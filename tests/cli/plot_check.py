"""Plots a data file of a known signal with `travix plot` and checks the traces lie where the
signal puts them: channel 0 a sine of 5 periods between 2.5 V and 7.5 V, channel 1 a constant
7.5 V, on the 0-10 V range at 1000 scans per second.

usage: /usr/bin/python3 plot_check.py [LAUNCHER] TRAVIX WORKDIR (an empty LAUNCHER: none)
"""
import json
import math
import os
import subprocess
import sys
import xml.etree.ElementTree as ET

NS = "{http://www.w3.org/2000/svg}"
RATE, SCANS, PERIODS = 1000.0, 1000, 5
SINE_LOW, SINE_HIGH, CONSTANT = 2.5, 7.5, 7.5


def counts(volts):
    return round(volts / 10.0 * 65536)  # the 0-10 V range


def write_data(path):
    with open(path, "w") as f:
        f.write("scan,ch0,ch1\n")
        for k in range(SCANS):
            mid, half = (SINE_LOW + SINE_HIGH) / 2, (SINE_HIGH - SINE_LOW) / 2
            sine = mid + half * math.sin(2 * math.pi * PERIODS * k / SCANS)
            f.write(f"{k},{counts(sine)},{counts(CONSTANT)}\n")
    column = {"conversion": 0, "range_low_volts": 0, "range_high_volts": 10}
    side = {"data_file": path, "format": "csv", "scans_per_second": RATE,
            "columns": [dict(column, channel=0), dict(column, channel=1)]}
    with open(path + ".json", "w") as f:
        json.dump(side, f)


def tick_scale(root, anchor):
    """The axis's value -> pixel map from its tick labels: (a, b) with pixel = a + b * value."""
    ticks = [(float(t.text), float(t.get("y" if anchor == "end" else "x")))
             for t in root.iter(NS + "text") if t.get("text-anchor") == anchor and t.get("class") is None
             and t.text and _is_number(t.text)]
    assert len(ticks) >= 3, f"too few ticks on the axis: {ticks}"
    (v0, p0), (v1, p1) = ticks[0], ticks[-1]
    slope = (p1 - p0) / (v1 - v0)
    for v, p in ticks:  # evenly spaced: every tick on the same line
        assert abs(p0 + slope * (v - v0) - p) < 0.2, f"ticks not linear: {ticks}"
    return p0 - slope * v0, slope


def _is_number(text):
    try:
        float(text)
        return True
    except ValueError:
        return False


def points(polyline):
    return [tuple(map(float, p.split(","))) for p in polyline.get("points").split()]


def main(travix, workdir):  # travix: the command that starts the tool, as a list
    data, svg = os.path.join(workdir, "known_signal.csv"), os.path.join(workdir, "known_signal.svg")
    write_data(data)
    subprocess.run(travix + ["plot", data, "--out", svg], check=True, timeout=60)
    root = ET.parse(svg).getroot()
    texts = [t.text for t in root.iter(NS + "text")]
    for label in ("time (s)", "input (V)", "ch0", "ch1"):
        assert label in texts, f"{label!r} missing from {texts}"
    traces = root.findall(NS + "polyline")
    assert len(traces) == 2, f"{len(traces)} traces"
    # Tick labels sit 4 px below their grid line on the y axis (centred on the text's baseline).
    ya, yb = tick_scale(root, "end")
    xa, xb = tick_scale(root, "middle")
    volts = lambda py: (py + 4 - ya) / yb
    seconds = lambda px: (px - xa) / xb

    sine, constant = points(traces[0]), points(traces[1])
    frame = next(r for r in root.iter(NS + "rect") if r.get("stroke") == "black")
    top, bottom = float(frame.get("y")), float(frame.get("y")) + float(frame.get("height"))
    for _, y in sine + constant:  # a trace on the frame's edge is hidden by it
        assert top + 2 < y < bottom - 2, f"a trace at y {y} touches the frame {top}..{bottom}"
    for trace in (sine, constant):
        assert abs(seconds(trace[0][0])) < 1e-3, "the trace starts at 0 s"
        assert abs(seconds(trace[-1][0]) - (SCANS - 1) / RATE) < 2e-3, "and ends at the last scan"
    sv = [volts(y) for _, y in sine]
    assert abs(min(sv) - SINE_LOW) < 0.02 and abs(max(sv) - SINE_HIGH) < 0.02, f"sine spans {min(sv)}..{max(sv)}"
    mid = (SINE_LOW + SINE_HIGH) / 2
    sides = [v > mid for v in sv if abs(v - mid) > 0.05]  # points near the middle are on neither side
    crossings = sum(1 for a, b in zip(sides, sides[1:]) if a != b)
    assert crossings == 2 * PERIODS - 1, f"the sine crosses its middle {crossings} times"
    cv = [volts(y) for _, y in constant]
    assert max(cv) - min(cv) < 1e-6, "the constant is flat"
    assert abs(cv[0] - CONSTANT) < 0.02, f"the constant lies at {cv[0]} V"
    print("known signal plot ok")


if __name__ == "__main__":
    main([word for word in sys.argv[1:-1] if word], sys.argv[-1])
