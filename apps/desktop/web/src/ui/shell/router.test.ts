import { describe, expect, it } from "vitest";
import { formatAddress, type Route } from "../../domain/route";
import { createRouter, fragmentHistory, likelyFirstView, type PageHistoryPort, type PageState, type RouterPlaces } from "./router";

function fakePage(start = "/") {
  const stack: { state: PageState; address: string }[] = [];
  let listener: ((state: unknown, address: string) => void) | null = null;
  const port: PageHistoryPort = {
    address: () => stack.at(-1)?.address ?? start,
    push: (state, address) => void stack.push({ state, address }),
    replace: (state, address) => {
      stack.pop();
      stack.push({ state, address });
    },
    onPop: (fn) => {
      listener = fn;
      return () => (listener = null);
    },
  };
  return { port, stack, pop: (state: unknown, address: string) => listener?.(state, address) };
}

const places = (lists: string[] = ["L1", "L2"], taskLists: Record<string, string> = {}): RouterPlaces => ({
  listUsable: (id) => lists.includes(id),
  smartExists: () => false,
  projectExists: (id) => id === "P1",
  resolveTask: async (taskId) => (taskLists[taskId] ? { list: taskLists[taskId]! } : { list: "all", state: "notfound" }),
});

function setup(options: { start?: string; stored?: string; lists?: string[]; taskLists?: Record<string, string>; failWrites?: boolean; prefs?: Record<string, Record<string, unknown>>; later?: (run: () => void) => void } = {}) {
  const page = fakePage(options.start);
  const written: string[] = [];
  const failures: (() => void)[] = [];
  const router = createRouter({
    page: page.port,
    session: "s1",
    places: places(options.lists, options.taskLists),
    memory: { read: () => options.stored, write: (address) => (written.push(address), !options.failWrites) },
    today: () => "2026-12-14",
    saveFailed: (retry) => failures.push(retry),
    ...(options.prefs ? { viewPrefs: (view: string) => options.prefs![view] ?? {} } : {}),
    ...(options.later ? { later: options.later } : {}),
  });
  return { router, page, written, failures };
}

describe("the launch place", () => {
  it.each<[string, string | undefined, Route]>([
    ["a stored list that was deleted opens all lists", "/workspace/lists/L9", { view: "workspace", list: "all" }],
    ["a stored list that still exists opens it, scope kept", "/workspace/lists/L2?project=P1", { view: "workspace", list: "L2", scope: "P1" }],
    ["an unknown project scope is dropped", "/board?group=priority&project=P9", { view: "board", group: "priority" }],
    ["a stored task address opens Upcoming", "/tasks/t1", { view: "upcoming" }],
    ["nothing stored opens Upcoming", undefined, { view: "upcoming" }],
  ])("%s", async (_name, stored, expected) => {
    const { router } = setup({ stored });
    await router.start();
    expect(router.route()).toEqual(expected);
  });

  it("is known as such until the first navigation, even one to the page already shown", async () => {
    const { router } = setup({ stored: "/settings/data" });
    expect(router.atLaunchPlace()).toBe(false);
    await router.start();
    expect(router.route()).toEqual({ view: "settings", section: "data" });
    expect(router.atLaunchPlace()).toBe(true);
    router.navigate({ view: "settings", section: "data" });
    expect(router.atLaunchPlace()).toBe(false);
    const plain = setup({ start: "/settings/data" });
    await plain.router.start();
    expect(plain.router.atLaunchPlace()).toBe(false);
  });

  it("is not used when the window opens on an address of its own", async () => {
    const { router } = setup({ start: "/calendar/week/2028-02-29", stored: "/workspace/lists/L1" });
    await router.start();
    expect(router.route()).toEqual({ view: "calendar", period: "week", date: "2028-02-29" });
  });
});

describe("the view the window is likely to open on", () => {
  it.each<[string, string, string | undefined]>([
    ["nothing stored", "/", undefined],
    ["a stored view", "/", "/calendar/week/2028-02-29"],
    ["a stored list", "/", "/workspace/lists/L2"],
    ["a stored task address", "/", "/tasks/t1"],
    ["a stored settings page", "/", "/settings/data"],
    ["an address of its own over a stored one", "/board?group=priority", "/workspace/lists/L1"],
  ])("is the one the router opens: %s", async (_name, start, stored) => {
    const { router } = setup({ start, stored });
    await router.start();
    expect(likelyFirstView(start === "/" ? "" : `#${start}`, () => stored)).toBe(router.route().view);
  });
});

