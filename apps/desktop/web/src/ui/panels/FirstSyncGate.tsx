// The first-sync gate of the main window: while a remote source's first download blocks an empty store, the
// window shows the matching first-sync panel in the boot frame instead of the shell (except on a settings page,
// where the user went to choose another source). Continuing from the offline or failed panel only hides it.
import { createMemo, createSignal, type Accessor } from "solid-js";
import type { Logger } from "../../platform/bridge";
import { firstSyncGate, type FirstSyncGate } from "../../sync/status";
import { BootFrame } from "../frame/BootFrame";
import type { TitleBarWindowOps } from "../frame/TitleBar";
import type { ShellSync } from "../shell/SyncBadge";
import { FirstSyncPanel } from "./FirstSyncPanel";

export interface FirstSyncGateState {
  readonly gate: Accessor<FirstSyncGate>;
  /** The panel to show in place of the shell, or null. */
  readonly blocking: Accessor<"sync" | "offline" | "failed" | null>;
  continueHere(): void;
}

/** The gate over the shell's sync; `onSettings` is true while a settings page shows. */
export function createFirstSyncGate(sync: ShellSync | undefined, onSettings: Accessor<boolean>): FirstSyncGateState {
  const [continuedHere, setContinuedHere] = createSignal(false);
  const gate = createMemo<FirstSyncGate>(() => (sync ? firstSyncGate(sync.status(), sync.hasTasks(), continuedHere()) : { kind: "none" }));
  const blocking = createMemo(() => {
    const shown = gate();
    return shown.kind === "panel" && !onSettings() ? shown.panel : null;
  });
  return {
    gate,
    blocking,
    continueHere() {
      if (sync?.status().state === "first-sync") sync.continueWithoutWaiting();
      else setContinuedHere(true);
    },
  };
}

export function FirstSyncGateView(props: {
  panel: "sync" | "offline" | "failed";
  sync: ShellSync;
  gate: FirstSyncGateState;
  windows: TitleBarWindowOps | null;
  openDataSettings: () => void;
  copy: (text: string) => Promise<boolean>;
  log: Logger;
}) {
  const status = () => props.sync.status();
  const downloading = () => status().phase === "pull" || status().phase === "apply";
  return (
    <BootFrame windows={props.windows} logPrefix="[boot]" log={props.log}>
      <FirstSyncPanel
        panel={props.panel}
        status={{
          get total() {
            return downloading() && status().total > 0 ? status().total : null;
          },
          get done() {
            return status().done;
          },
          get slow() {
            return status().slow;
          },
          get failures() {
            return status().failures;
          },
          get cause() {
            return status().cause;
          },
          get lastTryAt() {
            return status().lastTriedAt;
          },
        }}
        sourceName={props.sync.sourceName()}
        actions={{
          continueWithoutWaiting: () => props.gate.continueHere(),
          syncNow: async () => (await props.sync.syncNow()).ok,
          openDataSettings: props.openDataSettings,
          copy: props.copy,
        }}
        timers={{
          now: props.sync.timers.now,
          setInterval: props.sync.timers.setInterval,
          clearInterval: props.sync.timers.clearInterval,
          setTimeout: props.sync.timers.setTimeout,
          clearTimeout: props.sync.timers.clearTimeout,
        }}
        log={props.log}
      />
    </BootFrame>
  );
}
