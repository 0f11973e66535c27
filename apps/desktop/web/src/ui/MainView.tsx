// The main window's view: the first-run check decides whether the application shell or onboarding starts; while
// the store's data is being read, the opening panel shows (only after a short wait, then for a minimum time).
import { createSignal, ErrorBoundary, Match, onMount, Switch } from "solid-js";
import { kNumber } from "../config/k";
import type { AppContainer } from "../container/container";
import { MainCrashPanel } from "../crash/MainCrashPanel";
import { BootFrame } from "./frame/BootFrame";
import { MainShell } from "./shell/MainShell";
import { createDelayedVisibility } from "./panels/delayedVisibility";
import { OpeningPanel } from "./panels/OpeningPanel";
import { StartStep } from "./onboarding/StartStep";
import { SetupFlow } from "./onboarding/SetupFlow";
import { applyPendingStart, createSetupServices } from "./onboarding/setupServices";

export type MainStart = "shell" | "onboarding";

// A store with data: a task, a project, or a list other than the live default list.
const HAS_DATA_SQL =
  "SELECT (SELECT COUNT(*) FROM tasks) + (SELECT COUNT(*) FROM projects) + (SELECT COUNT(*) FROM lists WHERE NOT (is_default = 1 AND deleted_at IS NULL)) AS n";

/**
 * The first-run rule: the shell for a store that was initialised or cannot be read; onboarding for an empty
 * store on a device without preferences (never in safe mode).
 */
export async function firstRunStart(container: AppContainer): Promise<MainStart> {
  try {
    if ((await container.repos.deviceMeta.get("store_initialised_at")) !== null) return "shell";
    const [row] = await container.repos.context.executor.select(HAS_DATA_SQL);
    const empty = Number(row?.n) === 0;
    const hasPrefs = container.platform.storage.keys("nimbra.pref.").length > 0;
    return !container.options.safeMode && empty && !hasPrefs ? "onboarding" : "shell";
  } catch {
    return "shell";
  }
}

export function MainView(props: { container: AppContainer; log: (line: string) => void; onFirstLayout: () => void }) {
  const { container } = props;
  const [start, setStart] = createSignal<MainStart | null>(null);
  const [skipped, setSkipped] = createSignal(false);
  const timers = { now: container.platform.clock.now, setTimeout: container.platform.clock.setTimeout, clearTimeout: container.platform.clock.clearTimeout as (h: never) => void };
  const opening = createDelayedVisibility(() => start() === null, timers, kNumber("spinnerDelayMs"), kNumber("spinnerMinMs"));
  onMount(() => {
    props.onFirstLayout();
    void firstRunStart(container).then(async (first) => {
      if (first === "shell") await applyPendingStart(container, props.log);
      setStart(first);
    });
  });
  const windows = container.platform.windows;
  const windowOps = { minimize: () => windows.minimize(), toggleMaximize: () => windows.toggleMaximize(), close: () => windows.close() };
  return (
    <ErrorBoundary
      fallback={(error) => {
        container.diagnostics.report("window", error);
        return (
          <MainCrashPanel
            error={error}
            diagnostics={container.diagnostics}
            crashLoop={container.crashLoop}
            windows={windowOps}
            relaunch={(options) => container.platform.lifecycle.relaunch(options)}
            timers={timers}
            log={props.log}
          />
        );
      }}
    >
      <Switch>
        <Match when={opening()}>
          <BootFrame windows={windowOps} logPrefix="[boot]" log={props.log}>
            <OpeningPanel />
          </BootFrame>
        </Match>
        <Match when={start() === "onboarding"}>
          <BootFrame windows={windowOps} logPrefix="[boot]" log={props.log}>
            <SetupFlow
              services={createSetupServices(container, { log: props.log, skipped: () => (setSkipped(true), setStart("shell")) })}
              start={(hooks) => <StartStep container={container} log={props.log} done={hooks.done} only={hooks.only} intercept={hooks.intercept} />}
              done={() => (setSkipped(false), setStart("shell"))}
            />
          </BootFrame>
        </Match>
        <Match when={start() !== null}>
          <MainShell container={container} start={start()!} log={props.log} {...(skipped() ? { finishSetup: () => setStart("onboarding") } : {})} />
        </Match>
      </Switch>
    </ErrorBoundary>
  );
}
