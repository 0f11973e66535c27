// The main window's router: the current route, its own history, the page address that mirrors it, the
// remembered place of each view and the launch place. Every view, the settings pages and the palette navigate
// through it.
//
// The route's address lives in the fragment of the page address ("index.html?win=main#/workspace/all"): the
// program serves one page from its own scheme, so a reload must keep the page's path and query (and with them
// the window role and "safe=1") and only the fragment changes.
//
// Navigating, step by step:
//  1. normalise the route; nothing happens when its address equals the current one;
//  2. remember the outgoing route as the last place of its view;
//  3. push a history entry (at most `historyMax`, the oldest dropped) and the page history state;
//  4. notify (the route signal), write `lastRoute` to the window memory;
//  5. a task route is then resolved to the workspace of the task's list with the editor open.
import { createSignal, type Accessor } from "solid-js";
import { destination, type DestinationId } from "./destinations";
import { formatAddress, isListView, normaliseRoute, parseAddress, scopeOf, withoutPanel, type ListView, type Panel, type Route, type View } from "../../domain/route";
import { RouteHistory } from "./routeHistory";

/** The page history as far as the router uses it. */
export interface PageHistoryPort {
  /** The route address the page shows now (from its fragment), "/" when none. */
  address(): string;
  push(state: PageState, address: string): void;
  replace(state: PageState, address: string): void;
  onPop(listener: (state: unknown, address: string) => void): () => void;
}

export interface PageState {
  readonly nimbra: 1;
  readonly session: string;
  readonly serial: number;
}

/** What the router asks of the data: which places still exist, and where a task lives. */
export interface RouterPlaces {
  listUsable(listId: string): boolean;
  smartExists(smartId: string): boolean;
  projectExists(projectId: string): boolean;
  /** Waits for the read model, then answers the task's place: its first list (or "all") and its panel state. */
  resolveTask(taskId: string): Promise<{ list: string; state?: Panel["state"] }>;
}

export interface RouterOptions {
  page: PageHistoryPort;
  /** "s" + the page's start time: page history states of another session are re-read from their address. */
  session: string;
  places: RouterPlaces;
  /** The stored `lastRoute` of the main window, and its write (false when it failed). */
  memory: { read(): string | undefined; write(address: string): boolean };
  /** The view preference record of a view, for the options of its first visit. */
  viewPrefs?: (view: View) => Record<string, unknown>;
  today: () => string;
  /** Raises the "save.failed" error (group "window-memory") with its retry. */
  saveFailed?: (retry: () => void) => void;
  openSummary?: () => void;
  max?: number;
  /**
   * Runs the page history and window memory writes of a route change; they cost a few milliseconds each in the
   * engine, so the main window runs them once the frame that shows the new route is painted (`afterNextPaint`).
   * Without it they run at once.
   */
  later?: (run: () => void) => void;
}

export interface KeyLike {
  key: string;
  altKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  target?: EventTarget | null;
}

export interface Router {
  readonly route: Accessor<Route>;
  readonly history: RouteHistory;
  canBack(): boolean;
  canForward(): boolean;
  navigate(route: Route): void;
  replace(route: Route): void;
  /** Reads an address and navigates; resolves when a pending task resolution has finished. */
  openPath(address: string): Promise<void>;
  go(id: DestinationId): void;
  openTask(taskId: string): void;
  closePanel(): void;
  setScope(projectId: string | undefined): void;
  back(): void;
  forward(): void;
  /** Alt with ArrowLeft (back) or ArrowRight (forward), no other modifier; true when it acted. */
  handleKey(event: KeyLike): boolean;
  /** Mouse button 3 is back, 4 is forward; true when it acted. */
  handleMouseButton(button: number): boolean;
  /** The newest entry up to the current one that is a place to return to, without its panel; else Upcoming. */
  lastPlace(): Route;
  /** Attaches to the page history and opens the launch place. */
  start(): Promise<void>;
  /** True while the route shown is the launch place restored at start, before any navigation. */
  readonly atLaunchPlace: Accessor<boolean>;
  dispose(): void;
}

const isState = (value: unknown, session: string): value is PageState =>
  typeof value === "object" && value !== null && (value as PageState).nimbra === 1 && (value as PageState).session === session && typeof (value as PageState).serial === "number";

const PLACE_REFUSED: readonly View[] = ["task", "join", "notFound"];

/**
 * The router of the main window.
 *
 *     const router = createRouter({ page: fragmentHistory(window), session: `s${Date.now()}`, places, memory, today });
 *     await router.start();
 *     router.navigate({ view: "workspace", list: "all" });
 */
