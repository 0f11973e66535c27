// Switching the open data source. The open source only changes through a restart: the switcher checks the
// target, writes the new choice with the unsaved texts to carry over, and relaunches.
//
// closed -> confirm [open(target)]
// confirm -> syncing -> confirm (syncFailed) | checking [syncFirst()]
// confirm -> checking [accept(), remote target] -> unreachable | signing-in | reloading
// signing-in -> closed (no tokens) | reloading
// unreachable -> checking [retry()]; any -> closed [cancel()]
// reloading -> confirm (writeFailed) when a write fails
// Every step checks that no newer open or cancel happened while it waited; a stale step changes nothing.
import { createSignal, type Accessor } from "solid-js";
import type { DeviceStorage } from "../../platform/storage";
import { isServerVerdict, probeVerdict, type ProbeOutcome, type ProbeVerdict } from "./probe";
import { storeSwitchDrafts, type SwitchDraft } from "./drafts";
import { ACTIVE_SOURCE_KEY, addressSignInPending, setAddressSignIn } from "./registry";

export type SwitchPhase = "closed" | "confirm" | "checking" | "signing-in" | "syncing" | "reloading" | "unreachable";

export interface SwitchState {
  readonly phase: SwitchPhase;
  readonly target: string | null;
  readonly current: string;
  /** Changes of the current source not yet synced. */
  readonly pending: number;
  readonly syncFailed: boolean;
  readonly verdict: ProbeVerdict | null;
  readonly writeFailed: boolean;
}

export const RECENT_SEARCHES_PREFIX = "nimbra.recentSearches.";

/** What the switcher needs of the rest of the program. */
export interface SwitcherPorts {
  storage: DeviceStorage;
  /** The open source's id. */
  current: string;
  /** Changes of the open source waiting for sync (0 for this device). */
  pendingCount(): Promise<number>;
  syncNow(): Promise<{ ok: boolean }>;
  /** A remote source's address; null when it has none. */
  addressOf(id: string): string | null;
  probe(url: string, signal: AbortSignal): Promise<ProbeOutcome>;
  hasTokens(id: string): Promise<boolean>;
  /** Opens the sign-in dialog for the source; resolves when it closes. */
  signIn(id: string): Promise<void>;
  /** The unsaved texts of the open window's draft fields. */
  drafts(): readonly SwitchDraft[];
  /** "app:reload" to every window. */
  announceReload(): void;
  /** Relaunches through the quit flow; `pendingSeen` is the count the user confirmed the switch with. */
  relaunch(pendingSeen: number): void;
}

export interface SourceSwitcher {
  readonly state: Accessor<SwitchState>;
  open(target: string): Promise<void>;
  syncFirst(): Promise<void>;
  accept(options?: { deferReload?: boolean }): Promise<boolean>;
  retry(): Promise<boolean>;
  cancel(): void;
}

/**
 * The switcher of one window.
 *
 *     const switcher = createSourceSwitcher(ports);
 *     await switcher.open("ds_lozf8mio");      // confirm, with the pending count
 *     await switcher.accept();                 // probe, sign in if needed, write, relaunch
 */
export function createSourceSwitcher(ports: SwitcherPorts): SourceSwitcher {
  const closed: SwitchState = { phase: "closed", target: null, current: ports.current, pending: 0, syncFailed: false, verdict: null, writeFailed: false };
  const [state, setState] = createSignal<SwitchState>(closed);
  const patch = (changes: Partial<SwitchState>) => setState((now) => ({ ...now, ...changes }));
  let generation = 0;
  let probing: AbortController | null = null;
  let deferred = false;
  const stale = (mine: number) => mine !== generation;

  const countPending = async () => (ports.current === "local" ? 0 : await ports.pendingCount().catch(() => 0));

  const open = async (target: string) => {
    if (target === ports.current) return;
    const mine = ++generation;
    probing?.abort();
    setState({ ...closed, phase: "confirm", target });
    const pending = await countPending();
    if (!stale(mine)) patch({ pending });
  };

  const syncFirst = async () => {
    if (state().phase !== "confirm") return;
    const mine = generation;
    patch({ phase: "syncing", syncFailed: false });
    const result = await ports.syncNow().catch(() => ({ ok: false }));
    if (stale(mine)) return;
    if (!result.ok) {
      patch({ phase: "confirm", syncFailed: true });
      return;
    }
    const pending = await countPending();
    if (stale(mine)) return;
    patch({ pending });
    await accept({ deferReload: deferred });
  };

  // 4-5. Writes the drafts and the new choice, clears recent searches, announces the reload and relaunches.
  const reload = (target: string, deferReload: boolean): boolean => {
    patch({ phase: "reloading", writeFailed: false });
    const carried = storeSwitchDrafts(ports.storage, { from: ports.current, to: target, drafts: ports.drafts() });
    const chosen = carried.ok ? ports.storage.write(ACTIVE_SOURCE_KEY, target) : carried;
    if (!chosen.ok) {
      storeSwitchDrafts(ports.storage, null);
      patch({ phase: "confirm", writeFailed: true });
      return false;
    }
    for (const key of ports.storage.keys(RECENT_SEARCHES_PREFIX)) ports.storage.remove(key);
    ports.announceReload();
    if (!deferReload) ports.relaunch(state().pending);
    return true;
  };

  // 3. A remote target must answer as a server, and one that asks for sign-in needs tokens first.
  const check = async (mine: number, target: string, deferReload: boolean): Promise<boolean> => {
    patch({ phase: "checking", verdict: null });
    const address = ports.addressOf(target);
    const controller = new AbortController();
    probing = controller;
    const verdict = address === null ? "unreachable" : probeVerdict(await ports.probe(address, controller.signal).catch((): ProbeOutcome => ({ error: "network" })));
    if (stale(mine)) return false;
    probing = null;
    if (!isServerVerdict(verdict)) {
      patch({ phase: "unreachable", verdict });
      return false;
    }
    patch({ verdict });
    const flagged = addressSignInPending(ports.storage, target);
    if ((verdict === "nimbra-accounts" || flagged) && !(await ports.hasTokens(target).catch(() => false))) {
      if (stale(mine)) return false;
      patch({ phase: "signing-in" });
      await ports.signIn(target).catch(() => undefined);
      if (stale(mine)) return false;
      if (!(await ports.hasTokens(target).catch(() => false))) {
        if (!stale(mine)) setState(closed);
        return false;
      }
      if (stale(mine)) return false;
      if (flagged) setAddressSignIn(ports.storage, target, false);
    }
    return reload(target, deferReload);
  };

  const accept = async (options: { deferReload?: boolean } = {}) => {
    const now = state();
    if ((now.phase !== "confirm" && now.phase !== "syncing") || now.target === null) return false;
    deferred = options.deferReload ?? false;
    const mine = generation;
    if (now.target === "local") return reload(now.target, deferred);
    return check(mine, now.target, deferred);
  };

  const retry = async () => {
    const now = state();
    if (now.phase !== "unreachable" || now.target === null) return false;
    return check(generation, now.target, deferred);
  };

  const cancel = () => {
    generation += 1;
    probing?.abort();
    probing = null;
    setState(closed);
  };

  return { state, open, syncFirst, accept, retry, cancel };
}
