// The main window's data: the command runner over the native stage and the failed-writes journal, the read
// model that follows it, and the stored view preferences. What the workspace and the editor read and run.
//
//  1. the native stage (it also applies what closed windows left behind);
//  2. the runner with the window's command table; its snapshot loads;
//  3. typed text left in the journal is replayed quietly;
//  4. the read model loads and follows the runner and the other windows' "data:changed".
import { createSignal } from "solid-js";
import { domainCommandDefs } from "../../domain/commandDefs";
import { localZone } from "../../domain/dates";
import { repositoryReadModelSource } from "../../domain/readModelSource";
import { ReadModelStore } from "../../domain/readModelStore";
import type { IdGenerator } from "../../domain/ids";
import type { AppContainer } from "../../container/container";
import { viewPrefs } from "../../platform";
import { CommandRunner } from "../../runner/commandRunner";
import { replayJournal } from "../../runner/journalReplay";
import { repositorySnapshotSource } from "../../runner/snapshotSource";
import { FailedWritesJournal, nativeJournalStorage } from "../../store/stage/failedWritesJournal";
import { createNativeStage } from "../../store/stage/nativeStage";
import { browserStageStorage, webStageLocks } from "../../store/stage/stageStorage";
import { pageLanguage, translatorFor } from "../../i18n/texts";
import type { Feedback } from "../feedback/feedback";
import type { WorkspaceData } from "../workspace/workspaceData";

export interface MainData {
  readonly data: WorkspaceData;
  readonly runner: CommandRunner;
  readonly readModel: ReadModelStore;
  dispose(): void;
}

/**
 * Builds and loads the main window's data.
 *
 *     const main = await createMainData(container, feedback, log);
 *     <AppShell services={{ ..., data: main.data }} />
 */
export async function createMainData(container: AppContainer, feedback: Feedback, log: (line: string) => void): Promise<MainData> {
  const { platform, repos } = container;
  const executor = repos.context.executor;
  const clock = { now: () => new Date(platform.clock.now()).toISOString() };
  const ids: IdGenerator = { next: (kind) => `${kind}_${platform.ids.next("task").slice("task_".length)}` };
  const locks = typeof navigator !== "undefined" && navigator.locks ? webStageLocks(navigator.locks) : null;
  // 1.
  const stage = await createNativeStage({ executor, file: container.storeFile, storage: browserStageStorage(localStorage), locks, clock, log });
  // 2.
  const journal = new FailedWritesJournal({ storage: nativeJournalStorage(platform), sourceId: container.source.id, ids, clock, log });
  const runner = new CommandRunner({
    source: { id: container.source.id, snapshot: repositorySnapshotSource(repos), apply: stage.apply, stage: stage.stage },
    journal,
    bus: { emit: (event, fields) => platform.bus.emit(event, fields) },
    feedback,
    ids,
    clock,
    log,
  });
  const copyName = (name: string) => translatorFor(pageLanguage()).tt("task.copySuffix", { title: name });
  runner.register(domainCommandDefs({ zone: localZone, copyName }));
  await runner.load();
  // 3.
  await replayJournal(runner, journal).catch(() => log("[commands] the journal could not be replayed"));
  // 4.
  const readModel = new ReadModelStore({
    source: repositoryReadModelSource(repos),
    session: { hasPin: false, unlocked: false },
    bus: { on: (event, handler) => platform.bus.on(event, handler), emit: (event, fields) => platform.bus.emit(event, fields) },
    runner,
    log,
  });
  await readModel.load();
  const [model, setModel] = createSignal(readModel.get(), { equals: false });
  const [loaded, setLoaded] = createSignal(true);
  const stop = readModel.subscribe((next) => {
    setModel(next);
    setLoaded(true);
  });

  const prefs = viewPrefs(platform.storage, container.source.id);
  const doneExpanded = () => (container.settings.get() as { doneExpanded?: Record<string, boolean> }).doneExpanded ?? {};
  const data: WorkspaceData = {
    model,
    loaded,
    run: (name, input) => runner.run(name, input),
    undo: () => runner.undo(),
    now: () => platform.clock.now(),
    viewPrefs: {
      lookup: (view) => prefs.lookup(view, "main"),
      write: (view, record) => {
        if (!prefs.write(view, record).ok) log("[views] a view preference was not saved");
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
    dispose() {
      stop();
      readModel.dispose();
      runner.dispose();
      stage.dispose();
    },
  };
}