export function createRouter(options: RouterOptions): Router {
  const { page, session, places } = options;
  const history = new RouteHistory(options.max);
  const [route, setRoute] = createSignal<Route>({ view: "upcoming" }, { equals: false });
  const [position, setPosition] = createSignal(0);
  const [atLaunchPlace, setAtLaunchPlace] = createSignal(false);
  const lastOfView = new Map<View, Route>();
  let resolution = 0;
  let pendingResolution: Promise<void> = Promise.resolve();
  const stops: (() => void)[] = [];

  const stateOf = (serial: number): PageState => ({ nimbra: 1, session, serial });

  // The writes waiting for the frame, in order; the window memory keeps only the newest place.
  let pageWrites: { push: boolean; state: PageState; address: string }[] = [];
  let memoryWrite: string | null = null;
  let flushing = false;
  function flush(): void {
    flushing = false;
    const writes = pageWrites;
    pageWrites = [];
    for (const write of writes) (write.push ? page.push : page.replace).call(page, write.state, write.address);
    const address = memoryWrite;
    memoryWrite = null;
    if (address !== null) remember(address);
  }
  function schedule(): void {
    if (!options.later) return flush();
    if (flushing) return;
    flushing = true;
    options.later(() => flushing && flush());
  }
  function writePage(push: boolean, state: PageState, address: string): void {
    pageWrites.push({ push, state, address });
    schedule();
  }

  function remember(address: string): void {
    if (options.memory.write(address)) return;
    options.saveFailed?.(() => remember(address));
  }

  function show(next: Route): void {
    setAtLaunchPlace(false);
    setRoute(next);
    setPosition((n) => n + 1);
    if (!PLACE_REFUSED.includes(next.view)) {
      memoryWrite = formatAddress(withoutPanel(next));
      schedule();
    }
    if (next.view === "task") pendingResolution = resolveTask(next.taskId);
  }

  function commit(next: Route, mode: "push" | "replace"): void {
    const normal = normaliseRoute(next);
    const address = formatAddress(normal);
    const current = history.current();
    if (mode === "push" && current && formatAddress(current.route) === address) {
      // Asking for the page already shown still leaves the launch place: the user chose to be here.
      setAtLaunchPlace(false);
      return;
    }
    if (current) lastOfView.set(current.route.view, current.route);
    const entry = mode === "push" ? history.push(normal) : history.replace(normal);
    writePage(mode === "push", stateOf(entry.serial), address);
    show(normal);
  }

  async function resolveTask(taskId: string): Promise<void> {
    const mine = ++resolution;
    let place: { list: string; state?: Panel["state"] };
    try {
      place = await places.resolveTask(taskId);
    } catch {
      place = { list: "all", state: "notfound" };
    }
    // A newer navigation cancels an older resolution.
    if (mine !== resolution || route().view !== "task") return;
    const panel: Panel = place.state ? { taskId, state: place.state } : { taskId };
    commit({ view: "workspace", list: place.list, panel }, "replace");
  }

  function rememberedPlace(view: View, carried: { scope?: string; panel?: Panel }): Route {
    const last = lastOfView.get(view);
    const scope = carried.scope !== undefined ? { scope: carried.scope } : {};
    const prefs = options.viewPrefs?.(view) ?? {};
    switch (view) {
      case "workspace":
        return last?.view === "workspace" ? { ...last, ...scope } : { view: "workspace", list: "all", ...scope, ...(carried.panel ? { panel: carried.panel } : {}) };
      case "calendar": {
        if (last?.view === "calendar") return { ...last, ...scope };
        const period = prefs.calView === "week" || prefs.calView === "day" ? prefs.calView : "month";
        return { view: "calendar", period, date: options.today(), ...scope };
      }
      case "settings":
        return last?.view === "settings" ? { view: "settings", section: last.section, ...scope } : { view: "settings", section: "appearance", ...scope };
      case "board":
      case "timeline":
      case "dashboard":
      case "activity":
        if (last?.view === view) return { ...last, ...scope };
        return { ...parseAddress(`/${view}?${optionQuery(view, prefs)}`).route, ...scope } as Route;
      default:
        return { view, ...scope } as Route;
    }
  }

  function openParsed(address: string, mode: "push" | "replace"): Promise<void> {
    const parsed = parseAddress(address);
    let next = parsed.route;
    if (parsed.remembered) {
      next = rememberedPlace(parsed.remembered, { scope: scopeOf(parsed.route), panel: "panel" in parsed.route ? parsed.route.panel : undefined });
      if ("panel" in parsed.route && parsed.route.panel && isListView(next.view)) next = { ...next, panel: parsed.route.panel } as Route;
    }
    commit(next, mode);
    return next.view === "task" ? pendingResolution : Promise.resolve();
  }

  /** The launch place: the stored last route, checked against what still exists. */
  function launchPlace(): Route | null {
    const stored = options.memory.read();
    if (!stored) return null;
    const parsed = parseAddress(stored);
    let next = parsed.route;
    if (PLACE_REFUSED.includes(next.view)) return null;
    if (parsed.remembered) next = rememberedPlace(parsed.remembered, {});
    const scope = scopeOf(next);
    if (scope !== undefined && !places.projectExists(scope)) {
      const { scope: _dropped, ...rest } = next as Route & { scope?: string };
      next = rest as Route;
    }
    if (next.view === "workspace") {
      const gone = next.smart !== undefined ? !places.smartExists(next.smart) : next.list !== "all" && !places.listUsable(next.list);
      if (gone) next = { view: "workspace", list: "all", ...(scopeOf(next) !== undefined ? { scope: scopeOf(next) } : {}) };
    }
    return withoutPanel(next);
  }

  /** Moves through the history by one entry, back (-1) or forward (1). */
  function step(direction: -1 | 1): void {
    const target = history.peek(direction);
    if (!target) return;
    lastOfView.set(route().view, route());
    history.moveTo(target.serial);
    writePage(false, stateOf(target.serial), formatAddress(target.route));
    resolution++;
    show(target.route);
  }

  const router: Router = {
    route,
    history,
    atLaunchPlace,
    canBack: () => (position(), history.canBack()),
    canForward: () => (position(), history.canForward()),
    navigate: (next) => {
      resolution++;
      commit(next, "push");
    },
    replace: (next) => {
      resolution++;
      commit(next, "replace");
    },
    openPath(address) {
      resolution++;
      return openParsed(address, "push");
    },
    go(id) {
      const target = destination(id);
      if (target.host === "panel") {
        options.openSummary?.();
        return;
      }
      if (target.host !== "view" || target.view === null) throw new Error(`the destination ${id} is not a view`);
      const current = route();
      router.navigate(rememberedPlace(target.view, { scope: scopeOf(current) }));
    },
    openTask(taskId) {
      const current = route();
      if (isListView(current.view)) router.navigate({ ...(current as Route & { view: ListView }), panel: { taskId } } as Route);
      else router.navigate({ view: "upcoming", panel: { taskId }, ...(scopeOf(current) !== undefined ? { scope: scopeOf(current) } : {}) });
    },
    closePanel() {
      const current = route();
      if ("panel" in current && current.panel) router.navigate(withoutPanel(current));
    },
    setScope(projectId) {
      const current = route();
      if (current.view === "task" || current.view === "join" || current.view === "notFound") return;
      const { scope: _old, ...rest } = current as Route & { scope?: string };
      router.navigate((projectId === undefined ? rest : { ...rest, scope: projectId }) as Route);
    },
    back: () => step(-1),
    forward: () => step(1),
    handleKey(event) {
      if (!event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return false;
      if (event.key !== "ArrowLeft" && event.key !== "ArrowRight") return false;
      const target = event.target as Element | null | undefined;
      if (target && typeof target.closest === "function" && target.closest("[data-timeline-bar]")) return false;
      // ArrowLeft is back in both directions of layout: the arrow names the key a user learnt, not a side.
      if (event.key === "ArrowLeft") router.back();
      else router.forward();
      return true;
    },
    handleMouseButton(button) {
      if (button === 3) router.back();
      else if (button === 4) router.forward();
      else return false;
      return true;
    },
    lastPlace() {
      const entries = history.upToCurrent();
      for (let i = entries.length - 1; i >= 0; i--) {
        const candidate = entries[i]!.route;
        if (!PLACE_REFUSED.includes(candidate.view)) return withoutPanel(candidate);
      }
      return { view: "upcoming" };
    },
    async start() {
      stops.push(
        page.onPop((state, address) => {
          // The page history moved on its own: writes made for the route it left would undo that move.
          pageWrites = [];
          if (isState(state, session) && history.moveTo(state.serial)) {
            show(history.current()!.route);
            return;
          }
          void openParsed(address, "replace");
        }),
      );
      const address = page.address();
      const launch = address === "/" || address.startsWith("/?") ? launchPlace() : null;
      if (launch) {
        commit(launch, "replace");
        setAtLaunchPlace(true);
        return;
      }
      await openParsed(address, "replace");
    },
    dispose() {
      if (flushing) flush();
      for (const stop of stops.splice(0)) stop();
    },
  };

  return router;
}

/**
 * The view the main window's router is likely to open first: at a launch (no address in the page's fragment) the
 * remembered place, else the address's view. A guess only: the router still decides, and a wrong one costs a module
 * loaded early.
 *
 *     likelyFirstView("", () => "/calendar")   // "calendar"
 */
export function likelyFirstView(fragment: string, remembered: () => string | undefined): View {
  const address = fragment.length > 1 ? fragment.slice(1) : "/";
  const launch = address === "/" || address.startsWith("/?");
  const stored = launch ? remembered() : undefined;
  const place = stored ? parseAddress(stored).route.view : null;
  return place !== null && !PLACE_REFUSED.includes(place) ? place : parseAddress(address).route.view;
}

/** The board's stored grouping (`boardBy`) as the address names it. */
const BOARD_BY: Readonly<Record<string, string>> = { status: "status", priority: "priority", imp: "importance", urg: "urgency" };

function optionQuery(view: View, prefs: Record<string, unknown>): string {
  const keys: Record<string, string[]> = { timeline: ["zoom", "from"], dashboard: ["period"], activity: ["filter"] };
  const query = new URLSearchParams();
  if (view === "board" && typeof prefs.boardBy === "string" && Object.hasOwn(BOARD_BY, prefs.boardBy)) query.set("group", BOARD_BY[prefs.boardBy]!);
  for (const key of keys[view] ?? []) {
    const value = prefs[key];
    if (typeof value === "string" || typeof value === "number") query.set(key, String(value));
  }
  return query.toString();
}

/** WebKit refuses a page's history writes beyond 100 in 10 seconds; the page history keeps below that. */
const PAGE_WRITES_MAX = 90;
const PAGE_WRITES_SPAN_MS = 10_000;

/** The clock of the page history's write limit. */
export interface PageWriteClock {
  now(): number;
  later(run: () => void, ms: number): void;
}

/**
 * The page history of a window, the route kept in the fragment of its address. Writes beyond the engine's
 * rate are held and written, merged into one, once the rate allows: the router's own history keeps every
 * entry, so fast keyboard navigation never leaves it out of step with what it shows.
 *
 *     const page = fragmentHistory(window);
 */
export function fragmentHistory(
  win: Window,
  clock: PageWriteClock = { now: () => win.performance.now(), later: (run, ms) => void win.setTimeout(run, ms) },
): PageHistoryPort {
  const routeAddress = () => {
    const hash = win.location.hash;
    return hash.length > 1 ? hash.slice(1) : "/";
  };
  const pageAddress = (address: string) => `${win.location.pathname}${win.location.search}#${address}`;
  const recent: number[] = [];
  let held: { push: boolean; state: PageState; address: string } | null = null;
  let waiting = false;

  const wait = (ms: number) => {
    if (waiting) return;
    waiting = true;
    clock.later(() => {
      waiting = false;
      const next = held;
      held = null;
      if (next) write(next.push, next.state, next.address);
    }, Math.max(1, ms));
  };

  function write(push: boolean, state: PageState, address: string): void {
    const now = clock.now();
    while (recent.length > 0 && now - recent[0]! >= PAGE_WRITES_SPAN_MS) recent.shift();
    if (held !== null || recent.length >= PAGE_WRITES_MAX) {
      // A held push stays a push: the entries it stands for still need their place in the page history.
      held = { push: push || (held?.push ?? false), state, address };
      wait(recent.length > 0 ? recent[0]! + PAGE_WRITES_SPAN_MS - now + 1 : PAGE_WRITES_SPAN_MS);
      return;
    }
    recent.push(now);
    try {
      if (push) win.history.pushState(state, "", pageAddress(address));
      else win.history.replaceState(state, "", pageAddress(address));
    } catch {
      // Refused all the same (the engine counts writes the router did not make): tried again later.
      held = { push, state, address };
      wait(PAGE_WRITES_SPAN_MS);
    }
  }

  return {
    address: routeAddress,
    push: (state, address) => write(true, state, address),
    replace: (state, address) => write(false, state, address),
    onPop(listener) {
      const handler = (event: PopStateEvent) => {
        // The page history moved on its own: a held write would take it back to an older place.
        held = null;
        listener(event.state, routeAddress());
      };
      win.addEventListener("popstate", handler);
      return () => win.removeEventListener("popstate", handler);
    },
  };
}
