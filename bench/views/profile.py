#!/usr/bin/python3
"""Where a view's opening goes, in the real program over the views benchmark's workspace (not part of `make bench`):
for each view, the median over 5 openings of

  script   the route change's synchronous work (the router and the view's first render), of which render is the
           view's own first render ("ui:view-render:<view>", the rest being the route's and the shell's work) and
           query the view's own query ("ui:view-query:<view>");
  layout   with FORCE_LAYOUT set, the style and layout of what the route change drew, run early by the probe's own
           reads so as to be timed apart: style (a computed style of the view's own element) and then the layout;
  frame    the rest of the frame that paints it (style, layout and paint, and the effects the render queued);
  after    the frames after that until the content is found and painted (zero when the route change draws it);
  nodes    the elements created; reads the layout reads made (bounding boxes, offsets, client and scroll sizes,
           computed styles) during the opening and its frame;
  cpu      the web process's CPU per opening (the leaving page included) by thread, as bench/ui/frames.py reads it:
           page (its main thread), raster (the workers that draw the tiles), gl (the software GL threads that
           composite each frame where there is no GPU) and other. Times of CPU stand up on a loaded machine better
           than times from a route change to a paint.

With VARIANTS set to a JSON file of variants ({"name": "css", ...}), each view is measured as it is and then with
each variant's style applied in turn, as bench/ui/frames.py does for a list switch: a change of style to a view can
be tried without a build (the view is opened once before, unmeasured, so that its query and first compile fall on
no variant).

Usage (under an X display): [FORCE_LAYOUT=1] [VARIANTS=file.json] profile.py <build folder> [view ...]
"""
import importlib.util
import json
import os
import statistics
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import run as views  # noqa: E402

found = importlib.util.spec_from_file_location("frames_bench", os.path.join(HERE, "..", "ui", "frames.py"))
frames = importlib.util.module_from_spec(found)
found.loader.exec_module(frames)

# Counts elements added and layout reads while `window.__probe` is set; installed once in the page.
INSTALL = """
if (!window.__probeInstalled) {
  window.__probeInstalled = true;
  const count = (name) => { if (window.__probe) window.__probe.reads[name] = (window.__probe.reads[name] ?? 0) + 1; };
  const timed = (name, run) => {
    const from = performance.now();
    try { return run(); } finally { if (window.__probe) { count(name); window.__probe.readMs += performance.now() - from; } }
  };
  const wrapMethod = (proto, name) => {
    const original = proto[name];
    proto[name] = function (...args) { return timed(name, () => original.apply(this, args)); };
  };
  const wrapGetter = (proto, name) => {
    const descriptor = Object.getOwnPropertyDescriptor(proto, name);
    if (!descriptor?.get) return;
    Object.defineProperty(proto, name, { ...descriptor, get() { return timed(name, () => descriptor.get.call(this)); } });
  };
  const Observer = window.ResizeObserver;
  window.ResizeObserver = class extends Observer {
    constructor(callback) {
      super((...args) => {
        const from = performance.now();
        try { callback(...args); } finally { if (window.__probe) window.__probe.observerMs += performance.now() - from; }
      });
    }
  };
  wrapMethod(Element.prototype, "getBoundingClientRect");
  wrapMethod(Element.prototype, "getClientRects");
  for (const name of ["offsetWidth", "offsetHeight", "offsetTop", "offsetLeft"]) wrapGetter(HTMLElement.prototype, name);
  for (const name of ["clientWidth", "clientHeight", "scrollTop", "scrollHeight", "scrollWidth", "scrollLeft"]) wrapGetter(Element.prototype, name);
  const computed = window.getComputedStyle;
  window.getComputedStyle = function (...args) { count("getComputedStyle"); return computed.apply(this, args); };
  const elements = (node) => (node.nodeType === 1 ? 1 + node.getElementsByTagName("*").length : 0);
  new MutationObserver((records) => {
    if (!window.__probe) return;
    for (const record of records) for (const node of record.addedNodes) window.__probe.nodes += elements(node);
  }).observe(document, { childList: true, subtree: true });
}
"""

