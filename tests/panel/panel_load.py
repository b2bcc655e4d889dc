#!/usr/bin/python3
"""Measures the panel with a fast live stream: the process's share of one core (simulated device
included: it runs in the same process), the data route's answers per second, samples lost.
Usage: panel_load.py TRAVIX [SECONDS] [RATE] [CHANNELS]   (not a test: prints figures)"""
import os
import sys
import time

from panel_server import Panel

travix = sys.argv[1]
seconds, rate, channels = float(sys.argv[2]) if len(sys.argv) > 2 else 10, float(sys.argv[3]) if len(sys.argv) > 3 else 125000, \
    int(sys.argv[4]) if len(sys.argv) > 4 else 8
panel = Panel(travix, "8140")
tick = os.sysconf("SC_CLK_TCK")


def threads():
    """CPU seconds by thread name."""
    by_name = {}
    for task in os.listdir("/proc/%d/task" % panel.process.pid):
        try:
            text = open("/proc/%d/task/%s/stat" % (panel.process.pid, task)).read()
        except OSError:
            continue
        name, fields = text[text.index("(") + 1:text.rindex(")")], text.rsplit(")", 1)[1].split()
        by_name[name] = by_name.get(name, 0) + (int(fields[11]) + int(fields[12])) / tick
    return by_name


status, started = panel.request("/api/devices/0/adc/live/start", {"rate": rate, "channels": channels})
assert status == 200, started
time.sleep(1)
seq, updates, buckets = 0, 0, 0
cpu0, threads0, t0 = panel.cpu_seconds(), threads(), time.monotonic()
while time.monotonic() - t0 < seconds:
    status, data = panel.request("/api/devices/0/adc/live/data?since=%d" % seq)
    assert status == 200, data
    seq, updates, buckets = data["seq"], updates + 1, buckets + len(data["buckets"])
    time.sleep(0.04)
elapsed, cpu, threads1 = time.monotonic() - t0, panel.cpu_seconds() - cpu0, threads()
print("rate %.0f scans/s x %d channels: %.0f samples/s measured, lost %d, pool %d" %
      (started["rate"], channels, data["samples_per_second"], data["lost"], data["pool"]))
print("panel process: %.1f%% of one core; %.1f data answers/s; %.0f buckets/s" %
      (100 * cpu / elapsed, updates / elapsed, buckets / elapsed))
for name in sorted(threads1):
    print("  thread %-16s %.1f%% of one core" % (name, 100 * (threads1[name] - threads0.get(name, 0)) / elapsed))
panel.request("/api/devices/0/adc/live/stop", {})
panel.close()
