// A window's data, the same in every role: the command runner over the native stage and the failed-writes
// journal, the read model that follows it, and the stored view preferences. What the workspace, the editor and
// the satellite screens read and run.
//
//  1. the native stage (it also applies what closed windows left behind);
//  2. the runner with the window's command table; its snapshot loads (in the main window its live rows, the
//     deleted tasks after the first frame);
//  3. typed text left in the journal is replayed quietly;
//  4. the read model loads and follows the runner and the other windows' "data:changed", as the runner does.
//
// A task window shows first what its first frame needs (firstView.ts): its read model starts from the task's own
// rows, and steps 2-4 read the whole workspace when the window asks for it (`fill`, once it is shown). The capture
// window, built hidden while the main window boots in the same web process, reads the lists alone: its form shows
// nothing else, and the whole workspace is read once it is shown or its first command runs.
import { createTemplateStore } from "../templates/templateStore";
import { createSignal } from "solid-js";
import { kNumber } from "../../config/k";
import { attachmentFileCommands, createAttachmentService } from "../../os/attachmentFiles";
import { otherStoresAttachmentIds } from "../../os/otherStores";
import { canWrite, rowOf } from "../../domain/readModel";
import { domainCommandDefs } from "../../domain/commandDefs";
import { localZone } from "../../domain/dates";
import { repositoryReadModelSource } from "../../domain/readModelSource";
import { ReadModelStore, type DataChangedFields } from "../../domain/readModelStore";
import { ensureDeviceId } from "../../boot/deviceId";
import { formatAddress } from "../../domain/route";
import type { IdGenerator } from "../../domain/ids";
import type { SmartList } from "../../domain/model";
import type { AppContainer } from "../../container/container";
import { readWindowMemory, viewPrefs } from "../../platform";
import { CommandRunner } from "../../runner/commandRunner";
import { viewerWriteRefusal } from "../../sharing/viewerWrites";
import { replayJournal } from "../../runner/journalReplay";
import { repositorySnapshotSource } from "../../runner/snapshotSource";
import { FailedWritesJournal, nativeJournalStorage } from "../../store/stage/failedWritesJournal";
import { createNativeStage } from "../../store/stage/nativeStage";
import { browserStageStorage, webStageLocks } from "../../store/stage/stageStorage";
import { pageLanguage, translatorFor } from "../../i18n/texts";
import type { Feedback } from "../feedback/feedback";
import { createWindowLock, type WindowLock } from "../../security/windowLock";
import { lockCommandDefs } from "../../security/lockCommands";
import { timerCommandDefs } from "../../timer/commands";
import { aiCommandDefs } from "../../ai/commands";
import { createAssistant, type AiProviderId } from "../../ai/assistant";
import { createSyncPort } from "../../ai/source";
import { TimerStore } from "../../timer/timerStore";
import { watchTimer } from "../../timer/watchers";
import { startTimerService, type TimerService } from "../../timer/timerService";
import { securityActions, timerActions } from "../security/bindActions";
import type { WorkspaceData } from "../workspace/workspaceData";
import type { Id } from "../../domain/model";
import { commentCounts } from "./commentCounts";
import { firstViewSource, listsFirstSource, taskFirstRows } from "./firstView";
import { MAIN_MARKS, markMain } from "../../boot/mainMarks";

/** The entity words of "data:changed" after which the smart lists are read again. */
const SMART_LIST_WORDS = new Set(["smartList", "smart_list", "restore"]);

export interface WindowData {
  readonly data: WorkspaceData;
  readonly runner: CommandRunner;
  readonly readModel: ReadModelStore;
  /** Replays the failed writes of this source; answers how many are left. */
  replayJournal(): Promise<number>;
  /** Reads the whole workspace when the window started from its first view or its lists; at once otherwise. */
  fill(): Promise<void>;
  /** Reads the deleted tasks when the window started from its live rows (the main window); resolves once they are in. */
  complete(): Promise<void>;
  readonly timer: TimerStore;
  readonly lock: WindowLock;
  /** This window's own changes and the other windows' "data:changed", with the entity words they name. */
  onDataChanged(listener: (entities: readonly string[]) => void): () => void;
  dispose(): void;
}

/**
 * Builds and loads a window's data; the view preferences are looked up under the window's role.
 *
 *     const main = await createWindowData(container, feedback, log);
 *     <AppShell services={{ ..., data: main.data }} />
 */