OPEN = """
const [address, selector, view, done] = arguments;
const name = `ui:view-query:${view}`;
const probe = (window.__probe = { nodes: 0, reads: {}, readMs: 0, observerMs: 0 });
let start = 0, synced = 0, styled = 0, laid = 0, frames = 0;
const finish = () => {
  const channel = new MessageChannel();
  channel.port1.onmessage = () => {
    const end = performance.now();
    window.__probe = null;
    const since = (measure) => performance.getEntriesByName(measure).filter((e) => e.startTime >= start).reduce((sum, e) => sum + e.duration, 0);
    const query = since(name);
    const render = since(`ui:view-render:${view}`);
    done({ render, drawn: document.querySelectorAll('#content *').length, total: end - start, script: synced - start, style: styled ? styled - synced : 0, layout: laid - synced, query, frames, nodes: probe.nodes, reads: probe.reads, readMs: probe.readMs, observerMs: probe.observerMs });
  };
  channel.port2.postMessage(0);
};
const settled = () => Array.from({ length: 64 }).reduce((chain) => chain.then(() => undefined), Promise.resolve());
const check = () =>
  settled().then(() => {
    if (document.querySelector(selector)) finish();
    else { frames += 1; requestAnimationFrame(check); }
  });
requestAnimationFrame(() => {
  start = performance.now();
  location.hash = `#${address}`;
  synced = performance.now();
  // Style and layout of what the route change drew, forced here to be timed apart from the paint: the computed
  // style of the view's own element brings the page's style up to date, the bounding box then its layout.
  if (window.__forceLayout) {
    const drawn = document.querySelector(selector);
    if (drawn) getComputedStyle(drawn).color;
    styled = performance.now();
    document.body.getBoundingClientRect();
  }
  laid = performance.now();
  check();
});
"""


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    wanted = sys.argv[2:] or list(views.VIEWS)
    exe = os.path.abspath(os.path.join(build, "bin", "nimbra"))
    variants = {"as is": ""}
    if os.environ.get("VARIANTS"):
        with open(os.environ["VARIANTS"]) as f:
            variants.update(json.load(f))
    with views.seeded_session(exe, "nimbra-profile-views-") as (program, today):
        driver = program.driver
        web = frames.web_process(program.program)
        frames.settle(web)
        driver.execute_script(INSTALL)
        driver.execute_script(f"window.__forceLayout = {'true' if os.environ.get('FORCE_LAYOUT') else 'false'}")
        for view in wanted:
            address, selector = views.VIEWS[view]
            if len(variants) > 1:
                # Opened once first, unmeasured: the view's query and its first compile are not counted against
                # whichever variant comes first.
                driver.execute_async_script(views.LEAVE)
                driver.execute_async_script(OPEN, address.format(today=today), selector, view)
            for name, css in variants.items():
                driver.execute_script(frames.STYLE, css)
                runs = []
                before = frames.thread_cpu(web)
                for _ in range(views.RUNS):
                    driver.execute_async_script(views.LEAVE)
                    runs.append(driver.execute_async_script(OPEN, address.format(today=today), selector, view))
                cpu = " ".join(f"{group} {(ms - before[group]) / views.RUNS:.0f}" for group, ms in frames.thread_cpu(web).items()) if web else "(no web process found)"
                med = lambda key: statistics.median(r[key] for r in runs)  # noqa: E731
                reads = {}
                for r in runs:
                    for key, n in r["reads"].items():
                        reads[key] = max(reads.get(key, 0), n)
                frame = statistics.median(r["total"] - r["script"] - r["layout"] for r in runs)
                label = view if len(variants) == 1 else f"{view} ({name})"
                print(
                    f"{label}: total {med('total'):.1f} ms, script {med('script'):.1f} ms (render {med('render'):.1f}, query max {max(r['query'] for r in runs):.1f}), "
                    f"layout {med('layout'):.1f} ms (style {med('style'):.1f}), elements at the end {med('drawn'):.0f}, frame+after {frame:.1f} ms, frames waited {med('frames'):.0f}, nodes {med('nodes'):.0f}, "
                    f"reads {reads} ({med('readMs'):.1f} ms), resize observers {med('observerMs'):.1f} ms, cpu ms per opening {cpu}"
                )
        driver.execute_script(frames.STYLE, "")


if __name__ == "__main__":
    main()
