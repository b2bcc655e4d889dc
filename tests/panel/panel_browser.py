#!/usr/bin/python3
"""The panel in a real browser (headless Chromium driven by Selenium) against a simulated 8140:
toggle a digital line, set a DAC channel, run the live chart on the simulated sine, unplug the
device; a screenshot of every tab goes to OUTDIR.
Usage: panel_browser.py TRAVIX OUTDIR"""
import os
import sys
import time
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

from panel_server import Panel

TRAVIX, OUTDIR = (sys.argv.pop(1), sys.argv.pop(1)) if len(sys.argv) > 2 else ("travix", ".")
WAIT = 30  # seconds: generous, the machine may be busy


def chromium():
    options = webdriver.ChromeOptions()
    for argument in ["--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--window-size=1400,1000"]:
        options.add_argument(argument)
    options.binary_location = "/usr/bin/chromium"
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


class PanelInBrowser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.makedirs(OUTDIR, exist_ok=True)
        cls.panel = Panel(TRAVIX, "8140")
        cls.browser = chromium()
        cls.browser.get(cls.panel.url)
        cls.slot = cls.panel.request("/api/devices")[1]["devices"][0]["slot"]

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        cls.panel.close()

    def until(self, condition, what):
        return WebDriverWait(self.browser, WAIT, poll_frequency=0.1).until(lambda _: condition(), what)

    def by_id(self, element_id):
        return self.until(lambda: self.browser.find_element(By.ID, element_id), "element #" + element_id)

    def sim(self):
        return self.panel.request("/api/sim/%d" % self.slot)[1]

    def tab(self, family, screenshot):
        self.by_id("tabbutton-" + family).click()
        self.until(lambda: self.by_id("tab-" + family).is_displayed(), "tab " + family)
        self.addCleanup(lambda: self.browser.save_screenshot(os.path.join(OUTDIR, "panel-%s.png" % screenshot)))
        self.addCleanup(lambda: self.browser.execute_script("window.scrollTo(0, 0)"))

    def test_1_device_list_and_identity(self):
        item = self.until(lambda: self.browser.find_element(By.CSS_SELECTOR, "#devices li[data-slot='%d']" % self.slot), "device")
        self.assertIn("0x8140", item.text)
        item.click()
        self.tab("identity", "1-identity")
        self.until(lambda: "Simulated 8140" in self.by_id("tab-identity").text, "identity table")
        tabs = [b.text for b in self.browser.find_elements(By.CSS_SELECTOR, "#tabs button")]
        self.assertEqual(tabs, ["Identity", "Digital I/O", "Counters", "Analog input", "Analog output"])

    def test_2_digital_line_drives_the_device(self):
        self.tab("dio", "2-digital-io")
        self.by_id("dir-0").click()  # port 0 to output
        self.until(lambda: self.panel.request("/api/devices/%d/dio" % self.slot)[1]["direction"][0] & 1, "port 0 output")
        self.by_id("line-3").click()
        self.until(lambda: self.sim()["dio_out"][0] & 0x08, "line 3 high on the device")
        self.until(lambda: "on" in self.by_id("led-3").get_attribute("class"), "line 3's lamp lit")
        self.by_id("line-3").click()
        self.until(lambda: not self.sim()["dio_out"][0] & 0x08, "line 3 low again")

    def test_3_counters(self):
        self.tab("counters", "3-counters")
        self.browser.find_element(By.XPATH, "//button[text()='Start output']").click()
        self.until(lambda: "achieved" in self.by_id("freq-achieved-0").text, "the achieved frequency")

    def test_4_analog_output_and_errors(self):
        self.tab("dac", "4-analog-output")
        value = self.by_id("dac-value-1")
        value.clear()
        value.send_keys("30000")
        self.by_id("dac-set-1").click()
        self.until(lambda: self.sim()["dac_out"][1] == 30000, "DAC channel 1 at 30000")
        value.clear()
        value.send_keys("70000")  # beyond the counts: the page shows the error's code and text
        self.by_id("dac-set-1").click()
        self.until(lambda: self.by_id("error").is_displayed(), "the error")
        self.assertRegex(self.by_id("error").text, r"^Error 87: ERROR_INVALID_PARAMETER \(87\)")

    def test_5_live_chart_on_simulated_sine(self):
        self.tab("adc", "5-analog-input")
        self.by_id("adc-scan").click()
        self.until(lambda: "Volts" in self.by_id("adc-scan-values").text, "one scan")
        for field, value in [("live-rate", "2000"), ("live-channels", "2")]:
            self.by_id(field).clear()
            self.by_id(field).send_keys(value)
        self.by_id("live-start").click()
        chart = self.by_id("chart")
        self.until(lambda: int(chart.get_attribute("data-points") or 0) >= 200, "200 buckets on the chart")
        low, high = float(chart.get_attribute("data-vmin")), float(chart.get_attribute("data-vmax"))
        # The simulated sine of channel 0 spans about 0.3 V to 9.0 V on the 0 to 10 V range.
        self.assertGreaterEqual(low, 0.0)
        self.assertLessEqual(high, 10.0)
        self.assertGreater(high - low, 5.0)
        self.until(lambda: "lost 0 samples" in self.by_id("live-stats").text, "the stream's figures")
        time.sleep(1)  # a second of trace for the screenshot

    def test_6_unplugged_device_is_reported(self):
        self.by_id("live-stop").click()
        self.until(lambda: self.by_id("live-stats").text == "stopped", "the live chart stopped")
        self.assertFalse(self.by_id("error").is_displayed(), "a stop is no error")
        self.assertEqual(self.panel.request("/api/sim/%d/unplug" % self.slot, {})[0], 200)
        status = self.by_id("device-status")
        self.until(lambda: status.is_displayed() and "unplugged" in status.text, "the page says the device left")
        self.until(lambda: "unplugged" in self.browser.find_element(By.CSS_SELECTOR, "#devices li").text, "the list says so")
        self.browser.execute_script("window.scrollTo(0, 0)")
        self.browser.save_screenshot(os.path.join(OUTDIR, "panel-6-unplugged.png"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
