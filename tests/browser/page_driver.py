#!/usr/bin/python3
"""One headless Chromium page, driven line by line over standard input.

Each input line is a JSON object {"cmd": NAME, ...}; each answer is one line,
"ok " followed by a JSON string (the value; other values as their JSON text),
or "error " followed by a JSON string saying what went wrong. The first line
written, before any command is read, is "ok \"ready\"" once the browser is up
(or an error when it cannot start).

The browser's profile and every temporary file of it and of chromedriver go
in a folder of the driver's own, made with mkdtemp in $TMPDIR and removed
when the browser ends, however the driver ends (quit, the end of its input,
SIGTERM, SIGINT or an error). Its name is short: Chromium's lock socket goes
two folders below it, and a socket's path has at most 107 bytes.

The browser starts with one tab, tab 0; the commands act on the current tab.

Commands:
  open    url, width, height   load url in a viewport of width x height CSS px
                               (a phone's when mobile is true); answers once
                               the document is complete
  rows    id                   the lines of the element's text (joined by \\n)
  text    id                   the element's text as shown
  fill    id, text             clear an input and type text into it
  click   id                   click the element (scrolled into view)
  keys    id, keys             focus the element and press the keys, each a
                               key name (F1..F12, Escape, Enter, Space,
                               ArrowUp...) or a run of plain characters
  wheel   id, dy               turn the mouse wheel over the element's middle
                               by dy pixels (negative: away from the user)
  eval    js                   run "return ...;" code; its value
  wait    js, timeout_ms       poll the code until its value is truthy; the
                               value, or an error with the last one
  shot    path                 save a screenshot of the viewport (PNG)
  tab                          open a new tab and make it the current one;
                               its number (1, 2, ... in the order opened)
  use     tab                  make tab number tab the current one
  close                        close the current tab; the first one still
                               open becomes current; the number left open
  quit                         close the browser and end

Every wait is for something the page shows, bounded by a generous limit.
"""

import json
import os
import shutil
import signal
import sys
import tempfile
import time

from selenium import webdriver
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.actions.wheel_input import ScrollOrigin
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
LOAD_LIMIT_S = 60
# How long chromedriver may take to listen, and how often that is looked at.
DRIVER_START_LIMIT_S = 30
DRIVER_START_POLL_S = 0.01

KEY_NAMES = {
    "Escape": Keys.ESCAPE, "Enter": Keys.ENTER, "Space": Keys.SPACE, "Tab": Keys.TAB,
    "Backspace": Keys.BACKSPACE, "Delete": Keys.DELETE, "Insert": Keys.INSERT,
    "Home": Keys.HOME, "End": Keys.END, "PageUp": Keys.PAGE_UP, "PageDown": Keys.PAGE_DOWN,
    "ArrowUp": Keys.ARROW_UP, "ArrowDown": Keys.ARROW_DOWN,
    "ArrowLeft": Keys.ARROW_LEFT, "ArrowRight": Keys.ARROW_RIGHT,
}
for n in range(1, 13):
    KEY_NAMES["F%d" % n] = getattr(Keys, "F%d" % n)


def answer(ok, value):
    if not isinstance(value, str):
        value = json.dumps(value)
    sys.stdout.write(("ok " if ok else "error ") + json.dumps(value) + "\n")
    sys.stdout.flush()


class QuickService(Service):
    """chromedriver, taken as up as soon as it listens: selenium's own start
    looks only every half second, which is most of a browser's start."""

    def start(self):
        self._start_process(self.path)
        limit = time.monotonic() + DRIVER_START_LIMIT_S
        while True:
            self.assert_process_still_running()
            if self.is_connectable():
                return
            if time.monotonic() >= limit:
                raise WebDriverException("%s does not listen on port %d" % (self.path, self.port))
            time.sleep(DRIVER_START_POLL_S)


def start_browser(folder):
    """The browser, its profile and temporary files in folder."""
    options = Options()
    options.binary_location = CHROMIUM
    for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                "--no-first-run", "--no-default-browser-check", "--disable-extensions",
                "--hide-scrollbars", "--force-device-scale-factor=1", "--window-size=1024,768",
                "--user-data-dir=" + os.path.join(folder, "profile")):
        options.add_argument(arg)
    # The first tab on about:blank, not the new tab page: with a search
    # engine of another maker as the default (Debian's), that page is the
    # engine's start page on the network, and the first command waits for
    # its load to fail (1 to 5 s where there is no network).
    options.add_experimental_option("prefs", {"session.restore_on_startup": 4,
                                              "session.startup_urls": ["about:blank"]})
    # What Chromium and chromedriver make in the temporary folder (the
    # profile's lock socket among them) goes in folder too.
    service = QuickService(CHROMEDRIVER, env=dict(os.environ, TMPDIR=folder))
    driver = webdriver.Chrome(service=service, options=options)
    driver.set_page_load_timeout(LOAD_LIMIT_S)
    driver.set_script_timeout(LOAD_LIMIT_S)
    return driver