describe("a view's first visit", () => {
  it.each<[string, Record<string, Record<string, unknown>>, "calendar" | "board", Route]>([
    ["the calendar opens in its stored period", { calendar: { calView: "week" } }, "calendar", { view: "calendar", period: "week", date: "2026-12-14" }],
    ["a stored period of another kind reads as month", { calendar: { calView: "year", period: "week" } }, "calendar", { view: "calendar", period: "month", date: "2026-12-14" }],
    ["the board opens in its stored grouping", { board: { boardBy: "urg" } }, "board", { view: "board", group: "urgency" }],
    ["an unknown stored grouping is left out", { board: { boardBy: "team", group: "priority" } }, "board", { view: "board" }],
  ])("%s", async (_name, prefs, destination, expected) => {
    const { router } = setup({ prefs });
    await router.start();
    router.go(destination);
    expect(router.route()).toEqual(expected);
  });
});

describe("history", () => {
  it("adds no entry for the current address and keeps the newest 50 of 51 pushes", async () => {
    const { router } = setup();
    await router.start();
    router.navigate({ view: "upcoming" });
    expect(router.history.all()).toHaveLength(1);
    for (let i = 1; i <= 50; i++) router.navigate({ view: "workspace", list: `L${i}` });
    const entries = router.history.all();
    expect(entries).toHaveLength(50);
    expect(formatAddress(entries[0]!.route)).toBe("/workspace/lists/L1");
    expect(formatAddress(entries[49]!.route)).toBe("/workspace/lists/L50");
  });

  it("goes back and forward, drops the forward entries on a push, and follows the page history of its session", async () => {
    const { router, page } = setup();
    await router.start();
    router.navigate({ view: "board" });
    router.navigate({ view: "matrix" });
    router.back();
    expect(router.route().view).toBe("board");
    expect(router.canForward()).toBe(true);
    router.forward();
    expect(router.route().view).toBe("matrix");
    router.back();
    router.navigate({ view: "activity" });
    expect(router.canForward()).toBe(false);
    // A state of this session moves to its entry; another session's state is read from its address.
    const first = router.history.all()[0]!;
    page.pop({ nimbra: 1, session: "s1", serial: first.serial }, "/ignored");
    expect(router.route().view).toBe("upcoming");
    page.pop({ nimbra: 1, session: "s0", serial: first.serial }, "/dashboard?period=7");
    expect(router.route()).toEqual({ view: "dashboard", period: 7 });
  });

  it.each([
    [{ key: "ArrowLeft", altKey: true }, "back"],
    [{ key: "ArrowRight", altKey: true }, "forward"],
    [{ key: "ArrowLeft", altKey: true, shiftKey: true }, null],
    [{ key: "ArrowLeft", altKey: false }, null],
  ])("the key %j means %s in either direction of layout", async (key, meaning) => {
    const { router } = setup();
    await router.start();
    router.navigate({ view: "board" });
    router.navigate({ view: "matrix" });
    router.back();
    const acted = router.handleKey({ ctrlKey: false, metaKey: false, shiftKey: false, ...key });
    expect(acted).toBe(meaning !== null);
    expect(router.route().view).toBe(meaning === "back" ? "upcoming" : meaning === "forward" ? "matrix" : "board");
  });
});

describe("places", () => {
  it("opens a task route on the task's first list with the panel, or all lists with its state", async () => {
    const { router } = setup({ taskLists: { t1: "L2" } });
    await router.start();
    await router.openPath("/tasks/t1");
    expect(router.route()).toEqual({ view: "workspace", list: "L2", panel: { taskId: "t1" } });
    await router.openPath("/tasks/gone");
    expect(router.route()).toEqual({ view: "workspace", list: "all", panel: { taskId: "gone", state: "notfound" } });
  });

  it("goes to a view's remembered place with the current scope, and the editor opens on list views only", async () => {
    const { router } = setup();
    await router.start();
    router.navigate({ view: "workspace", list: "L1" });
    router.go("board");
    router.setScope("P1");
    router.go("workspace");
    expect(router.route()).toEqual({ view: "workspace", list: "L1", scope: "P1" });
    router.openTask("t5");
    expect(router.route()).toEqual({ view: "workspace", list: "L1", scope: "P1", panel: { taskId: "t5" } });
    router.navigate({ view: "settings", section: "data" });
    router.openTask("t6");
    expect(router.route()).toEqual({ view: "upcoming", panel: { taskId: "t6" } });
    expect(() => router.go("win-timer")).toThrow();
  });

  it("remembers the last route without its panel, and offers a retry when that fails", async () => {
    const { router, written, failures } = setup({ failWrites: true });
    await router.start();
    router.navigate({ view: "workspace", list: "L1", panel: { taskId: "t1" } });
    expect(written.at(-1)).toBe("/workspace/lists/L1");
    expect(failures.length).toBeGreaterThan(0);
    failures.at(-1)!();
    expect(written.at(-1)).toBe("/workspace/lists/L1");
  });
});

