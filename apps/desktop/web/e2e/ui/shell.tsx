// The application shell for the page tests: the real router, feedback, layers, workspace and editor over a
// small in-memory workspace whose commands are scripted. Every command is recorded with the page's time.
import { createMemo, createSignal, Show } from "solid-js";
import { render } from "solid-js/web";
import { buildReadModel, type ReadModelRows } from "../../src/domain/readModel";
import { createWindowBus } from "../../src/platform/bus";
import { createDeviceStorage } from "../../src/platform/storage";
import { LockStore } from "../../src/security/lockStore";
import { pinCrypto } from "../../src/security/pin";
import { securityActions } from "../../src/ui/security/bindActions";
import type { List, SmartList, Task } from "../../src/domain/model";
import { task as taskOf } from "../../src/domain/testing/fixtures";
import type { RunResult } from "../../src/runner/commandRunner";
import { createFeedback } from "../../src/ui/feedback/feedback";
import { Dialog } from "../../src/ui/layers/Dialog";
import { LayerContext } from "../../src/ui/layers/layerContext";
import { createLayerStack } from "../../src/ui/layers/layerStack";
import { Menu } from "../../src/ui/layers/Menu";
import { AppShell, preloadFirstView } from "../../src/ui/shell/AppShell";
import { createQuickCaptureControl } from "../../src/ui/capture/QuickCaptureOverlay";
import { ScopeControl } from "../../src/ui/frame/ScopeControl";
import { ViewFrame } from "../../src/ui/frame/ViewFrame";
import { ViewOptionsButton } from "../../src/ui/frame/ViewOptionsButton";
import type { FrameView } from "../../src/ui/frame/viewOptions";
import { createRouter, fragmentHistory } from "../../src/ui/shell/router";
import { afterNextPaint } from "../../src/ui/afterNextPaint";
import type { WorkspaceData } from "../../src/ui/workspace/workspaceData";
import { planViewMove, type ViewMoveInput } from "../../src/domain/viewMoves";
import { openSummary } from "../../src/ui/views/summaryState";
import { setFormattingPrefs } from "../../src/ui/translatorContext";
import { createAssistant, type AiProviderId } from "../../src/ai/assistant";
import { PlanOverlay } from "../../src/ui/ai/PlanOverlay";
import { closePlan, openPlan, planGoal } from "../../src/ui/ai/planState";
import { pageLanguage, translatorFor } from "../../src/i18n/texts";
import type { TimerActions } from "../../src/ui/security/securityActions";
import type { TimerState } from "../../src/domain/localRecords";
import type { AccountMenuServices, AccountMenuState } from "../../src/ui/shell/accountMenu";
import { shellOnboarding, type OnboardingFixture } from "./onboarding";
import { memoryTemplates } from "./templates";
import { initialSyncStatus, reduceSyncStatus, type SyncEvent, type SyncStatus } from "../../src/sync/status";
import type { ShellSync } from "../../src/ui/shell/SyncBadge";
import { createSharingSlot } from "../../src/sharing/slot";

const list = (id: string, title: string, order: number): List => ({
  id,
  title,
  color: null,
  order,
  isDefault: false,
  isSample: false,
  extra: null,
  createdAt: "2026-01-01T00:00:00.000Z",
  updatedAt: "2026-01-01T00:00:00.000Z",
  deletedAt: null,
});