class Tabs:
    """The browser's tabs by number, in the order opened (None once closed)."""

    def __init__(self, driver):
        self.driver = driver
        self.handles = [driver.current_window_handle]

    def new(self):
        self.driver.switch_to.new_window("tab")
        self.handles.append(self.driver.current_window_handle)
        return len(self.handles) - 1

    def use(self, n):
        if not 0 <= n < len(self.handles) or self.handles[n] is None:
            raise RuntimeError("no tab %d is open" % n)
        self.driver.switch_to.window(self.handles[n])
        return n

    def close(self):
        current = self.driver.current_window_handle
        if sum(h is not None for h in self.handles) < 2:
            raise RuntimeError("the last tab stays open")
        self.driver.close()
        self.handles = [None if h == current else h for h in self.handles]
        self.driver.switch_to.window(next(h for h in self.handles if h is not None))
        return sum(h is not None for h in self.handles)


def element(driver, cmd):
    return driver.find_element(By.ID, cmd["id"])


def run(driver, tabs, cmd):
    name = cmd.get("cmd")
    if name == "open":
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": int(cmd["width"]), "height": int(cmd["height"]),
            "deviceScaleFactor": 1, "mobile": bool(cmd.get("mobile", False))})
        if cmd.get("mobile", False):
            driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": True})
        driver.get(cmd["url"])
        return driver.execute_script("return document.readyState;")
    if name == "rows":
        return element(driver, cmd).get_property("textContent")
    if name == "text":
        return element(driver, cmd).text
    if name == "fill":
        e = element(driver, cmd)
        e.clear()
        e.send_keys(cmd["text"])
        return e.get_property("value")
    if name == "click":
        e = element(driver, cmd)
        driver.execute_script("arguments[0].scrollIntoView({block: 'center'});", e)
        e.click()
        return "clicked"
    if name == "keys":
        e = element(driver, cmd)
        driver.execute_script("arguments[0].focus();", e)
        if driver.switch_to.active_element != e:
            raise RuntimeError("the element %s does not take the focus" % cmd["id"])
        actions = ActionChains(driver)
        for k in cmd["keys"]:
            actions.send_keys(KEY_NAMES.get(k, k))
        actions.perform()
        return "pressed"
    if name == "wheel":
        e = element(driver, cmd)
        driver.execute_script("arguments[0].scrollIntoView({block: 'center'});", e)
        ActionChains(driver).scroll_from_origin(ScrollOrigin.from_element(e), 0, int(cmd["dy"])).perform()
        return "turned"
    if name == "eval":
        return driver.execute_script(cmd["js"])
    if name == "wait":
        limit = time.monotonic() + float(cmd.get("timeout_ms", 20000)) / 1000
        while True:
            value = driver.execute_script(cmd["js"])
            if value:
                return value
            if time.monotonic() >= limit:
                raise RuntimeError("timed out; the last value was %s" % json.dumps(value))
            time.sleep(0.02)
    if name == "shot":
        if not driver.save_screenshot(cmd["path"]):
            raise RuntimeError("the screenshot was not saved to " + cmd["path"])
        return cmd["path"]
    if name == "tab":
        return tabs.new()
    if name == "use":
        return tabs.use(int(cmd["tab"]))
    if name == "close":
        return tabs.close()
    raise RuntimeError("no command named %s" % json.dumps(name))


def ended_by_signal(signum, _frame):
    raise SystemExit(128 + signum)


def main():
    # A signal ends the driver through the finally clauses, which close the
    # browser and remove its folder.
    signal.signal(signal.SIGTERM, ended_by_signal)
    signal.signal(signal.SIGINT, ended_by_signal)
    folder = tempfile.mkdtemp(prefix="rlc-")
    try:
        try:
            driver = start_browser(folder)
        except Exception as e:  # the browser stack is missing or broken
            answer(False, "the browser does not start: %s" % e)
            return 1
        answer(True, "ready")
        try:
            tabs = Tabs(driver)
            for line in sys.stdin:
                if not line.strip():
                    continue
                try:
                    cmd = json.loads(line)
                    if cmd.get("cmd") == "quit":
                        answer(True, "bye")
                        break
                    answer(True, run(driver, tabs, cmd))
                except (WebDriverException, RuntimeError, KeyError, ValueError, TypeError) as e:
                    answer(False, "%s: %s" % (type(e).__name__, str(e).strip()))
        finally:
            driver.quit()
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
