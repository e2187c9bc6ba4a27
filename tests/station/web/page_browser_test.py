#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The station's live page in a real browser: headless Chromium through Selenium.

quillon-station flashes a simulated line (quillon-flash children, unitsim on 127.0.0.2 and up,
every unit named hostile text) and serves its page on 127.0.0.1. Checked: cards appear for the
units, progress advances, verified turns green; the hostile name is shown as text and runs no
script; the MAC filter works; the CSV download parses; a reload refused at SIGHUP is shown.
Beyond loopback (a second station on 0.0.0.0, reached as 127.0.0.1 inside the test's network
namespace) a request without the token gets 401 and the sign-in form lets the browser in. A
line played by station_page_demo shows a unit needing attention in amber. Screenshots are kept
in --artefacts.

Every wait is bounded; only 127.x is spoken to.
"""
import argparse
import csv
import io
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

try:
    from selenium import webdriver
    from selenium.common.exceptions import NoAlertPresentException
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
except ImportError:
    sys.exit("page_browser_test: python3-selenium is missing (scripts/install-deps.sh)")

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import stationrig as rig  # noqa: E402

HOSTILE = "<img src=x onerror=alert(1)>"
COLUMNS = ["station", "mac", "name", "address", "port", "bootloader", "firmware", "sha256",
           "start", "length", "crc", "started", "ended", "outcome", "exit", "message", "bytes",
           "attempts"]
TOKEN = "page-test-token-0123456789abcdef"
FAILURES = []


def check(ok, what):
    print(("ok:   " if ok else "FAIL: ") + what, flush=True)
    if not ok:
        FAILURES.append(what)
    return ok


def wait_for(what, predicate, seconds=20.0, step=0.1):
    """Polls predicate until it returns something true, at most seconds; returns that or None."""
    deadline = time.monotonic() + seconds
    while True:
        try:
            value = predicate()
        except Exception:  # a card redrawn between find and read: try again
            value = None
        if value:
            return value
        if time.monotonic() >= deadline:
            check(False, "in time: " + what)
            return None
        time.sleep(step)


def start_demo(demo, workdir, name, extra):
    """Starts the demo line and returns (process, port) once it says where it listens."""
    proc = subprocess.Popen([demo, "--db", os.path.join(workdir, name + ".sqlite"),
                             "--run-ms", "120000"] + extra,
                            stdout=subprocess.PIPE, cwd=workdir)
    text = b""
    deadline = time.monotonic() + 15
    while b"\n" not in text:
        ready, _, _ = select.select([proc.stdout], [], [], max(0, deadline - time.monotonic()))
        chunk = os.read(proc.stdout.fileno(), 4096) if ready else b""
        if not chunk:
            stop(proc)
            sys.exit("station_page_demo did not say where it listens: %r" % text)
        text += chunk
    match = re.match(rb"page on [0-9.]+:(\d+)", text)
    if not match:
        stop(proc)
        sys.exit("station_page_demo: unexpected first line %r" % text)
    return proc, int(match.group(1))


def stop(proc):
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def http_get(url, headers=None):
    """(status, body, headers) of a GET that bypasses any proxy."""
    opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
    request = urllib.request.Request(url, headers=headers or {})
    try:
        with opener.open(request, timeout=10) as answer:
            return answer.status, answer.read(), answer.headers
    except urllib.error.HTTPError as error:
        return error.code, error.read(), error.headers


def browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ["--headless=new", "--no-sandbox", "--disable-gpu",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--no-first-run", "--no-proxy-server",
                 "--user-data-dir=" + profile, "--window-size=1280,1000"]:
        options.add_argument(flag)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def cards(driver):
    """{mac: (stage, class, percent, name, result)} of the cards shown, read in one round trip."""
    return {c[0]: tuple(c[1:]) for c in driver.execute_script("""
        return Array.from(document.querySelectorAll('#cards .card')).map((c) => [
            c.dataset.mac, c.dataset.stage, c.className, c.querySelector('progress').value,
            c.querySelector('.name').textContent, c.querySelector('.result').textContent]);""")}


def record_macs(driver):
    return [row.find_elements(By.TAG_NAME, "td")[1].text
            for row in driver.find_elements(By.CSS_SELECTOR, "#records tbody tr")]


def no_script_ran(driver):
    try:
        driver.switch_to.alert
        check(False, "no script ran (an alert is open)")
    except NoAlertPresentException:
        check(True, "no script ran")
    check(not driver.find_elements(By.CSS_SELECTOR, "img, b"),
          "no element made from a unit's or a file's text")
    blocked = [e["message"] for e in driver.get_log("browser")
               if "Content Security Policy" in e["message"]]
    check(not blocked, "the page needs nothing its policy blocks %s" % blocked)


def screenshot(driver, artefacts, name):
    os.makedirs(artefacts, exist_ok=True)
    path = os.path.join(artefacts, name)
    check(driver.save_screenshot(path), "screenshot saved")
    print("screenshot: " + path, flush=True)


def check_line(driver, base, units, station, firmware, artefacts):
    """The station flashing the line, seen in the browser."""
    macs = [rig.mac_of(i) for i in range(units)]
    driver.get(base + "/")
    # Progress advances: a card seen part-way through programming is later further on.
    seen = {}

    def advanced():
        for mac, (stage, _, percent, _, _) in cards(driver).items():
            if stage != "programming":
                continue
            if percent > seen.setdefault(mac, percent):
                return True
        return False
    check(wait_for("progress advances", advanced, seconds=40) is not None,
          "a card's progress advances")
    shown = wait_for("a card per unit", lambda: set(macs) <= set(cards(driver)), seconds=30)
    check(shown is not None, "cards appear for the simulated units")

    done = wait_for("every unit verified", lambda: all(
        c[0] == "verified" for m, c in cards(driver).items() if m in macs), seconds=90)
    check(done is not None, "every unit ends verified")
    for card in driver.find_elements(By.CSS_SELECTOR, "#cards .card[data-stage=verified]")[:1]:
        check("ok" in card.get_attribute("class").split(), "a verified card is marked ok")
        result = card.find_element(By.CLASS_NAME, "result")
        colour = result.value_of_css_property("color")
        red, green, blue = [int(x) for x in re.findall(r"\d+", colour)[:3]]
        check(green > red and green > blue, "verified is shown green (%s)" % colour)
        check(result.text == "Verified", "verified is said in a word")

    # Every unit is named hostile text: shown as its characters, no element made, no script.
    names = {c[3] for m, c in cards(driver).items() if m in macs}
    check(names == {"%s-%d" % (HOSTILE, i + 1) for i in range(units)},
          "the hostile names are shown as text: %s" % sorted(names))
    wait_for("the records of every unit", lambda: set(macs) <= set(record_macs(driver)),
             seconds=20)
    check(all(HOSTILE in td.text for td in driver.find_elements(
        By.CSS_SELECTOR, "#records tbody td:nth-child(3)")), "the records show the names as text")

    # A reload refused: the page says so, and what stays in force.
    with open(firmware, "w") as f:
        f.write(":10000000<b>not a HEX line</b>\n")
    station.signal(signal.SIGHUP)
    refused = wait_for("the refused reload on the page",
                       lambda: driver.find_element(By.ID, "fw-refused").is_displayed())
    check(refused is not None, "a refused reload is shown")
    no_script_ran(driver)
    screenshot(driver, artefacts, "station-page.png")
    driver.set_window_size(390, 844)
    screenshot(driver, artefacts, "station-page-phone.png")
    driver.set_window_size(1280, 1000)

    # The MAC filter, typed as a person would: lower case, no separators.
    driver.find_element(By.ID, "mac").send_keys("0004a3000001")
    only = wait_for("the filter applies", lambda: (
        (lambda m: m and all(x == rig.mac_of(1) for x in m))(record_macs(driver))))
    check(bool(only), "the MAC filter leaves that unit's records only")

    # The CSV download, as the link gives it, parses and keeps the filter.
    href = driver.find_element(By.ID, "csv").get_attribute("href")
    status, body, headers = http_get(href)
    check(status == 200 and headers.get("Content-Type", "").startswith("text/csv"),
          "the CSV download answers")
    rows = list(csv.DictReader(io.StringIO(body.decode("utf-8"), newline="")))
    check(len(rows) == 1 and list(rows[0].keys()) == COLUMNS,
          "the CSV has the record's columns: %s" % rows)
    check(rows and rows[0]["mac"] == rig.mac_of(1) and rows[0]["outcome"] == "verified",
          "the CSV keeps the filter")
    check(rows and rows[0]["name"] == HOSTILE + "-2", "the CSV holds the hostile name as it is")


def check_token(driver, port):
    base = "http://127.0.0.1:%d" % port
    status, _, headers = http_get(base + "/api/units")
    check(status == 401, "beyond loopback, no token: 401 (got %d)" % status)
    check("'unsafe-inline'" not in headers.get("Content-Security-Policy", "x'unsafe-inline'"),
          "a 401 still carries the policy")
    status, _, _ = http_get(base + "/", {"Authorization": "Bearer wrong-token-0123456789"})
    check(status == 401, "beyond loopback, a wrong token: 401")
    status, _, _ = http_get(base + "/api/units", {"Authorization": "Bearer " + TOKEN})
    check(status == 200, "beyond loopback, the token: 200")

    driver.delete_all_cookies()
    driver.get(base + "/")
    forms = driver.find_elements(By.CSS_SELECTOR, "form[action='/login']")
    check(bool(forms), "the page asks for the token")
    if forms:
        forms[0].find_element(By.NAME, "token").send_keys(TOKEN)
        forms[0].submit()
        check(wait_for("the page after signing in", lambda: driver.find_elements(
            By.CSS_SELECTOR, "#cards .card")) is not None, "signed in, the browser sees the line")


def check_attention(driver, base):
    driver.get(base + "/")
    card = wait_for("a unit needing attention", lambda: driver.find_elements(
        By.CSS_SELECTOR, "#cards .card[data-stage=attention]"), seconds=30)
    if card:
        check("warn" in card[0].get_attribute("class").split(), "needing attention is amber")
        check("while erasing" in card[0].text, "the card gives the reason")


def page_address(station):
    match = re.match(r"[0-9.]+:(\d+)$", station.first("station-start").get("http", ""))
    if not match:
        sys.exit("quillon-station did not say where its page listens")
    return int(match.group(1))


def main():
    parser = argparse.ArgumentParser()
    for name in ["station", "flash", "unitsim", "hexgen", "demo", "artefacts"]:
        parser.add_argument("--" + name, required=True)
    args = parser.parse_args()

    workdir = tempfile.mkdtemp(prefix="station_page_")
    units = 4
    started = []
    demos = []
    driver = None
    try:
        # The browser first: the line is flashed in seconds once the station runs.
        driver = browser(os.path.join(workdir, "profile"))
        driver.set_page_load_timeout(20)
        firmware = os.path.join(workdir, "app.hex")
        rig.hexgen(args.hexgen, firmware, 32768)
        # Slow enough to watch: 300 ms of erase and about 6 s of programming per unit.
        line = rig.Line(args.unitsim, units, ["--join-every", "500", "--announce-interval", "400",
                                              "--restart-ms", "300", "--erase-ms", "300",
                                              "--program-us-per-byte", "200", "--name", HOSTILE])
        started.append(line)
        station = rig.Station(args.station, args.flash, firmware,
                              os.path.join(workdir, "line", "records.sqlite"), line,
                              ["--mac", "00:04:a3", "--http", "127.0.0.1:0"])
        started.append(station)

        check_line(driver, "http://127.0.0.1:%d" % page_address(station), units, station,
                   firmware, args.artefacts)

        token_file = os.path.join(workdir, "token")
        with open(token_file, "w") as f:
            f.write(TOKEN + "\n")
        guard_firmware = os.path.join(workdir, "guard.hex")
        rig.hexgen(args.hexgen, guard_firmware, 4096)
        quiet_line = rig.Line(args.unitsim, 1, ["--announce-interval", "300"])
        started.append(quiet_line)
        guarded = rig.Station(args.station, args.flash, guard_firmware,
                              os.path.join(workdir, "guarded", "records.sqlite"), quiet_line,
                              ["--mac", "ff:ff", "--http", "0.0.0.0:0",
                               "--http-token-file", token_file])
        started.append(guarded)
        check_token(driver, page_address(guarded))

        demo, demo_port = start_demo(args.demo, workdir, "demo",
                                     ["--http", "127.0.0.1:0", "--units", "3", "--step-ms", "100"])
        demos.append(demo)
        check_attention(driver, "http://127.0.0.1:%d" % demo_port)
    finally:
        if driver is not None:
            driver.quit()
        for demo in demos:
            stop(demo)
        for proc in reversed(started):
            proc.stop()
        shutil.rmtree(workdir, ignore_errors=True)
    if FAILURES:
        print("%d check(s) failed" % len(FAILURES))
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
