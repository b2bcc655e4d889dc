#!/usr/bin/python3
"""Measures the page with a fast live stream in headless Chromium: chart redraws per second,
data answers per second as the page counts them, and samples lost.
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
    r0, t0 = redraws(), time.monotonic()
    time.sleep(seconds)
    r1, t1 = redraws(), time.monotonic()
    stats = browser.find_element(By.ID, "live-stats").text
    print("rate %s scans/s x %s channels, %.0f s" % (rate, channels, t1 - t0))
    print("page: %.1f chart redraws/s" % ((r1 - r0) / (t1 - t0)))
    print("page says: %s" % stats)
finally:
    browser.quit()
    panel.close()
