// The start step of the first run: start empty, with the sample projects, from a backup file or with the 1.x
// data found on this PC. The backup and 1.x choices run as import jobs shown in the import panel.
import { createSignal, For, onCleanup, onMount, Show } from "solid-js";
import type { AppContainer } from "../../container/container";
import { createImportJob, type ImportJob, type JobView } from "../../backup/job";
import { backupMaxBytes, tooLargeError } from "../../backup/read";
import type { StartChoice } from "../../backup/firstRun";
import { useTexts } from "../language";
import { ImportPanel } from "./ImportPanel";
import { checkNextStep } from "./nextSteps";
import { startEmpty, startSample } from "./startChoices";
import "./onboarding.css";

const MIB = 1_048_576;
/** The failure of a backup job whose file dialog was closed: back to the choices, nothing to report. */
const NO_FILE = "no_file";

interface Choice {
  id: StartChoice;
  label: string;
  hint: string;
}

const CHOICES: readonly Choice[] = [
  { id: "empty", label: "onb.start.empty", hint: "onb.start.emptyHint" },
  { id: "sample", label: "onb.start.sample", hint: "onb.start.sampleHint" },
  { id: "backup", label: "onb.start.backup", hint: "onb.start.backupHint" },
  { id: "v1", label: "onb.start.v1", hint: "onb.start.v1Hint" },
];

export function StartStep(props: {
  container: AppContainer;
  log(line: string): void;
  done(): void;
  toast?(key: string): void;
  /** The choices setup allows here (all when absent). */
  only?: readonly StartChoice[] | null;
  /** Setup's look at the chosen start first: true when it took the finish over. */
  intercept?(choice: StartChoice): Promise<boolean>;
}) {
  const toast = props.toast;
  const t = useTexts();
  const { container } = props;
  const platform = container.platform;
  const [choice, setChoice] = createSignal<StartChoice>("empty");
  const [v1Found, setV1Found] = createSignal(false);
  const [busy, setBusy] = createSignal(false);
  const [job, setJob] = createSignal<ImportJob<string> | null>(null);
  const [view, setView] = createSignal<JobView<string> | null>(null);
  const language = () => (document.documentElement.getAttribute("lang") === "ar" ? "ar" : "en");
  const defaultList = () => startEmpty(container, language());

  onMount(() => {
    void container.options.v1Import?.detect().then((found) => setV1Found(found.found), () => setV1Found(false));
  });

  const startJob = (next: ImportJob<string>) => {
    setJob(next);
    setView(next.view());
    const stop = next.subscribe((v) => {
      setView(v);
      if (v.phase === "completed") props.done();
      if (v.phase === "canceled" || (v.phase === "failed" && v.failure?.code === NO_FILE)) {
        if (v.phase === "canceled") toast?.("boot.importCanceled");
        setJob(null);
        setView(null);
        setBusy(false);
      }
    });
    onCleanup(stop);
    next.start().catch(() => props.log("[import] the import could not start"));
  };

  const backupJob = () =>
    createImportJob<string, { read: ReturnType<NonNullable<typeof container.options.backupRestore>["validate"]> } | null>(
      {
        async stage(report) {
          const opened = await platform.files.openBackup();
          if (opened === null) throw Object.assign(new Error("no file chosen"), { code: NO_FILE });
          if (opened.bytes.length > backupMaxBytes()) throw tooLargeError();
          const read = container.options.backupRestore!.validate(opened.bytes);
          report(0, read.facts.counts.tasks);
          return { file: opened.name, staged: { read } };
        },
        async commit(staged) {
          await container.options.backupRestore!.restore(staged!.read);
          await defaultList();
          checkNextStep(container.settings, "import");
        },
      },
      { log: props.log },
    );

  const v1Job = () =>
    createImportJob<string, null>(
      {
        async stage() {
          const found = await container.options.v1Import!.detect();
          if (!found.found) throw Object.assign(new Error("no v1 store"), { code: "not_found" });
          return { file: "nimbra.db", staged: null };
        },
        async commit() {
          const result = await container.options.v1Import!.run();
          if (result.outcome !== "restored") throw Object.assign(new Error(result.outcome), { code: result.outcome });
          await defaultList();
          checkNextStep(container.settings, "import");
        },
      },
      { log: props.log },
    );

  const finish = async () => {
    if (busy()) return;
    setBusy(true);
    try {
      if (props.intercept && (await props.intercept(choice()))) {
        setBusy(false);
        return;
      }
      switch (choice()) {
        case "empty":
          await startEmpty(container, language());
          props.done();
          return;
        case "sample":
          await startSample(container, language());
          props.done();
          return;
        case "backup":
          startJob(backupJob());
          return;
        case "v1":
          startJob(v1Job());
          return;
      }
    } catch (error) {
      props.log(`[onboarding] the start could not be applied ${error instanceof Error ? error.name : "error"}`);
      setBusy(false);
    }
  };

  return (
    <Show
      when={view()}
      fallback={
        <section class="panel" data-panel="setup-start" data-setup-step="start">
          <h1 class="panel__title">{t()("onb.start.title")}</h1>
          <p class="panel__body">{t()("onb.start.body")}</p>
          <div class="choices" role="radiogroup" aria-label={t()("onb.start.title")}>
            <For each={CHOICES.filter((c) => (props.only ? props.only.includes(c.id) : c.id === "v1" ? v1Found() : c.id !== "backup" || container.options.backupRestore !== undefined))}>
              {(c) => (
                <button type="button" class="choice" role="radio" aria-checked={choice() === c.id} data-choice={c.id} onClick={() => setChoice(c.id)}>
                  <strong>{t()(c.label)}</strong>
                  <span class="choice__hint">{t()(c.hint)}</span>
                </button>
              )}
            </For>
          </div>
          <div class="panel__actions">
            <button type="button" class="btn btn--primary" data-action="setup-finish" disabled={busy()} onClick={() => void finish()}>
              {t()("onb.getStarted")}
            </button>
          </div>
        </section>
      }
    >
      {(current) => (
        <ImportPanel
          view={current()}
          maxMb={backupMaxBytes() / MIB}
          cancel={() => job()?.cancel()}
          retry={() => {
            const j = job();
            if (!j) return;
            j.reset();
            j.start().catch(() => props.log("[import] the import could not start"));
          }}
        />
      )}
    </Show>
  );
}