export interface ShellFixture {
  lists?: [string, string][];
  tasks?: Partial<Task>[];
  /** Per command name, the answers in order (true: success); success when none is left. */
  answers?: Record<string, boolean[]>;
  /** How long each command takes, in ms. */
  delayMs?: number;
  /** Lists shared with the user as a viewer. */
  viewerLists?: string[];
  /** Sharing running: shared roots with the user's role, their members, and stopBeforeDelete's answers in order. */
  sharing?: { roots: ["list" | "project", string, "owner" | "editor" | "viewer"][]; members?: [userId: string, name: string, role: string][]; stops?: boolean[] };
  /** Top-level tasks that are also in other lists: [task id, list id]. */
  alsoIn?: [string, string][];
  /** Lists locked behind the device PIN, which is set and closed. */
  lockedLists?: string[];
  /** The window has the quick-capture overlay. */
  quickCapture?: boolean;
  /** The real PIN lock over the page's storage and window bus, its lock commands applied to the rows. */
  pin?: boolean;
  /** Projects: [id, name]; and which lists are in them: [list id, project id]. */
  projects?: [string, string][];
  listProjects?: [string, string][];
  /** The window has a command palette (its opening is recorded). */
  palette?: boolean;
  /** The window has its own command palette, its recents in the page's storage. */
  commandPalette?: boolean;
  /** The single-key preference (on when absent). */
  singleKey?: boolean;
  /** The window offers desktop features (Ctrl+1…8). */
  desktop?: boolean;
  /** The palette's commands of outside services fail. */
  paletteFails?: boolean;
  /** The desktop's sticky notes are offered (their openings are recorded). */
  sticky?: boolean;
  /** Dependencies between tasks: [predecessor id, successor id]. */
  dependencies?: [string, string][];
  /** Comments of tasks at the start: [task id, body]. */
  comments?: [string, string][];
  /** Smart lists: [id, name, rules]. */
  smartLists?: [string, string, Record<string, unknown>][];
  /** How many of the first view-option writes fail to be stored. */
  prefWritesFailing?: number;
  /** Stored view options per view. */
  prefs?: Record<string, Record<string, unknown>>;
  /** The digits preference ("arab" shows Arabic-Indic digits in Arabic). */
  digits?: "latn" | "arab";
  /** Activity events, any order: [task id, kind, minutes ago]. */
  events?: [string, string, number][];
  /** The session was unlocked with the PIN: locked lists show, but stay locked. */
  unlocked?: boolean;
  /** The AI assistant: its provider, whether consent was given, and the cloud service's sub-task answer. */
  ai?: { provider: AiProviderId; consent?: boolean; subtasks?: string[] };
  /** Tips, Next steps, the tour and Help over preferences in memory. */
  onboarding?: OnboardingFixture;
  /** Templates: [id, name, sub-task titles]. */
  templates?: [string, string, string[]][];
  /** A remote source's sync, driven by the test through `syncEvent`; "Sync now" answers in order (true: ok). */
  sync?: { status?: Partial<SyncStatus>; answers?: boolean[]; sources?: boolean };
  /** The device timer, running on a task with some minutes already banked; start and stop are recorded in `calls`. */
  timer?: { taskId?: string; bankedS?: number };
  /** The account menu's person (or none, or a server without accounts); its acts are recorded in `calls`. */
  account?: { state: AccountMenuState; quit?: boolean };
}

export interface CommandCall {
  name: string;
  input: unknown;
  at: number;
}