export async function createWindowData(
  container: AppContainer,
  feedback: Feedback,
  log: (line: string) => void,
  options: { readonly firstTask?: Id | null; readonly listsFirst?: boolean } = {},
): Promise<WindowData> {
  const firstTask = options.firstTask ?? null;
  const { platform, repos } = container;
  const role = container.role;
  const executor = repos.context.executor;
  const clock = { now: () => new Date(platform.clock.now()).toISOString() };
  const ids: IdGenerator = { next: (kind) => `${kind}_${platform.ids.next("task").slice("task_".length)}` };
  const locks = typeof navigator !== "undefined" && navigator.locks ? webStageLocks(navigator.locks) : null;
  // A task window's first reads go out at once, beside the stage's: its first frame waits for one round of them.
  const rowSource = repositoryReadModelSource(repos);
  const taskSource =
    firstTask === null
      ? null
      : firstViewSource(rowSource, () => taskFirstRows(repos.tasks, firstTask), (changed) => platform.bus.on("data:changed", changed));
  const listsSource = firstTask === null && options.listsFirst ? listsFirstSource(rowSource) : null;
  // Whether steps 2-4 read the whole workspace now, or when the window asks for it (`fill`).
  const wholeNow = taskSource === null && listsSource === null;
  // 1.
  const stage = await createNativeStage({ executor, file: container.storeFile, storage: browserStageStorage(localStorage), locks, clock, log });
  const mark = role === "main" ? markMain : () => undefined;
  mark(MAIN_MARKS.stage);
  // What this window tells the other windows it changed (its commands' commits and undos, and the read model's
  // committed changes) is told to its own followers too, with the same entity words.
  const ownChanges = new Set<(fields: DataChangedFields) => void>();
  const onOwnChange = (follower: (fields: DataChangedFields) => void) => {
    ownChanges.add(follower);
    return () => void ownChanges.delete(follower);
  };
  const announce = (fields: DataChangedFields) => {
    platform.bus.emit("data:changed", fields);
    for (const follower of [...ownChanges]) follower(fields);
  };
  // Smart lists live outside the read model: read again whenever a change of this window or another names them.
  // The first read goes along with the rows.
  const [smartLists, setSmartLists] = createSignal<readonly SmartList[]>([]);
  const readSmartLists = () => repos.smartLists.list().then(setSmartLists, () => log("[smart] the smart lists could not be read"));
  const smartRead = readSmartLists();
  // 2.
  const journal = new FailedWritesJournal({ storage: nativeJournalStorage(platform), sourceId: container.source.id, ids, clock, log });
  let readModelReady = false;
  const runner = new CommandRunner({
    source: { id: container.source.id, snapshot: repositorySnapshotSource(repos), apply: stage.apply, stage: stage.stage },
    journal,
    bus: { emit: (_event, fields) => announce(fields) },
    feedback,
    ids,
    clock,
    log,
    // A viewer's change to a shared list is refused before it is queued; the model exists once step 4 ran.
    refuse: (writes): Error | null => (readModelReady ? viewerWriteRefusal(readModel.get(), writes) : null),
  });
  const copyName = (name: string) => translatorFor(pageLanguage()).tt("task.copySuffix", { title: name });
  runner.register(domainCommandDefs({ zone: localZone, copyName }));
  const canEdit = (taskId: string) => {
    const found = rowOf(readModel.get(), taskId);
    return found.row !== null && canWrite(found.access);
  };
  runner.register(attachmentFileCommands(canEdit) as unknown as Parameters<typeof runner.register>[0]);
  runner.register(timerCommandDefs());
  runner.register(lockCommandDefs());
  runner.register(aiCommandDefs());
  const loadRunner = async () => {
    await runner.load();
    // 3.
    await replayJournal(runner, journal).catch(() => log("[commands] the journal could not be replayed"));
  };
  // The main window shows its live rows before the deleted tasks are read (`complete`), unless typed text waits in
  // the journal: its replay runs commands, which work on every row.
  const liveFirst = firstTask === null && role === "main";
  // The main window's device-local rows (PIN locks, shares) are read along with the runner's rows; the read model
  // takes them on its first load unless the journal's replay ran commands in between.
  let firstLocal: ReturnType<typeof rowSource.loadLocal> | null = null;
  if (liveFirst) {
    // Counted while the rows are read: an empty journal, the usual case, costs no turn of its own.
    const counted = journal.count().catch(() => 1);
    firstLocal = rowSource.loadLocal();
    firstLocal.catch(() => undefined);
    await runner.loadLiveFirst();
    // A journal that cannot be counted may hold typed text: read every row first, as when it holds some.
    const waiting = await counted;
    if (waiting > 0) {
      firstLocal = null;
      await loadRunner();
    }
  } else if (wholeNow) await loadRunner();
  mark(MAIN_MARKS.rows);
  // 4.
  // The PIN lock decides what the read model may show; it starts closed whenever a PIN exists.
  const prefsNow = () => container.settings.get() as { autoLock?: number | null; idlePause?: boolean; idleAfter?: number };
  // The container's lock when it has one (it outlives this data); else one of this data's own.
  const ownLock: WindowLock | null = container.session
    ? null
    : createWindowLock(platform, {
        autoLock: () => prefsNow().autoLock,
        hasLocks: async () => (await repos.locks.list()).length > 0,
        onAutoLockChange: (run) => container.settings.subscribe((_p, changed) => changed.includes("autoLock") && run()),
        log,
      });
  const lock: WindowLock = container.session ? { store: container.session.store, dispose: () => undefined } : ownLock!;
  const sessionOf = () => ({ hasPin: lock.store.get().hasPin, unlocked: lock.store.get().unlocked });
  const takeLocal = () => {
    const first = firstLocal;
    firstLocal = null;
    return first ?? rowSource.loadLocal();
  };
  const readModel: ReadModelStore = new ReadModelStore({
    source: taskSource ?? listsSource ?? { ...rowSource, loadLocal: takeLocal },
    session: sessionOf(),
    bus: { on: (event, handler) => platform.bus.on(event, handler), emit: (_event, fields) => announce(fields) },
    runner,
    log,
  });
  await readModel.load();
  // Only the first load may take the early read: later ones read afresh.
  firstLocal = null;
  readModelReady = true;
  mark(MAIN_MARKS.model);
  const stopLock = lock.store.subscribe(() => readModel.setSession(sessionOf()));

  // The device timer: this window's store and, in the main window, its service.
  const tr = () => translatorFor(pageLanguage());
  const deviceId = ensureDeviceId(platform.storage, () => platform.ids.next("task"));
  const titleOf = (taskId: string) => {
    const { visibility, row } = rowOf(readModel.get(), taskId);
    return visibility === "visible" && row ? row.task.title : tr().tt("lock.hiddenTask");
  };
  const timer = new TimerStore({
    deviceId: deviceId,
    readTimer: () => repos.timer.get(),
    readTotals: () => repos.timeEntries.totals(),
    runCommand: (name, input, options) => runner.run(name, input, options),
    onDataChanged: (handler) => platform.bus.on("data:changed", handler),
    notify: (key, params) => void feedback.show({ kind: "info", key, params }),
    titleOf,
    formatMinutes: (minutes) => tr().fmt.dur(minutes),
    now: () => platform.clock.now(),
    log,
  });
  // The main window and task windows draw the timer's card; the others tell by a notice.
  const stopWatch = watchTimer({ store: timer, now: () => platform.clock.now(), cards: role === "main" || role === "task", notice: (key, params, action) => void feedback.show({ kind: "info", key, params, action }) });
  // Launch recovery, the heartbeat and the idle check run once per program, in the main window.
  const timerService: TimerService | null =
    role === "main"
      ? startTimerService({
          store: timer,
          idleSeconds: () => platform.idle.idleSeconds(),
          prefs: prefsNow,
          now: () => platform.clock.now(),
          log,
        })
      : null;
  if (timerService === null) void timer.reload();
  const [model, setModel] = createSignal(readModel.get(), { equals: false });
  const [loaded, setLoaded] = createSignal(true);
  const counts = commentCounts(() => repos.comments.countsByTask());
  let shownModel = readModel.get();
  const stop = readModel.subscribe((next) => {
    // Told before the screens see the model, whose change may ask for the counts.
    counts.modelChanged(shownModel, next);
    shownModel = next;
    setModel(next);
    setLoaded(true);
  });

  // Another window's change makes the runner's copy stale: the parts it names are read again, and the read model
  // follows the runner. A restore also empties the undo slot, whose record would undo over the restored data.
  const stopFollowing = platform.bus.on("data:changed", (payload) => {
    if (payload.entities.includes("restore")) runner.clearUndo();
    runner.refresh(payload.entities).catch(() => log("[commands] another window's change could not be read"));
  });

  const attachments = createAttachmentService({
    files: platform.files.attachments,
    opener: platform.opener,
    run: async (name, input) => (await runner.run(name, input, { silent: true, noRetry: true })).ok,
    canEdit,
    liveAttachmentIds: async (taskId) => (await repos.attachments.listByTask(taskId)).map((a) => a.id),
    localFiles: () => repos.attachments.localFiles(),
    otherSourcesIds: () => otherStoresAttachmentIds({ bridge: platform, openFile: container.storeFile }),
    newId: () => platform.ids.next("attachment"),
    allowReveal: (path) => platform.files.allowReveal(path),
    notices: { error: (key, group) => void feedback.error({ key, group }) },
    log,
  });
  // Main keeps the attachments folder tidy: once at start, and after every change of attachments once its undo
  // time has passed.
  let reconcileTimer: ReturnType<typeof setTimeout> | null = null;
  const stopReconcile =
    container.role === "main"
      ? platform.bus.on("data:changed", ({ entities }) => {
          if (!entities.includes("attachment")) return;
          if (reconcileTimer !== null) clearTimeout(reconcileTimer);
          reconcileTimer = setTimeout(() => void attachments.reconcile().catch(() => log("[attachments] the files could not be reconciled")), kNumber("toastUndoMs"));
        })
      : () => undefined;
  // No screen waits for the sweep (it reads every data source's store): it runs once the first view is painted.
  if (container.role === "main")
    void Promise.resolve(container.services.ready)
      .then(() => attachments.sweep())
      .catch(() => log("[attachments] the attachment service could not start"));
  if (firstTask === null) await smartRead;
  mark(MAIN_MARKS.data);
  const onDataChanged = (listener: (entities: readonly string[]) => void) => {
    const stops = [onOwnChange(({ entities }) => listener(entities)), platform.bus.on("data:changed", ({ entities }) => listener(entities))];
    return () => stops.forEach((stopOne) => stopOne());
  };
  const stopSmart = [
    onDataChanged((entities) => counts.dataChanged(entities)),
    onDataChanged((entities) => {
      if (entities.some((entity) => SMART_LIST_WORDS.has(entity))) void readSmartLists();
    }),
  ];

  const templates = createTemplateStore(
    {
      list: () => repos.templates.list(),
      onOwnChange: (handler) => onOwnChange(({ entities }) => handler(entities)),
      onDataChanged: (handler) => platform.bus.on("data:changed", ({ entities }) => handler(entities)),
    },
    log,
  );
  stopSmart.push(() => templates.dispose());

  const prefs = viewPrefs(platform.storage, container.source.id);
  // Links are written in the build's own scheme ("nimbra", "nimbra-dev" or "nimbra-e2e"). Only main may read the
  // launch arguments; another window's read is refused, so it keeps the release scheme without asking.
  let scheme = "nimbra";
  if (role === "main") void platform.launchArgs().then((args) => (scheme = args.scheme || scheme), () => undefined);
  let filled: Promise<void> | null = null;
  // The runner's snapshot, then the read model over it (it reads the runner's rows once they are loaded).
  const fill = () =>
    wholeNow
      ? Promise.resolve()
      : (filled ??= loadRunner().then(() => {
          listsSource?.widen();
          return readModel.load();
        }));
  const doneExpanded = () => (container.settings.get() as { doneExpanded?: Record<string, boolean> }).doneExpanded ?? {};
  // The assistant: its preferences, and the open source's address and credential.
  const aiPrefs = () => container.settings.get() as { aiProvider?: AiProviderId; aiConsentAt?: string | null };
  const ai = createAssistant({
    prefs: {
      provider: () => aiPrefs().aiProvider ?? "off",
      consentAt: () => aiPrefs().aiConsentAt ?? null,
      setConsent: (at) => {
        if (!container.settings.set("aiConsentAt", at).ok) log("[ai] the consent could not be saved");
      },
    },
    port: createSyncPort({
      source: container.source,
      storage: platform.storage,
      tokens: container.accounts?.tokens ?? null,
      syncState: () => container.sync.store().state,
      fetch: (input, init) => platform.fetch(input, init),
      clock: platform.clock,
      log,
    }),
    fetch: (input, init) => platform.fetch(input, init),
    now: () => platform.clock.now(),
  });
  // Deleting a task stops the timer running on it in the same command.
  const runCommand: WorkspaceData["run"] = (name, input) =>
    runner.run(name, name === "task.delete" || name === "bulk.delete" ? { ...(input as object), timer: { state: timer.get().timer, deviceId: deviceId } } : input);
  const data: WorkspaceData = {
    model,
    loaded,
    ai,
    registerFlush: (flusher) => container.services.flush.addFlusher(flusher),
    attachments,
    // A window that shows the lists alone reads the whole workspace before its first command: the command and
    // the check of what a viewer may change see every row.
    run: listsSource ? (name, input) => fill().catch(() => undefined).then(() => runCommand(name, input)) : runCommand,
    undo: () => runner.undo(),
    now: () => platform.clock.now(),
    smartLists,
    templates,
    viewPrefs: {
      lookup: (view) => prefs.lookup(view, role),
      write: (view, record) => {
        const saved = prefs.write(view, record).ok;
        if (!saved) log("[views] a view preference was not saved");
        return saved;
      },
      forget: (view) => {
        const undo = prefs.forget(view);
        return () => {
          if (!undo().ok) log("[views] a view preference was not saved");
        };
      },
    },
    doneExpanded: (key) => doneExpanded()[key] ?? null,
    setDoneExpanded: (key, expanded) => void container.settings.set("doneExpanded", { ...doneExpanded(), [key]: expanded }),
    security: securityActions(lock.store, (name, input) => runner.run(name, input).then((r) => r.ok), () => repos.locks.list()),
    timer: timerActions(timer, () => container.settings.get() as { focusLen?: unknown }),
    copyText: async (text) => (await platform.clipboard.writeText(text)).ok,
    readCommentCounts: () => counts.read(),
    taskLink: (taskId) => `${scheme}:/${formatAddress({ view: "task", taskId })}`,
    openTaskWindow(taskId) {
      platform.windows.open("task", { id: taskId }, { focus: true }).catch(() => feedback.genericError("window"));
    },
    ...(platform.capabilities.windows && !container.options.safeMode
      ? {
          openSticky(kind: "task" | "list" | "smart", id: string) {
            const role = kind === "task" ? "stickyTask" : kind === "smart" ? "stickySmart" : "sticky";
            const stored = readWindowMemory(platform.storage, role, id).keepOnTop;
            platform.windows
              .open(role, { id, ...(stored !== undefined ? { keepOnTop: stored } : {}) }, { focus: true })
              .catch(() => feedback.genericError("window"));
          },
        }
      : {}),
    async readTask(taskId) {
      const [comments, events, attachments, timeEntries, dependencies] = await Promise.all([
        repos.comments.listByTask(taskId),
        repos.activity.listByTask(taskId, { limit: 100 }),
        repos.attachments.listByTask(taskId),
        repos.timeEntries.listByTask(taskId),
        repos.dependencies.list(),
      ]);
      return { comments, events, attachments, timeEntries, dependencies: dependencies.filter((link) => link.predecessorId === taskId || link.successorId === taskId), allDependencies: dependencies };
    },
    readActivity: (filter, page) => repos.activity.listRecent(filter.kinds ? { kinds: filter.kinds } : {}, page),
    readDependencies: () => repos.dependencies.list(),
    readTimeEntries: (since) => repos.timeEntries.listSince(since),
    readCompletions: (limit) => repos.activity.listRecent({ kinds: ["done", "recurrenceRolled"] }, { limit }),
    saveFile: (name, bytes) => platform.files.saveFile(name, "text/csv", bytes),
    revealInFolder: (path) => platform.opener.revealInFolder(path),
  };
  return {
    data,
    runner,
    readModel,
    replayJournal: () => replayJournal(runner, journal),
    fill,
    complete: () => (liveFirst ? runner.load() : Promise.resolve()),
    timer,
    lock,
    onDataChanged,
    dispose() {
      for (const stopOne of stopSmart) stopOne();
      attachments.dispose();
      stopReconcile();
      if (reconcileTimer !== null) clearTimeout(reconcileTimer);
      stop();
      stopFollowing();
      stopLock();
      timerService?.stop();
      stopWatch();
      timer.dispose();
      ownLock?.dispose();
      readModel.dispose();
      runner.dispose();
      stage.dispose();
    },
  };
}
