// The main window's view: the first-run check decides whether the application shell or onboarding starts; while
// the store's data is being read, the opening panel shows (only after a short wait, then for a minimum time).
import { createSignal, ErrorBoundary, Match, onMount, Switch } from "solid-js";
import { kNumber } from "../config/k";
import type { AppContainer } from "../container/container";
import { MainCrashPanel } from "../crash/MainCrashPanel";
import { BootFrame } from "./frame/BootFrame";
import { createDelayedVisibility } from "./panels/delayedVisibility";
import { OpeningPanel } from "./panels/OpeningPanel";
import { StartStep } from "./onboarding/StartStep";
import { SetupFlow } from "./onboarding/SetupFlow";
import { applyPendingStart, createSetupServices } from "./onboarding/setupServices";
import { firstRunStart, type MainStart } from "./firstRun";
import { createSourcesLocation } from "./onboarding/sourcesLocation";
import { createSourcesServices } from "./sources/createSourcesServices";
import { onlineServiceAddress } from "../account/onlineService";
import { pageLanguage, translatorFor } from "../i18n/texts";
import { lazyNamed } from "./lazyNamed";

// The shell is a module of its own: a very first start paints onboarding without it, and loads it once that has
// painted. A start on the shell loads it as soon as the first-run check has chosen it, and shows it whole.
const MainShell = lazyNamed(() => import("./shell/MainShell"), "MainShell");
/** Loads the shell's module; a failed load is left to the shell itself, which then fails where it is shown. */
const loadShell = () => MainShell.preload().then(() => undefined, () => undefined);

/** Setup's data location over the data sources of this window (the switch relaunches into the chosen place). */
function setupLocation(container: AppContainer, log: (line: string) => void) {
  const onlineAddress = onlineServiceAddress(container.platform.storage);
  const sources = createSourcesServices(container, { log, formatTime: (at) => translatorFor(pageLanguage()).fmt.relTime(at), ports: { onlineAddress } });
  return createSourcesLocation(sources, onlineAddress);
}

export function MainView(props: {
  container: AppContainer;
  log: (line: string) => void;
  onFirstLayout: () => void;
  /** The first screen the user works in is on the page: setup, or the shell with its data. */
  onFirstView?: () => void;
}) {
  const { container } = props;
  const [start, setStart] = createSignal<MainStart | null>(null);
  const [skipped, setSkipped] = createSignal(false);
  // Setup ran in this window (or its start waited for a source switch): the very first run, when the tour may
  // start by itself.
  const [firstRun, setFirstRun] = createSignal(false);
  const timers = { now: container.platform.clock.now, setTimeout: container.platform.clock.setTimeout, clearTimeout: container.platform.clock.clearTimeout as (h: never) => void };
  const opening = createDelayedVisibility(() => start() === null, timers, kNumber("spinnerDelayMs"), kNumber("spinnerMinMs"));
  onMount(() => {
    props.onFirstLayout();
    void firstRunStart(container).then(async (first) => {
      if (first === "shell") {
        const shell = loadShell();
        if (await applyPendingStart(container, props.log)) setFirstRun(true);
        await shell;
      }
      setStart(first);
      if (first !== "onboarding") return;
      props.onFirstView?.();
      // Setup's last step leads to the shell: its module loads once the boot has finished, in a task after the frame
      // that follows setup's first one (the boot marks its end in that frame). Started any earlier, the parse and link
      // of the shell's modules would hold that frame back. A hidden window draws no frame: its setup loads the shell
      // where it leads there.
      requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => void loadShell(), 0)));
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
              services={createSetupServices(container, { log: props.log, skipped: () => (setFirstRun(true), setSkipped(true), void loadShell().then(() => setStart("shell"))), dataLocation: setupLocation(container, props.log) })}
              start={(hooks) => <StartStep container={container} log={props.log} done={hooks.done} only={hooks.only} intercept={hooks.intercept} />}
              done={() => (setFirstRun(true), setSkipped(false), void loadShell().then(() => setStart("shell")))}
            />
          </BootFrame>
        </Match>
        <Match when={start() !== null}>
          <MainShell container={container} start={start()!} log={props.log} firstRun={firstRun()} {...(props.onFirstView ? { onReady: props.onFirstView } : {})} {...(skipped() ? { finishSetup: () => setStart("onboarding") } : {})} />
        </Match>
      </Switch>
    </ErrorBoundary>
  );
}
