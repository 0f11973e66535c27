// A satellite window for the page tests: the real chrome, screens and menus over a small workspace kept in the
// origin's local storage, so that two pages share it; a command writes the rows and announces "data:changed" on
// the real window bus, and the other pages read the rows again when they hear it.
import { createSignal } from "solid-js";
import { render } from "solid-js/web";
import { readIdentity } from "../../src/boot/roles";
import { buildReadModel, type ReadModelRows } from "../../src/domain/readModel";
import type { List, Task } from "../../src/domain/model";
import { task as taskOf } from "../../src/domain/testing/fixtures";
import { createDesktopPlatform } from "../../src/platform";
import { createWindowBus } from "../../src/platform/bus";
import type { RunResult } from "../../src/runner/commandRunner";
import { createFeedback } from "../../src/ui/feedback/feedback";
import { createLayerStack } from "../../src/ui/layers/layerStack";
import { SatelliteWindow } from "../../src/ui/satellites/SatelliteWindow";
import { createLocalTimer, type TimerView } from "../../src/ui/satellites/timerSource";
import type { WorkspaceData } from "../../src/ui/workspace/workspaceData";
import { createDeviceStorage } from "../../src/platform/storage";
import { LockStore } from "../../src/security/lockStore";
import { pinCrypto } from "../../src/security/pin";
import { securityActions } from "../../src/ui/security/bindActions";

const ROWS_KEY = "fixture.rows";
const LEDGER_KEY = "fixture.ledger";
const PIN_KEY = "fixture.pin";

export interface SatelliteFixture {
  lists?: [string, string][];
  tasks?: Partial<Task>[];
  /** The timer's state to start with (the timer window). */
  timer?: TimerView;
  /** Lists locked with the device PIN `pin` (the windows start with the lock closed). */
  lockedLists?: string[];
  /** Projects (id, name, list ids), and those locked with the PIN. */
  projects?: [string, string, string[]][];
  lockedProjects?: string[];
  pin?: string;
  /** The reminder ledger's snoozes. */
  ledger?: { taskId: string; snoozedUntil: string | null }[];
  /** The window starts as one that has not yet asked to be shown; `show` (answered by the mount) asks. */
  shownLater?: boolean;
}

const list = (id: string, title: string, order: number): List => ({
  id,
  title,
  color: null,
  order,
  isDefault: order === 0,
  isSample: false,
  extra: null,
  createdAt: "2026-01-01T00:00:00.000Z",
  updatedAt: "2026-01-01T00:00:00.000Z",
  deletedAt: null,
});

/** Seeds the shared rows (once per test, from one page). */
export function seedRows(fixture: SatelliteFixture): void {
  const lists = (fixture.lists ?? [["L1", "Home"]]).map(([id, title], i) => list(id, title, i));
  const tasks = (fixture.tasks ?? []).map((fields, i) => taskOf({ id: `t${i}`, listId: lists[0]!.id, order: i, ...fields }));
  const rows: ReadModelRows = {
    lists,
    projects: (fixture.projects ?? []).map(([id, name], order) => ({ id, name, color: null, order, isSample: false, extra: null, createdAt: "2026-01-01T00:00:00.000Z", updatedAt: "2026-01-01T00:00:00.000Z", deletedAt: null })),
    listProjects: (fixture.projects ?? []).flatMap(([projectId, , listIds]) => listIds.map((listId) => ({ listId, projectId }))),
    tasks,
    memberships: tasks.filter((t) => t.parentId === null).map((t) => ({ taskId: t.id, listId: t.listId, order: t.order })),
    locks: [
      ...(fixture.lockedLists ?? []).map((entityId) => ({ entityType: "list" as const, entityId })),
      ...(fixture.lockedProjects ?? []).map((entityId) => ({ entityType: "project" as const, entityId })),
    ],
    shares: [],
  };
  localStorage.setItem(ROWS_KEY, JSON.stringify(rows));
  localStorage.setItem(LEDGER_KEY, JSON.stringify(fixture.ledger ?? []));
  if (fixture.pin) localStorage.setItem(PIN_KEY, fixture.pin);
  else localStorage.removeItem(PIN_KEY);
}

/** Writes the ledger as the main window's reminder poller would (announced separately, see `announce`). */
export function writeLedger(rows: { taskId: string; snoozedUntil: string | null }[]): void {
  localStorage.setItem(LEDGER_KEY, JSON.stringify(rows));
}

