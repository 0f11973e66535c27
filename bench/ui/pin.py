#!/usr/bin/python3
"""The device PIN's check in the real program's page (WebKitGTK, automation mode):

pin.verify: checking a correct PIN as the lock store does (PBKDF2-HMAC-SHA256 of the PIN over a 16-byte salt at
  600,000 iterations through the page's Web Crypto, then the constant-time comparison with the stored hash), median
  of 5; the baseline is the same check at one iteration, the fixed cost of the calls. Goal: median within 500 ms.

Usage (under an X display): pin.py <build folder>
"""
import os
import statistics
import sys

from selenium.webdriver.support.ui import WebDriverWait

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "apps", "desktop", "tests"))
import webdriver_session  # noqa: E402

RUNS = 5
ITERATIONS = 600_000

# One check: derive the hash of the PIN and compare it with the expected hash without an early exit.
CHECK = """
const [iterations, expected, done] = arguments;
const salt = new Uint8Array(16).map((_, i) => i * 17);
const start = performance.now();
const key = await crypto.subtle.importKey("raw", new TextEncoder().encode("4826"), "PBKDF2", false, ["deriveBits"]);
const bits = new Uint8Array(await crypto.subtle.deriveBits({ name: "PBKDF2", hash: "SHA-256", salt, iterations }, key, 256));
const hash = Array.from(bits, (b) => b.toString(16).padStart(2, "0")).join("");
let diff = hash.length === expected.length ? 0 : 1;
for (let i = 0; i < hash.length && i < expected.length; i++) diff |= hash.charCodeAt(i) ^ expected.charCodeAt(i);
done([performance.now() - start, hash, expected === "" || diff === 0]);
"""


def check(driver, iterations, expected=""):
    script = "(async (...args) => {" + CHECK.replace("const [iterations, expected, done] = arguments;", "const [iterations, expected, done] = args;") + "})(...arguments);"
    return driver.execute_async_script(script, iterations, expected)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    exe = os.path.abspath(os.path.join(build, "bin", "nimbra"))
    if not os.environ.get("DISPLAY") or not os.access(exe, os.X_OK):
        print("pin: skipped (needs an X display and the program)")
        return
    program = webdriver_session.ProgramSession(exe, prefix="nimbra-bench-pin-")
    try:
        driver = program.driver
        driver.set_script_timeout(120)
        WebDriverWait(driver, 60).until(lambda d: d.execute_script("return document.readyState === 'complete' && !!(window.crypto && crypto.subtle)"))
        _, stored, _ = check(driver, ITERATIONS)
        _, stored_one, _ = check(driver, 1)
        full, base = [], []
        for _ in range(RUNS):
            ms, _, ok = check(driver, ITERATIONS, stored)
            if not ok:
                raise SystemExit("pin.verify: the correct PIN did not match")
            full.append(ms)
            base.append(check(driver, 1, stored_one)[0])
        median, baseline = statistics.median(full), statistics.median(base)
        print(f"pin.verify ratio {median / max(baseline, 0.001):.1f} median {median:.1f} ms (one iteration {baseline:.2f} ms, {ITERATIONS} iterations, median of {RUNS}; goal 500 ms)")
    finally:
        program.close()


if __name__ == "__main__":
    main()
