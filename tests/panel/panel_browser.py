#!/usr/bin/python3
"""The panel in a real browser (headless Chromium driven by Selenium). Against a simulated 8140:
toggle a digital line, set a DAC channel, run the live chart on the simulated sine, unplug the
device. Against a simulated 8040 and 8001: open every tab of both, read the counters while the
live chart runs, zoom the chart. A screenshot of every tab goes to OUTDIR.
Usage: panel_browser.py TRAVIX OUTDIR"""
import os
import sys
import time
import unittest

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

from panel_chromium import chromium
from panel_server import Panel

TRAVIX, OUTDIR = (sys.argv.pop(1), sys.argv.pop(1)) if len(sys.argv) > 2 else ("travix", ".")
WAIT = 30  # seconds: generous, the machine may be busy


class BrowserCase(unittest.TestCase):
    """A panel on the SIMULATE devices and a headless browser on its page, for the whole class."""
    SIMULATE = None

    @classmethod
    def setUpClass(cls):
        os.makedirs(OUTDIR, exist_ok=True)
        cls.panel = Panel(TRAVIX, cls.SIMULATE)
        cls.browser = chromium()
        cls.browser.get(cls.panel.url)
        cls.devices = cls.panel.request("/api/devices")[1]["devices"]

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        cls.panel.close()

    def until(self, condition, what):
        return WebDriverWait(self.browser, WAIT, poll_frequency=0.1).until(lambda _: condition(), what)

    def by_id(self, element_id):
        return self.until(lambda: self.browser.find_element(By.ID, element_id), "element #" + element_id)


class PanelInBrowser(BrowserCase):
    SIMULATE = "8140"

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.slot = cls.devices[0]["slot"]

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
        self.assertEqual(tabs, ["Identity", "Digital I/O", "Counters", "Analog input", "Analog output", "Power-on defaults"])
        self.until(lambda: "\n0F0  00 " in self.by_id("eeprom-view").text, "the EEPROM's hex view")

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
        # The output pair counts: modes 2 and 3, loaded, read back at once.
        self.until(lambda: self.by_id("state-0-2").text.startswith("mode 3 · output"), "counter 2's state")
        self.assertNotIn("waits", self.by_id("state-0-1").text)
        self.by_id("setmode-0-0").click()  # mode 0 without a count: it waits for one
        self.until(lambda: "waits for a count" in self.by_id("state-0-0").text, "counter 0 waiting")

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



class EveryTab(BrowserCase):
    """Both devices of --simulate 8040,8001:cyusb, every tab of each, and the 8040's live chart."""
    SIMULATE = "8040,8001:cyusb"

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.slots = {d["pid"]: d["slot"] for d in cls.devices}

    def device(self, pid):
        self.until(lambda: self.browser.find_element(By.CSS_SELECTOR, "#devices li[data-slot='%d']" % self.slots[pid]), "device").click()
        self.until(lambda: self.browser.find_elements(By.CSS_SELECTOR, "#tabs button"), "the tabs")

    def shot(self, name):
        self.browser.execute_script("window.scrollTo(0, 0)")
        self.browser.save_screenshot(os.path.join(OUTDIR, "panel-%s.png" % name))

    def test_1_every_tab_without_error(self):
        for pid in [0x8040, 0x8001]:
            self.device(pid)
            families = [b.get_attribute("id")[len("tabbutton-"):] for b in self.browser.find_elements(By.CSS_SELECTOR, "#tabs button")]
            self.assertIn("defaults", families)
            for family in families:
                with self.subTest(pid=hex(pid), tab=family):
                    self.by_id("tabbutton-" + family).click()
                    self.until(lambda: self.by_id("tab-" + family).is_displayed(), "tab " + family)
                    time.sleep(1.5)  # its reads and a poll or two
                    self.assertFalse(self.by_id("error").is_displayed(), self.by_id("error").text)
                    self.shot("every-%04x-%s" % (pid, family))

    def test_2_counters_count_while_the_chart_runs(self):
        self.device(0x8040)
        self.by_id("tabbutton-adc").click()
        for field, value in [("live-rate", "1000"), ("live-channels", "4")]:
            self.by_id(field).clear()
            self.by_id(field).send_keys(value)
        self.by_id("live-start").click()
        chart = self.by_id("chart")
        self.until(lambda: int(chart.get_attribute("data-points") or 0) >= 100, "100 buckets on the chart")
        self.by_id("tabbutton-counters").click()
        first = self.until(lambda: self.by_id("count-0-1").text if self.by_id("count-0-1").text != "-" else None, "a count")
        self.until(lambda: self.by_id("count-0-1").text != first, "counter 1 counting the scan clock")
        self.assertNotIn("waits", self.by_id("state-0-2").text)
        self.shot("8040-counters-while-live")

    def test_3_chart_zoom(self):
        self.by_id("tabbutton-adc").click()
        chart = self.by_id("chart")
        self.until(lambda: int(chart.get_attribute("data-redraws") or 0) > 0, "the chart drawn")
        width = chart.size["width"]
        ActionChains(self.browser).move_to_element_with_offset(chart, -width // 4, 0).click_and_hold() \
            .move_by_offset(width // 4, 0).release().perform()
        view = self.until(lambda: chart.get_attribute("data-view"), "a zoomed view")
        start, end = map(float, view.split("-"))
        self.assertLess(end - start, 600, view)
        self.shot("8040-chart-zoomed")
        self.by_id("live-unzoom").click()
        self.until(lambda: chart.get_attribute("data-view") == "0.0-900.0", "the whole window again")
        self.by_id("live-stop").click()
        self.until(lambda: self.by_id("live-stats").text == "stopped", "the live chart stopped")
        self.assertFalse(self.by_id("error").is_displayed(), self.by_id("error").text)

    def test_4_firmware_view(self):
        self.by_id("firmware-open").click()
        self.until(lambda: self.by_id("firmware").is_displayed() and self.by_id("firmware-waiting").text == "none", "no device waits")
        self.assertFalse(self.by_id("device").is_displayed())
        self.assertFalse(self.by_id("error").is_displayed(), self.by_id("error").text)
        self.shot("firmware")


if __name__ == "__main__":
    unittest.main(verbosity=2)