/** The device PIN's lock store of a window, with the PIN set first where the seeded rows ask for one. */
async function lockStoreFor(label: string): Promise<LockStore | null> {
  const pin = localStorage.getItem(PIN_KEY);
  if (pin === null) return null;
  const store = new LockStore({ storage: createDeviceStorage(), bus: createWindowBus(label) as never, label, crypto: pinCrypto(), autoLock: () => null, now: () => Date.now(), log: () => undefined });
  if (!store.get().hasPin) {
    await store.setPin(pin);
    await store.lockNow();
  }
  return store;
}

export async function mountSatellite(root: HTMLElement, fixture: SatelliteFixture, log: (line: string) => void) {
  const platform = createDesktopPlatform({ log });
  const lockStore = await lockStoreFor(new URLSearchParams(location.search).get("label") ?? "satellite");
  const [lockState, setLockState] = createSignal(lockStore?.get() ?? null);
  lockStore?.subscribe(setLockState);
  const read = (): ReadModelRows => JSON.parse(localStorage.getItem(ROWS_KEY) ?? "null");
  const [rows, setRows] = createSignal(read());
  // Another page's write reaches this page's copy of local storage a little later than the bus event can, so
  // the rows are read again when the storage event says they arrived.
  const stopBus = platform.bus.on("data:changed", () => setRows(read()));
  const onStorage = (event: StorageEvent) => {
    if (event.key === ROWS_KEY) setRows(read());
  };
  addEventListener("storage", onStorage);
  const model = () => buildReadModel(rows(), { hasPin: lockState()?.hasPin ?? false, unlocked: lockState()?.unlocked ?? false });
  const calls: { name: string; input: unknown }[] = [];
  const patchTask = (id: string, patch: Partial<Task>) => {
    const next = { ...rows(), tasks: rows().tasks.map((t) => (t.id === id ? { ...t, ...patch } : t)) };
    localStorage.setItem(ROWS_KEY, JSON.stringify(next));
    setRows(next);
    platform.bus.emit("data:changed", { entities: ["task"], taskIds: [id] });
  };
  const data: WorkspaceData = {
    model,
    loaded: () => true,
    now: () => Date.now(),
    async run(name, input): Promise<RunResult> {
      calls.push({ name, input });
      const args = input as { taskId: string; taskIds?: string[]; value?: string; patch?: Partial<Task>; status?: Task["status"] };
      if (name === "task.edit") patchTask(args.taskId, { title: args.value! });
      if (name === "field.patch") patchTask(args.taskId, args.patch!);
      if (name === "sticky.setStatus" || name === "field.status") patchTask(args.taskId, { status: args.status! });
      if (name === "task.delete") for (const id of args.taskIds ?? []) patchTask(id, { deletedAt: new Date().toISOString() });
      return { ok: true, slot: null };
    },
    undo: async () => ({ ok: false, reason: "empty" }),
    viewPrefs: { lookup: () => ({}), write: () => undefined },
    doneExpanded: () => null,
    setDoneExpanded: () => undefined,
    openTaskWindow: (taskId) => void calls.push({ name: "openTaskWindow", input: taskId }),
    ...(lockStore ? { security: securityActions(lockStore, async () => true, async () => [...rows().locks]) } : {}),
  };
  const feedback = createFeedback({ timers: { now: () => Date.now(), setTimeout: (fn, ms) => setTimeout(fn, ms), clearTimeout: (h) => clearTimeout(h as number) }, log });
  const layers = createLayerStack();
  const timer = createLocalTimer(Date.now, (fn, ms) => {
    const handle = setInterval(fn, ms);
    return () => clearInterval(handle);
  });
  if (fixture.timer?.taskId) void timer.start(fixture.timer.taskId);
  const identity = readIdentity(location.search);
  const container = {
    platform,
    role: identity.role,
    source: { id: "local", kind: "device" },
    repos: { smartLists: { get: async () => null }, reminders: { all: async () => JSON.parse(localStorage.getItem(LEDGER_KEY) ?? "[]") } },
    settings: { get: () => ({ hotkey: "Ctrl+Shift+Space" }) },
  } as never;
  const [shown, setShown] = createSignal(fixture.shownLater !== true);
  const dispose = render(() => <SatelliteWindow container={container} identity={identity} data={data} feedback={feedback} layers={layers} timer={timer} log={log} shown={shown} />, root);
  return {
    calls,
    /** The window asks to be shown (see `shownLater`). */
    show: () => setShown(true),
    /** Tells the other windows, as a committed change does. */
    announce: (entities: string[]) => platform.bus.emit("data:changed", { entities }),
    dispose() {
      stopBus();
      removeEventListener("storage", onStorage);
      timer.dispose();
      lockStore?.dispose();
      dispose();
    },
  };
}
