#!/usr/bin/env python3
"""The station's live page in a real browser: headless Chromium through Selenium.

The page is served by station_page_demo, which plays a line of units on a timer behind the
real page code and a SQLite record. Checked: cards appear, progress advances, verified turns
green and needing attention amber; a hostile name is shown as text and runs no script; the MAC
filter works; the CSV download parses; beyond loopback a request without the token gets 401
and the sign-in form lets the browser in. A screenshot is kept in --artefacts.

Only 127.0.0.1 (and 0.0.0.0 inside the test's network namespace, reached as 127.0.0.1); every
wait is bounded.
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
    """{mac: (stage, class, percent, name, result)} of the cards shown."""
    shown = {}
    for card in driver.find_elements(By.CSS_SELECTOR, "#cards .card"):
        shown[card.get_attribute("data-mac")] = (
            card.get_attribute("data-stage"), card.get_attribute("class"),
            int(card.find_element(By.TAG_NAME, "progress").get_attribute("value") or 0),
            card.find_element(By.CLASS_NAME, "name").text,
            card.find_element(By.CLASS_NAME, "result").text)
    return shown


def record_macs(driver):
    return [row.find_elements(By.TAG_NAME, "td")[1].text
            for row in driver.find_elements(By.CSS_SELECTOR, "#records tbody tr")]


def check_line(driver, base, artefacts):
    driver.get(base + "/")
    shown = wait_for("three cards appear", lambda: len(cards(driver)) >= 3 and cards(driver))
    check(shown is not None, "cards appear for the units")

    # Progress advances: some card seen part-way is later further on.
    seen = {}

    def advanced():
        for mac, (stage, _, percent, _, _) in cards(driver).items():
            if stage != "programming":
                continue
            if percent > seen.setdefault(mac, percent):
                return True
        return False
    check(wait_for("progress advances", advanced) is not None, "a card's progress advances")

    verified = wait_for("a unit verifies", lambda: [
        c for c in driver.find_elements(By.CSS_SELECTOR, "#cards .card[data-stage=verified]")])
    if verified:
        card = verified[0]
        check("ok" in card.get_attribute("class").split(), "a verified card is marked ok")
        colour = card.find_element(By.CLASS_NAME, "result").value_of_css_property("color")
        red, green, blue = [int(x) for x in re.findall(r"\d+", colour)[:3]]
        check(green > red and green > blue, "verified is shown green (%s)" % colour)
        check(card.find_element(By.CLASS_NAME, "result").text == "Verified",
              "verified is said in a word")

    attention = wait_for("the failing unit needs attention", lambda: driver.find_elements(
        By.CSS_SELECTOR, "#cards .card[data-stage=attention]"), seconds=30)
    if attention:
        card = attention[0]
        check("warn" in card.get_attribute("class").split(), "needing attention is marked amber")
        check("while erasing" in card.text, "the card gives the reason")

    # The hostile name is text: shown as its characters, no element made, no script run.
    hostile = wait_for("the hostile unit's card", lambda: driver.find_elements(
        By.CSS_SELECTOR, '#cards .card[data-mac="00:1E:C0:D0:00:02"]'))
    if hostile:
        check(hostile[0].find_element(By.CLASS_NAME, "name").text == HOSTILE,
              "the hostile name is shown as text")
    wait_for("the hostile unit's record", lambda: "00:1E:C0:D0:00:02" in record_macs(driver),
             seconds=30)
    check(not driver.find_elements(By.CSS_SELECTOR, "img, b"),
          "no element made from a unit's or a file's text")
    check("<b>line 12</b>" in driver.find_element(By.ID, "fw-refused").text,
          "the refused reload is shown, as text")
    try:
        driver.switch_to.alert
        check(False, "no script ran (an alert is open)")
    except NoAlertPresentException:
        check(True, "no script ran")
    blocked = [e["message"] for e in driver.get_log("browser")
               if "Content Security Policy" in e["message"]]
    check(not blocked, "the page needs nothing its policy blocks %s" % blocked)

    os.makedirs(artefacts, exist_ok=True)
    shot = os.path.join(artefacts, "station-page.png")
    check(driver.save_screenshot(shot), "screenshot saved")
    print("screenshot: " + shot, flush=True)
    driver.set_window_size(390, 844)
    phone = os.path.join(artefacts, "station-page-phone.png")
    driver.save_screenshot(phone)
    print("screenshot: " + phone, flush=True)
    driver.set_window_size(1280, 1000)

    # The MAC filter, typed as a person would: lower case, no separators.
    wait_for("records of two units", lambda: len(set(record_macs(driver))) >= 2, seconds=30)
    field = driver.find_element(By.ID, "mac")
    field.send_keys("001ec0d00001")
    only = wait_for("the filter applies", lambda: (
        (lambda macs: macs and all(m == "00:1E:C0:D0:00:01" for m in macs))(record_macs(driver))))
    check(bool(only), "the MAC filter leaves that unit's records only")

    # The CSV download, as the link gives it, parses and keeps the filter.
    href = driver.find_element(By.ID, "csv").get_attribute("href")
    status, body, headers = http_get(href)
    check(status == 200 and headers.get("Content-Type", "").startswith("text/csv"),
          "the CSV download answers")
    rows = list(csv.DictReader(io.StringIO(body.decode("utf-8"), newline="")))
    check(rows and list(rows[0].keys()) == COLUMNS, "the CSV has the record's columns")
    check(rows and all(r["mac"] == "00:1E:C0:D0:00:01" for r in rows), "the CSV keeps the filter")
    status, body, _ = http_get(base + "/api/records.csv?limit=100000")
    every = list(csv.DictReader(io.StringIO(body.decode("utf-8"), newline="")))
    check(any(r["name"] == HOSTILE for r in every), "the CSV holds the hostile name as it is")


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
        check(wait_for("cards after signing in", lambda: cards(driver)) is not None,
              "signed in, the browser sees the line")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--demo", required=True)
    parser.add_argument("--artefacts", required=True)
    args = parser.parse_args()

    workdir = tempfile.mkdtemp(prefix="station_page_")
    procs = []
    driver = None
    try:
        line, port = start_demo(args.demo, workdir, "line",
                                ["--http", "127.0.0.1:0", "--units", "6", "--step-ms", "250"])
        procs.append(line)
        token_file = os.path.join(workdir, "token")
        with open(token_file, "w") as f:
            f.write(TOKEN + "\n")
        guarded, guarded_port = start_demo(args.demo, workdir, "guarded",
                                           ["--http", "0.0.0.0:0", "--http-token-file", token_file,
                                            "--units", "2", "--step-ms", "250"])
        procs.append(guarded)

        driver = browser(os.path.join(workdir, "profile"))
        driver.set_page_load_timeout(20)
        check_line(driver, "http://127.0.0.1:%d" % port, args.artefacts)
        check_token(driver, guarded_port)
    finally:
        if driver is not None:
            driver.quit()
        for proc in procs:
            stop(proc)
        shutil.rmtree(workdir, ignore_errors=True)
    if FAILURES:
        print("%d check(s) failed" % len(FAILURES))
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
