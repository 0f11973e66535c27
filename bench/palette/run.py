#!/usr/bin/python3
"""The command palette in the real program (WebKitGTK, automation mode), over the views benchmark's 10,000 tasks:

ui.palette: a key typed in the palette's field to the frame that shows its results painted, p95 of 200 keys;
  the baseline B is the same keys typed into a plain text field added to the same page. R = P / B.
  Goal: R <= 1.5.

Usage (under an X display): run.py <build folder>
"""
import importlib.util
import os
import shutil
import statistics
import sys


HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "apps", "desktop", "tests"))
import webdriver_session  # noqa: E402

_found = importlib.util.spec_from_file_location("views_bench", os.path.join(HERE, "..", "views", "run.py"))
views_bench = importlib.util.module_from_spec(_found)
_found.loader.exec_module(views_bench)

KEYS = 200
# Typed words and their erasing, as a user searches: "\b" is Backspace.
PATTERN = ["task number 12", "\b" * 9, "ber 98", "\b" * 14, "#tag3", "\b" * 5, "list 7", "\b" * 6]
SEQUENCE = "".join(PATTERN)

TYPE = """
const [selector, keys, done] = arguments;
const field = document.querySelector(selector);
field.focus();
const times = [];
const next = (i) => {
  if (i >= keys.length) { done(times); return; }
  requestAnimationFrame(() => {
    const start = performance.now();
    field.value = keys[i] === "\\b" ? field.value.slice(0, -1) : field.value + keys[i];
    field.dispatchEvent(new InputEvent("input", { bubbles: true }));
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => { times.push(performance.now() - start); next(i + 1); };
      channel.port2.postMessage(0);
    });
  });
};
next(0);
"""

OPEN_PALETTE = """
const done = arguments[0];
document.body.focus();
window.dispatchEvent(new KeyboardEvent("keydown", { key: "k", code: "KeyK", ctrlKey: true, bubbles: true, cancelable: true }));
const check = () => (document.querySelector("[data-palette-input]") ? done(true) : requestAnimationFrame(check));
requestAnimationFrame(check);
"""

PLAIN_FIELD = """
const field = document.createElement("input");
field.type = "text";
field.id = "bench-plain";
field.style.position = "fixed";
field.style.insetBlockStart = "0";
document.body.append(field);
"""


def p95(times):
    ordered = sorted(times)
    return ordered[min(len(ordered) - 1, int(round(0.95 * (len(ordered) - 1))))]


def measure(exe):
    home, _today = views_bench.seeded_home(exe, "nimbra-bench-palette-")
    program = None
    try:
        program = webdriver_session.ProgramSession(exe, home=home)
        driver = program.driver
        driver.set_script_timeout(300)
        views_bench.wait_for_shell(driver, 120)
        keys = [SEQUENCE[i % len(SEQUENCE)] for i in range(KEYS)]
        driver.execute_script(PLAIN_FIELD)
        plain = driver.execute_async_script(TYPE, "#bench-plain", keys)
        driver.execute_script("document.getElementById('bench-plain').remove()")
        driver.execute_async_script(OPEN_PALETTE)
        palette = driver.execute_async_script(TYPE, "[data-palette-input]", keys)
        return palette, plain
    finally:
        if program is not None:
            program.close()
        shutil.rmtree(home, ignore_errors=True)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    exe = os.path.abspath(os.path.join(build, "bin", "nimbra"))
    if not os.environ.get("DISPLAY") or not os.access(exe, os.X_OK):
        print("ui.palette: skipped (needs an X display and the program)")
        return
    palette, plain = measure(exe)
    ratio = p95(palette) / p95(plain) if p95(plain) > 0 else float("inf")
    print(
        f"ui.palette ratio {ratio:.2f} p95 {p95(palette):.1f} ms (median {statistics.median(palette):.1f} ms; plain field p95 {p95(plain):.1f} ms,"
        f" median {statistics.median(plain):.1f} ms; {KEYS} keys, 10,000 tasks)"
    )


if __name__ == "__main__":
    main()