/** A window whose history refuses writes beyond 100 in 10 seconds, as WebKit does, on a clock the test moves. */
function limitedWindow() {
  let now = 0;
  const timers: { at: number; run: () => void }[] = [];
  const writes: number[] = [];
  const entries: { state: unknown; url: string }[] = [{ state: null, url: "/index.html?win=main#/" }];
  let at = 0;
  const listeners = new Set<(event: PopStateEvent) => void>();
  const location = { pathname: "/index.html", search: "?win=main", hash: "#/" };
  const record = (push: boolean) => (state: unknown, _title: string, url: string) => {
    if (writes.filter((t) => now - t < 10_000).length >= 100) throw new Error("SecurityError: more than 100 times per 10 seconds");
    writes.push(now);
    if (push) entries.splice(++at, entries.length, { state, url });
    else entries[at] = { state, url };
    location.hash = url.slice(url.indexOf("#"));
  };
  const win = {
    location,
    history: { pushState: record(true), replaceState: record(false) },
    addEventListener: (_type: string, fn: (event: PopStateEvent) => void) => listeners.add(fn),
    removeEventListener: (_type: string, fn: (event: PopStateEvent) => void) => listeners.delete(fn),
  } as unknown as Window;
  const clock = {
    now: () => now,
    later: (run: () => void, ms: number) => void timers.push({ at: now + ms, run }),
  };
  const advance = (ms: number) => {
    now += ms;
    for (const timer of timers.filter((t) => t.at <= now)) {
      timers.splice(timers.indexOf(timer), 1);
      timer.run();
    }
  };
  const back = () => {
    at--;
    location.hash = entries[at]!.url.slice(entries[at]!.url.indexOf("#"));
    for (const fn of listeners) fn({ state: entries[at]!.state } as PopStateEvent);
  };
  return { win, clock, advance, entries, back, address: () => location.hash.slice(1) };
}

describe("the page history under fast navigation", () => {
  it("never wedges the router, and catches the page address up once the engine's rate allows", async () => {
    const page = limitedWindow();
    const router = createRouter({
      page: fragmentHistory(page.win, page.clock),
      session: "s1",
      places: places(Array.from({ length: 300 }, (_, i) => `L${i}`)),
      memory: { read: () => undefined, write: () => true },
      today: () => "2026-12-14",
    });
    await router.start();
    for (let i = 0; i < 250; i++) {
      router.navigate({ view: "workspace", list: `L${i % 3}` });
      expect(router.route()).toEqual({ view: "workspace", list: `L${i % 3}` });
      page.advance(20);
    }
    // Picking the list shown before the burst ended works at once.
    router.navigate({ view: "workspace", list: "L7" });
    expect(router.route()).toEqual({ view: "workspace", list: "L7" });
    page.advance(10_001);
    expect(page.address()).toBe("/workspace/lists/L7");
    // Going back in the page history lands on an entry the router still holds, and the router follows it.
    page.back();
    expect(page.address()).toBe(formatAddress(router.route()));
    expect(router.route().view).toBe("workspace");
  });
});

describe("the writes after the frame", () => {
  const deferred = () => {
    const queue: (() => void)[] = [];
    return { later: (run: () => void) => void queue.push(run), run: () => queue.splice(0).forEach((run) => run()), queue };
  };

  it("shows the route at once and writes the page history in order, and the memory once, after the frame", async () => {
    const frame = deferred();
    const { router, page, written } = setup({ start: "/workspace/lists/L1", later: frame.later });
    await router.start();
    frame.run();
    written.length = 0;
    router.navigate({ view: "workspace", list: "L2" });
    router.navigate({ view: "settings", section: "data" });
    router.back();
    expect(router.route()).toEqual({ view: "workspace", list: "L2" });
    expect(page.stack.map((entry) => entry.address)).toEqual(["/workspace/lists/L1"]);
    expect(written).toEqual([]);
    // One frame for a burst of changes.
    expect(frame.queue).toHaveLength(1);
    frame.run();
    expect(page.stack.map((entry) => entry.address)).toEqual(["/workspace/lists/L1", "/workspace/lists/L2", "/workspace/lists/L2"]);
    expect(page.stack.at(-1)!.state.serial).toBe(router.history.current()!.serial);
    expect(written).toEqual(["/workspace/lists/L2"]);
  });

  it("drops the waiting page writes when the page history moves on its own, and writes what waits on dispose", async () => {
    const frame = deferred();
    const { router, page, written } = setup({ start: "/workspace/lists/L1", later: frame.later });
    await router.start();
    frame.run();
    router.navigate({ view: "workspace", list: "L2" });
    page.pop(null, "/settings/data");
    frame.run();
    expect(router.route()).toEqual({ view: "settings", section: "data" });
    expect(page.stack.map((entry) => entry.address)).toEqual(["/settings/data"]);
    router.navigate({ view: "upcoming" });
    router.dispose();
    expect(page.stack.at(-1)!.address).toBe("/upcoming");
    expect(written.at(-1)).toBe("/upcoming");
  });
});