/** Mounts the shell on `root`; answers what the tests read. */
export function mountShell(root: HTMLElement, fixture: ShellFixture) {
  if (fixture.digits) setFormattingPrefs({ digits: fixture.digits, region: null, weekStart: null });
  const lists = (fixture.lists ?? [["L1", "Home"]]).map(([id, title], i) => list(id, title, i));
  const tasks = (fixture.tasks ?? []).map((fields, i) => taskOf({ id: `t${i}`, listId: lists[0]!.id, order: i, ...fields }));
  const [rows, setRows] = createSignal<ReadModelRows>({
    lists,
    projects: (fixture.projects ?? []).map(([id, name], order) => ({ id, name, color: null, order, isSample: false, extra: null, createdAt: "2026-01-01T00:00:00.000Z", updatedAt: "2026-01-01T00:00:00.000Z", deletedAt: null })),
    listProjects: (fixture.listProjects ?? []).map(([listId, projectId]) => ({ listId, projectId })),
    tasks,
    memberships: [
      ...tasks.filter((t) => t.parentId === null).map((t) => ({ taskId: t.id, listId: t.listId, order: t.order })),
      ...(fixture.alsoIn ?? []).map(([taskId, listId], order) => ({ taskId, listId, order })),
    ],
    locks: (fixture.lockedLists ?? []).map((entityId) => ({ entityType: "list" as const, entityId })),
    shares: [
      ...(fixture.viewerLists ?? []).map((entityId) => ({ entity: "list" as const, entityId, role: "viewer" as const, status: "active" as const })),
      ...(fixture.sharing?.roots ?? []).map(([entity, entityId, role]) => ({ entity, entityId, role, status: "active" as const })),
    ],
  });
  const lockStore = fixture.pin
    ? new LockStore({
        storage: createDeviceStorage(),
        bus: createWindowBus(new URLSearchParams(location.search).get("label") ?? "main") as never,
        label: new URLSearchParams(location.search).get("label") ?? "main",
        crypto: pinCrypto(),
        autoLock: () => null,
        now: () => Date.now(),
        log: () => undefined,
      })
    : null;
  const [lockState, setLockState] = createSignal(lockStore?.get() ?? null);
  lockStore?.subscribe(setLockState);
  // Built once per change of the rows or the lock, as the program's read-model store does.
  const model = createMemo(() =>
    buildReadModel(rows(), lockState() ? { hasPin: lockState()!.hasPin, unlocked: lockState()!.unlocked } : { hasPin: (fixture.lockedLists ?? []).length > 0, unlocked: fixture.unlocked ?? false }),
  );
  const [smartLists, setSmartLists] = createSignal<SmartList[]>(
    (fixture.smartLists ?? []).map(([id, name, rules], sortOrder) => ({ id, name, rules: rules as SmartList["rules"], sortOrder, isSample: false, createdAt: "2026-01-01T00:00:00.000Z", updatedAt: "2026-01-01T00:00:00.000Z", deletedAt: null })),
  );
  const calls: CommandCall[] = [];
  const answers = fixture.answers ?? {};
  const patchTask = (id: string, patch: Partial<Task>) =>
    setRows((current) => ({ ...current, tasks: current.tasks.map((t) => (t.id === id ? { ...t, ...patch } : t)) }));
  const prefs = new Map<string, Record<string, unknown>>(Object.entries(fixture.prefs ?? {}));
  let prefWritesFailing = fixture.prefWritesFailing ?? 0;
  const comments: { id: string; taskId: string; body: string; createdAt: string }[] = (fixture.comments ?? []).map(([taskId, body], i) => ({ id: `c${i}`, taskId, body, createdAt: "2026-01-01T00:00:00.000Z" }));
  const deleteList = (id: string) => setRows((current) => ({ ...current, lists: current.lists.map((l) => (l.id === id ? { ...l, deletedAt: "2026-01-02T00:00:00.000Z" } : l)) }));
  // The activity log: events made from the fixture's short form, and more added later as another window would.
  const [events, setEvents] = createSignal(
    (fixture.events ?? []).map(([taskId, kind, ago], seq) => ({ id: `evt${seq}`, seq, at: new Date(Date.now() - ago * 60_000).toISOString(), entityType: "task" as const, entityId: taskId, taskId, kind, payload: (kind === "statusChanged" ? { status: "in_progress", from: "todo" } : kind === "edited" ? { field: "notes" } : {}) as Record<string, string>, actorId: null, actorName: null, actorGender: null })),
  );
  const addEvent = (taskId: string, kind: string) => {
    setEvents((all) => [...all, { id: `evt${all.length}`, seq: all.length, at: new Date().toISOString(), entityType: "task" as const, entityId: taskId, taskId, kind, payload: (kind === "statusChanged" ? { status: "done", from: "todo" } : {}) as Record<string, string>, actorId: null, actorName: null, actorGender: null }]);
    setRows((current) => ({ ...current }));
  };
  // The views' moves run the real planner over the shown tasks.
  const applyViewMove = (input: ViewMoveInput) => {
    const state = { tasks: rows().tasks, memberships: [], lists: rows().lists, projects: [], listProjects: [], tags: [] };
    const plan = planViewMove(state, input.taskId, input.move, new Date().toISOString().slice(0, 10), input.week);
    if (plan.ok) patchTask(input.taskId, "status" in plan ? { status: plan.status } : plan.patch);
  };
  // The assistant over a stand-in of the cloud service that records what it was sent.
  const aiPrefs = { provider: fixture.ai?.provider ?? "off", consent: fixture.ai?.consent ? "2026-01-01T00:00:00.000Z" : null };
  const ai = fixture.ai
    ? createAssistant({
        prefs: { provider: () => aiPrefs.provider, consentAt: () => aiPrefs.consent, setConsent: (at) => void (aiPrefs.consent = at) },
        port: { source: () => ({ kind: "server", label: "Home server", address: "https://tasks.example.org" }), hasOnlineTokens: async () => false, offline: () => false, credential: async () => null, refresh: async () => "invalid" },
        fetch: () => Promise.reject(new TypeError("no network")),
        now: () => Date.now(),
        client: () => ({
          status: async () => ({ available: true, limit: null, used: 0, resetsAt: null }),
          subtasks: async (body) => (calls.push({ name: "ai:subtasks", input: body, at: performance.now() }), fixture.ai?.subtasks ?? []),
          priority: async () => ({ importance: "high", urgency: "high", reason: "Due soon" }),
          summary: async () => "A calm week.",
          plan: async (body) => (calls.push({ name: "ai:plan", input: body, at: performance.now() }), { projects: [], lists: [], tasks: [] }),
        }),
      })
    : undefined;
  // A running sharing service answering from the fixture: members of every root, stops in the given order.
  const sharingSlot = createSharingSlot();
  if (fixture.sharing) {
    const members = (fixture.sharing.members ?? []).map(([userId, displayName, role]) => ({ userId, displayName, email: null, username: userId, role, status: "active", grammaticalGender: "unspecified" }));
    const stops = [...(fixture.sharing.stops ?? [])];
    sharingSlot.set({
      load: async (entity: string, entityId: string) => {
        const share = rows().shares.find((candidate) => candidate.entity === entity && candidate.entityId === entityId && candidate.status === "active");
        if (!share) return { kind: "notShared" };
        return { kind: "shared", loaded: { share: { id: `shr_${entityId}`, entity, entityId, title: entityId, role: share.role, status: "active" }, role: share.role, members: [...members.filter((m) => m.role === "owner"), ...members.filter((m) => m.role !== "owner")], invites: [], you: "u1" } };
      },
      sharedWith: async () => members.filter((m) => m.role !== "owner").map((m) => m.displayName),
      stopBeforeDelete: async (entity: string, entityId: string) => {
        calls.push({ name: "share.stopBeforeDelete", input: { entity, entityId }, at: performance.now() });
        const ok = stops.shift() ?? true;
        if (ok) setRows((current) => ({ ...current, shares: current.shares.filter((share) => !(share.entity === entity && share.entityId === entityId)) }));
        return ok ? { ok: true, value: undefined } : { ok: false, key: "admin.err.generic" };
      },
    } as never);
  }
  /** The owner ends a share of this user's list: its rows go, and the tick reports who ended it. */
  const endShare = (listId: string, ownerName: string) => {
    setRows((current) => ({
      ...current,
      lists: current.lists.map((l) => (l.id === listId ? { ...l, deletedAt: "2026-01-02T00:00:00.000Z" } : l)),
      shares: current.shares.map((share) => (share.entityId === listId ? { ...share, status: "ended" as const } : share)),
    }));
    sharingSlot.ended({ shareId: `shr_${listId}`, entity: "list", entityId: listId, title: rows().lists.find((l) => l.id === listId)?.title ?? "", madeCopy: false, copyEntityId: null, copyName: null, ownerName, ownerGender: "unspecified", reason: "stopped" });
  };
  // A scripted device timer: one task at a time, its clock started when the fixture or a start asks.
  const timerRowOf = (taskId: string, bankedS = 0): TimerState => ({
    taskId, state: "running", sessionStartedAt: new Date().toISOString(), segmentStartedAt: new Date().toISOString(), bankedS,
    pausedAt: null, pauseReason: null, idlePendingS: 0, focusStartedAt: null, focusLengthMin: null, focusState: null, lastAliveAt: null,
  });
  const [timerRow, setTimerRow] = createSignal<TimerState | null>(fixture.timer?.taskId ? timerRowOf(fixture.timer.taskId, fixture.timer.bankedS) : null);
  const timer: TimerActions | null = fixture.timer
    ? {
        taskId: () => timerRow()?.taskId ?? null,
        row: timerRow,
        entriesOf: () => 0,
        start: (taskId) => (calls.push({ name: "timer.start", input: taskId, at: performance.now() }), setTimerRow(timerRowOf(taskId))),
        stop: (taskId) => (calls.push({ name: "timer.stop", input: taskId, at: performance.now() }), setTimerRow(null)),
        startFocus: () => undefined,
        pause: () => undefined,
        resume: () => undefined,
        keepIdle: () => undefined,
        discardIdle: () => undefined,
        editSpent: async () => false,
      }
    : null;
  const data: WorkspaceData = {
    ...(timer ? { timer } : {}),
    model,
    ...(fixture.sharing ? { sharing: { slot: sharingSlot, revokes: {} as never, signIn: () => undefined } } : {}),
    loaded: () => true,
    ...(ai ? { ai } : {}),
    now: () => Date.now(),
    async run(name, input): Promise<RunResult> {
      calls.push({ name, input, at: performance.now() });
      await new Promise((resolve) => setTimeout(resolve, fixture.delayMs ?? 20));
      const ok = answers[name]?.shift() ?? true;
      if (!ok) return { ok: false, error: new Error("refused"), cause: "storage" as never, toastId: null };
      const args = input as { taskId: string; value?: string; patch?: Partial<Task>; status?: Task["status"] };
      if (name === "task.edit") patchTask(args.taskId, { title: args.value! });
      if (name === "field.patch") patchTask(args.taskId, args.patch!);
      if (name === "field.status") patchTask(args.taskId, { status: args.status! });
      if (name === "view.move") applyViewMove(input as ViewMoveInput);
      if (name === "comment.add") comments.push({ id: `c${comments.length}`, taskId: args.taskId, body: (input as { body: string }).body, createdAt: new Date().toISOString() });
      if (name === "createTaskFromQuickAdd") {
        const title = (input as { parse: { title: string } }).parse.title;
        setRows((current) => {
          const added = taskOf({ id: `t${current.tasks.length}`, listId: lists[0]!.id, order: current.tasks.length, title });
          return { ...current, tasks: [...current.tasks, added], memberships: [...current.memberships, { taskId: added.id, listId: added.listId, order: added.order }] };
        });
        return { ok: true, slot: null, result: { writes: [], events: [], consequences: { taskId: `t${rows().tasks.length - 1}` } } } as RunResult;
      }
      if (name === "list.delete") deleteList((input as { listId: string }).listId);
      if (name === "workspace.lock") {
        const { id, remove } = input as { id: string; remove?: boolean };
        setRows((current) => ({ ...current, locks: [...current.locks.filter((l) => l.entityId !== id), ...(remove ? [] : [{ entityType: "list" as const, entityId: id }])] }));
      }
      if (name === "security.clearLocks") setRows((current) => ({ ...current, locks: [] }));
      if (name === "smart.save" && !(input as { id?: string }).id) {
        const { name: smartName, rules } = input as { name: string; rules: SmartList["rules"] };
        const id = `sl${smartLists().length}`;
        setSmartLists((current) => [...current, { id, name: smartName, rules, sortOrder: current.length, isSample: false, createdAt: "2026-01-01T00:00:00.000Z", updatedAt: "2026-01-01T00:00:00.000Z", deletedAt: null }]);
        return { ok: true, slot: null, result: { writes: [], events: [], consequences: { id } } } as RunResult;
      }
      if (name === "project.delete") {
        const { projectId } = input as { projectId: string };
        setRows((current) => ({ ...current, projects: current.projects.map((p) => (p.id === projectId ? { ...p, deletedAt: "2026-01-02T00:00:00.000Z" } : p)), listProjects: current.listProjects.filter((lp) => lp.projectId !== projectId) }));
      }
      return { ok: true, slot: null };
    },
    undo: async () => (calls.push({ name: "undo", input: null, at: performance.now() }), { ok: false, reason: "empty" }),
    viewPrefs: {
      lookup: (view) => prefs.get(view) ?? {},
      write: (view, record) => {
        if (prefWritesFailing > 0) return (prefWritesFailing--, false);
        prefs.set(view, record);
        return true;
      },
      forget(view) {
        const before = prefs.get(view);
        prefs.delete(view);
        return () => void (before === undefined ? prefs.delete(view) : prefs.set(view, before));
      },
    },
    smartLists,
    readActivity: async (_filter, page) => [...events()].sort((a, b) => (a.at < b.at ? 1 : a.at > b.at ? -1 : b.seq - a.seq)).slice(0, page.limit),
    // The views' reads: a "done" event for each done task with a completion time.
    readCompletions: async () =>
      rows()
        .tasks.filter((t) => t.status === "done" && t.completedAt)
        .map((t, seq) => ({ id: `evt_${t.id}`, seq, at: t.completedAt!, entityType: "task" as const, entityId: t.id, taskId: t.id, kind: "done", payload: { points: t.effort, listIds: [t.listId] }, actorId: null, actorName: null, actorGender: null })),
    saveFile: async (name, bytes) => (calls.push({ name: "saveFile", input: { name, text: new TextDecoder("utf-8", { ignoreBOM: true }).decode(bytes) }, at: performance.now() }), { status: "saved", path: `/tmp/${name}` }),
    doneExpanded: () => null,
    setDoneExpanded: () => undefined,
    openTaskWindow: (taskId) => void calls.push({ name: "openTaskWindow", input: taskId, at: performance.now() }),
    taskLink: (taskId) => `nimbra-e2e://tasks/${taskId}`,
    ...(fixture.dependencies
      ? {
          readDependencies: async () =>
            fixture.dependencies!.map(([predecessorId, successorId], i) => ({ id: `dep${i}`, predecessorId, successorId, createdAt: "2026-01-01T00:00:00.000Z", updatedAt: "2026-01-01T00:00:00.000Z", deletedAt: null })),
        }
      : {}),
    readCommentCounts: async () => {
      const counts = new Map<string, number>();
      for (const comment of comments) counts.set(comment.taskId, (counts.get(comment.taskId) ?? 0) + 1);
      return counts;
    },
    ...(fixture.sticky ? { openSticky: (kind: "task" | "list" | "smart", id: string) => void calls.push({ name: "openSticky", input: { kind, id }, at: performance.now() }) } : {}),
    ...(lockStore ? { security: securityActions(lockStore, async (name, input) => (await data.run(name, input)).ok, async () => [...rows().locks]) } : {}),
    readTask: async (taskId) => ({
      comments: comments
        .filter((c) => c.taskId === taskId)
        .map((c) => ({ ...c, authorId: null, authorName: null, editedAt: null, extra: null, updatedAt: c.createdAt, deletedAt: null })),
      events: [],
      attachments: [],
      timeEntries: [],
      dependencies: [],
      allDependencies: [],
    }),
  };
  const feedback = createFeedback({ timers: { now: () => Date.now(), setTimeout: (fn, ms) => setTimeout(fn, ms), clearTimeout: (h) => clearTimeout(h as number) }, log: () => undefined });
  const layers = createLayerStack();
  const memoryKey = "nimbra.windowState.main/main";
  const readMemory = () => JSON.parse(localStorage.getItem(memoryKey) ?? "{}") as Record<string, unknown>;
  const writeMemory = (changes: Record<string, unknown>) => (localStorage.setItem(memoryKey, JSON.stringify({ ...readMemory(), ...changes })), true);
  const router = createRouter({
    page: fragmentHistory(window),
    later: afterNextPaint,
    session: `s${Date.now()}`,
    places: {
      listUsable: (id) => rows().lists.some((l) => l.id === id && l.deletedAt === null),
      smartExists: (id) => smartLists().some((smart) => smart.id === id),
      projectExists: (id) => rows().projects.some((p) => p.id === id && p.deletedAt === null),
      resolveTask: async (taskId) => {
        const found = model().access.rows.get(taskId);
        return found ? { list: found.listIds[0] ?? "all" } : { list: "all", state: "notfound" };
      },
    },
    memory: {
      read: () => {
        const stored = localStorage.getItem(memoryKey);
        return stored ? (JSON.parse(stored) as { lastRoute?: string }).lastRoute : undefined;
      },
      write: (address) => writeMemory({ lastRoute: address }),
    },
    today: () => new Date().toISOString().slice(0, 10),
    saveFailed: (retry) => feedback.error({ key: "save.failed", group: "window-memory", retry }),
    openSummary: () => (router.closePanel(), openSummary()),
  });
  const [mode, setMode] = createSignal("system");
  const appearance = {
    mode,
    theme: () => "simple",
    setMode: (next: string) => void setMode(next),
    setTheme: () => undefined,
    themes: [
      { id: "simple", name: ["Simple", "بسيط"] as const },
      { id: "night", name: ["Night", "ليل"] as const },
    ],
  };
  const onboarding = fixture.onboarding ? shellOnboarding(fixture.onboarding, (view) => router.go(view as never), () => feedback.genericError("onboarding")) : null;
  const addTree = (listId: string, title: string, children: readonly string[]) => {
    const rootId = `t${rows().tasks.length}`;
    setRows((current) => {
      const order = current.memberships.filter((m) => m.listId === listId).length;
      const root = taskOf({ id: rootId, listId, order, title });
      const subs = children.map((child, i) => taskOf({ id: `${rootId}s${i}`, listId, parentId: rootId, order: i, title: child }));
      return { ...current, tasks: [...current.tasks, root, ...subs], memberships: [...current.memberships, { taskId: rootId, listId, order }] };
    });
    return rootId;
  };
  const templates = fixture.templates ? memoryTemplates(fixture.templates, data, calls, () => feedback, addTree) : null;
  if (templates) Object.assign(data, { templates: templates.store, run: templates.run, undo: templates.undo });
  const quickCapture = fixture.quickCapture ? { control: createQuickCaptureControl(), storage: createDeviceStorage(), sourceId: "local" } : null;
  const [syncStatus, setSyncStatus] = createSignal<SyncStatus>({ ...initialSyncStatus({ lastSyncedAt: Date.now() - 60_000, pending: 0 }), ...fixture.sync?.status });
  const syncEvent = (event: SyncEvent) => setSyncStatus((status) => reduceSyncStatus(status, event));
  const syncAnswers = [...(fixture.sync?.answers ?? [])];
  const sync: ShellSync | undefined = fixture.sync
    ? {
        status: syncStatus,
        sourceName: () => "Server “Home”",
        hasTasks: () => rows().tasks.length > 0,
        async syncNow() {
          calls.push({ name: "syncNow", input: null, at: performance.now() });
          return (syncAnswers.shift() ?? true) ? { ok: true } : { ok: false, cause: "http" };
        },
        continueWithoutWaiting() {
          calls.push({ name: "continueWithoutWaiting", input: null, at: performance.now() });
          syncEvent({ type: "continueWithoutWaiting" });
        },
        ...(fixture.sync.sources
          ? { sources: { list: () => [{ id: "local", labelKey: "sync.local", open: false }, { id: "ds_home", labelKey: "source.server", params: { name: "Home" }, open: true }], choose: (id: string) => void calls.push({ name: "chooseSource", input: id, at: performance.now() }) } }
          : {}),
        timers: { now: () => Date.now(), setTimeout: (fn, ms) => setTimeout(fn, ms), clearTimeout: (h) => clearTimeout(h), setInterval: (fn, ms) => setInterval(fn, ms), clearInterval: (h) => clearInterval(h) },
      }
    : undefined;
  const record = (name: string, input: unknown = null) => void calls.push({ name, input, at: performance.now() });
  const account: AccountMenuServices | undefined = fixture.account
    ? {
        state: () => fixture.account!.state,
        sourceName: () => translatorFor(pageLanguage()).tt("source.server", { name: "Home" }),
        signIn: (signUp) => record("account.signIn", signUp),
        signOut: () => record("account.signOut"),
        ...(fixture.account.quit ? { quit: () => record("account.quit") } : {}),
      }
    : undefined;
  const palette = fixture.commandPalette
    ? {
        storage: createDeviceStorage(),
        sourceId: "device",
        sourceName: () => "This device",
        context: () => ({ desktop: fixture.desktop === true, stickyWindows: false, aiOn: false, syncs: false, language: document.documentElement.lang === "ar" ? ("ar" as const) : ("en" as const) }),
        actions: {
          setLanguage: (language: "en" | "ar") => {
            calls.push({ name: "setLanguage", input: language, at: performance.now() });
            if (fixture.paletteFails) throw new Error("refused");
          },
        },
      }
    : undefined;
  const dispose = render(
    () => (
      <>
        <AppShell
          services={{
            router,
            feedback,
            layers,
            data,
            windows: null,
            safeMode: false,
            log: () => undefined,
            layoutMemory: { read: readMemory, write: writeMemory },
            appearance,
            ...(fixture.palette ? { openPalette: () => void calls.push({ name: "openPalette", input: null, at: performance.now() }) } : {}),
            ...(palette ? { palette } : {}),
            singleKey: () => fixture.singleKey ?? true,
            desktop: fixture.desktop === true,
            ...(quickCapture ? { quickCapture } : {}),
            ...(onboarding ? { onboarding: onboarding.onboarding } : {}),
            ...(sync ? { sync } : {}),
            ...(account ? { account } : {}),
          }}
        />
        <Show when={planGoal() !== null && ai}>
          {(assistant) => <PlanOverlay goal={planGoal() ?? ""} ai={assistant()} model={model} run={async (name, input) => (await data.run(name, input)).ok} onClose={closePlan} />}
        </Show>
      </>
    ),
    root,
  );
  // Started once the first view's module is in, as the main window has it by the time its data is read.
  const started = router.start().then(() => preloadFirstView(router.route().view));
  return {
    router,
    feedback,
    layers,
    calls,
    model,
    data,
    started,
    onboarding,
    /** Opens the Plan with AI overlay, as the capture window's hand-off does. */
    openPlan,
    /** Changes a task, as a write of another window would. */
    patchTask,
    /** The stored view options of a view. */
    storedPrefs: (view: string) => prefs.get(view) ?? null,
    /** Moves the scripted sync status by one event of the service. */
    syncEvent,
    /** Appends an activity event, as another window would. */
    addEvent,
    /** Deletes a list, as another window would. */
    deleteList,
    endShare,
    /** Opens a dialog with a button that opens a menu inside it. */
    dialogWithMenu() {
      const [menuAnchor, setMenuAnchor] = createSignal<HTMLElement | null>(null);
      const [open, setOpen] = createSignal(true);
      const host = document.createElement("div");
      document.body.append(host);
      render(
        () => (
          <LayerContext.Provider value={layers}>
            {open() && (
              <Dialog titleKey="view.options" onClose={() => setOpen(false)}>
                <button type="button" id="menu-anchor" onClick={(event) => setMenuAnchor(event.currentTarget)}>
                  menu
                </button>
                {menuAnchor() && (
                  <Menu
                    anchor={menuAnchor()!}
                    labelKey="menu.label"
                    entries={[{ kind: "item", id: "one", labelKey: "common.open", run: () => undefined }]}
                    onClose={() => setMenuAnchor(null)}
                  />
                )}
              </Dialog>
            )}
          </LayerContext.Provider>
        ),
        host,
      );
    },
    prefs,
    /** Draws the frame of a list view with its scope control and View options over the shell's data. */
    viewFrame(view: FrameView) {
      const host = document.createElement("div");
      host.id = "frame-host";
      document.body.append(host);
      render(
        () => (
          <LayerContext.Provider value={layers}>
            <ViewFrame
              titleKey={`nav.${view}`}
              header={
                <div class="view-frame__tools">
                  <ScopeControl router={router} model={model()} />
                  <ViewOptionsButton view={view} prefs={data.viewPrefs} feedback={feedback} />
                </div>
              }
              state={{ kind: "content" }}
            />
          </LayerContext.Provider>
        ),
        host,
      );
    },
    /** Opens a menu with a Color submenu at a button placed at (x, y) of the window. */
    menuWithSubmenu(x: number, y: number) {
      const [anchor, setAnchor] = createSignal<HTMLElement | null>(null);
      const host = document.createElement("div");
      document.body.append(host);
      const chosen: string[] = [];
      render(
        () => (
          <LayerContext.Provider value={layers}>
            <button type="button" id="sub-anchor" style={{ position: "fixed", left: `${x}px`, top: `${y}px` }} onClick={(event) => setAnchor(event.currentTarget)}>
              ⋯
            </button>
            {anchor() && (
              <Menu
                anchor={anchor()!}
                labelKey="menu.label"
                entries={[
                  { kind: "item", id: "open", labelKey: "common.open", run: () => chosen.push("open") },
                  { kind: "submenu", id: "color", labelKey: "common.more", entries: ["red", "blue", "green"].map((c) => ({ kind: "item" as const, id: c, labelKey: "common.open", checked: c === "blue", run: () => chosen.push(c) })) },
                ]}
                onClose={() => setAnchor(null)}
              />
            )}
          </LayerContext.Provider>
        ),
        host,
      );
      return chosen;
    },
    dispose,
  };
}
