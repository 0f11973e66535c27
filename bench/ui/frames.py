#!/usr/bin/python3
"""Where the frame of a list switch goes, in the real program (WebKitGTK, automation mode), on the 10,000-task store
of lists.py: the click at the start of an animation frame, then the page's own script (the click's handlers), the
style and layout that a forced layout right after them does, and the rest of the frame up to its paint (what the
engine does after layout: painting, layers, the page's observers). Each part is the median (and the first quartile,
steadier on a loaded machine) over SWITCHES switches per round.

With a JSON file of variants ({"name": "css", ...}), each round measures the page as it is ("as is") and then with
each variant's style applied, in turn, so that a change of style can be tried without a build. The style goes in as
an adopted style sheet: the page's content policy refuses <style> elements, and a rule added that way does nothing.

Usage (under an X display): frames.py <build folder> [variants.json] [rounds]
"""
import importlib.util
import json
import os
import statistics
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
found = importlib.util.spec_from_file_location("lists_bench", os.path.join(HERE, "lists.py"))
lists = importlib.util.module_from_spec(found)
found.loader.exec_module(lists)

SWITCHES = 20

# Applies a style sheet of its own, replacing the one a variant before set ("" takes it back).
STYLE = """
const sheet = window.__frameVariant ?? (window.__frameVariant = new CSSStyleSheet());
sheet.replaceSync(arguments[0]);
if (!document.adoptedStyleSheets.includes(sheet)) document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
document.body.offsetHeight;
"""

# Switches among the given lists, one switch a frame with a pause between: [script, style and layout, rest] in ms.
PARTS = """
const [targets, count, done] = arguments;
const parts = [];
const step = () => {
  if (parts.length === count) return done(parts);
  requestAnimationFrame(() => {
    const [listId, rowId] = targets[parts.length % targets.length];
    const start = performance.now();
    document.querySelector(`[data-list="${listId}"]`).click();
    const scripted = performance.now();
    document.body.offsetHeight;
    const laidOut = performance.now();
    const shown = document.querySelector(`.task-row[data-task-id="${rowId}"]`) !== null;
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      parts.push([scripted - start, laidOut - scripted, performance.now() - laidOut, shown]);
      setTimeout(step, 30);
    };
    channel.port2.postMessage(0);
  });
};
step();
"""


def summary(rows):
    columns = list(zip(*rows))
    totals = [a + b + c for a, b, c, _ in rows]
    quartile = lambda values: sorted(values)[len(values) // 4]
    named = zip(("script", "layout", "rest", "total"), (*columns[:3], totals))
    return " ".join(f"{name} {statistics.median(values):.1f} ({quartile(values):.1f})" for name, values in named) + f" shown {sum(columns[3])}/{len(rows)}"


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    exe = os.path.abspath(os.path.join(build, "bin", "nimbra"))
    if not os.environ.get("DISPLAY") or not os.access(exe, os.X_OK):
        print("ui frames: skipped (needs an X display and the program)")
        return
    variants = {"as is": ""}
    if len(sys.argv) > 2:
        with open(sys.argv[2]) as f:
            variants.update(json.load(f))
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    program = lists.open_store(exe, 10_000)
    try:
        driver = program.driver
        driver.set_script_timeout(600)
        targets = lists.switch_targets()
        measured = {name: [] for name in variants}
        for _ in range(rounds):
            for name, css in variants.items():
                driver.execute_script(STYLE, css)
                measured[name] += driver.execute_async_script(PARTS, targets, SWITCHES)
        driver.execute_script(STYLE, "")
        for name, rows in measured.items():
            print(f"ui.frames {name}: median (first quartile) ms: {summary(rows)}")
    finally:
        lists.close(program)


if __name__ == "__main__":
    main()
