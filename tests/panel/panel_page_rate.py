#!/usr/bin/python3
"""Measures the page with a fast live stream in headless Chromium: chart redraws per second and
the time they take, data answers per second as the page counts them, samples lost, and the
panel process's share of one core meanwhile.
Usage: panel_page_rate.py TRAVIX [SECONDS] [RATE] [CHANNELS]   (not a test: prints figures)"""
import sys
import time

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

from panel_chromium import chromium
from panel_server import Panel

travix = sys.argv[1]
seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10
rate = sys.argv[3] if len(sys.argv) > 3 else "125000"
channels = sys.argv[4] if len(sys.argv) > 4 else "8"
panel = Panel(travix, "8140")
browser = chromium()
try:
    browser.get(panel.url)
    wait = WebDriverWait(browser, 30, poll_frequency=0.1)
    wait.until(lambda b: b.find_elements(By.CSS_SELECTOR, "#devices li[data-slot]"))[0].click()
    wait.until(lambda b: b.find_element(By.ID, "tabbutton-adc")).click()
    for field, value in [("live-rate", rate), ("live-channels", channels)]:
        box = browser.find_element(By.ID, field)
        box.clear()
        box.send_keys(value)
    browser.find_element(By.ID, "live-start").click()
    chart = browser.find_element(By.ID, "chart")
    redraws = lambda: int(chart.get_attribute("data-redraws") or 0)
    wait.until(lambda b: redraws() > 0)
    time.sleep(1)  # past the start
    drawn = lambda: float(chart.get_attribute("data-draw-ms") or 0)
    r0, d0, c0, t0 = redraws(), drawn(), panel.cpu_seconds(), time.monotonic()
    time.sleep(seconds)
    r1, d1, c1, t1 = redraws(), drawn(), panel.cpu_seconds(), time.monotonic()
    stats = browser.find_element(By.ID, "live-stats").text
    print("rate %s scans/s x %s channels, %.0f s" % (rate, channels, t1 - t0))
    print("page: %.1f chart redraws/s, %.2f ms a redraw" % ((r1 - r0) / (t1 - t0), (d1 - d0) / max(1, r1 - r0)))
    print("panel process: %.1f%% of one core" % (100 * (c1 - c0) / (t1 - t0)))
    print("page says: %s" % stats)
finally:
    browser.quit()
    panel.close()
