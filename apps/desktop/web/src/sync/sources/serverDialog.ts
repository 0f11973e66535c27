// The add-or-edit-server dialog's model: what the user typed, the test of its candidates, and the save.
//
// Phases: empty | invalid | typed (what normalising the address gives)
//   typed -> duplicate           [test: another server has one of the candidate URLs]
//   typed -> testing             [test]
//   testing -> ok | notNimbra | unreachable   [the first candidate whose verdict is not `unreachable` decides]
//   any -> empty | invalid | typed            [setAddress: a running test is cancelled and its answer dropped]
// connect() saves only in `ok`. Editing a server's address to another origin first sets its address sign-in flag,
// stops its transport when it is open or bound, and forgets its credentials, so no token of the old origin is
// ever sent to the new one.
import { createSignal, type Accessor } from "solid-js";
import type { DeviceStorage } from "../../platform/storage";
import { normaliseServerAddress, originOf } from "./address";
import { probeVerdict, type ProbeOutcome } from "./probe";
import { addressLabel, newServerId, readServers, saveServer, setAddressSignIn, type ServerEntry } from "./registry";

export type ServerDialogPhase = "empty" | "invalid" | "typed" | "testing" | "ok" | "unreachable" | "notNimbra" | "duplicate";
export type ServerFork = "sync" | "open";

export interface ServerDialogState {
  readonly phase: ServerDialogPhase;
  readonly name: string;
  readonly address: string;
  /** The candidate URL that answered as a server. */
  readonly resolved: string | null;
  /** The server asks its users to sign in. */
  readonly accounts: boolean;
  readonly fork: ServerFork;
  readonly saveError: { readonly reason: string; readonly label: string } | null;
}

export type ConnectResult =
  | { readonly ok: true; readonly entry: ServerEntry; readonly fork: ServerFork; readonly accounts: boolean; readonly originChanged: boolean }
  | { readonly ok: false };

/** What saving an edited address needs of the running sync and the credentials. */
export interface ServerEditPorts {
  /** The server is the open source or this device's sync target. */
  openOrBound(id: string): boolean;
  stopTransport(id: string): Promise<void>;
  forgetCredentials(id: string): Promise<void>;
}

export interface ServerDialogOptions {
  storage: DeviceStorage;
  probe(url: string, signal: AbortSignal): Promise<ProbeOutcome>;
  now(): number;
  /** The server being edited; none to add one. */
  editing?: ServerEntry;
  edit?: ServerEditPorts;
}

export interface ServerDialog {
  readonly state: Accessor<ServerDialogState>;
  setAddress(text: string): void;
  setName(text: string): void;
  setFork(fork: ServerFork): void;
  test(): Promise<void>;
  /** True when the edited server's tested address is of another origin than its stored one. */
  originChanged(): boolean;
  connect(): Promise<ConnectResult>;
  dispose(): void;
}

/**
 * The dialog's model over the registry and a probe.
 *
 *     const dialog = createServerDialog({ storage, probe: (url, signal) => probeServer(platform.fetch, url, signal), now: clock.now });
 *     dialog.setAddress("nas.local:8787");
 *     await dialog.test();                     // phase "ok", resolved "https://nas.local:8787" or the http form
 */
export function createServerDialog(options: ServerDialogOptions): ServerDialog {
  const editing = options.editing ?? null;
  const initial = editing ? editing.url : "";
  const [state, setState] = createSignal<ServerDialogState>({
    phase: normaliseServerAddress(initial).phase,
    name: editing?.label ?? "",
    address: initial,
    resolved: null,
    accounts: false,
    fork: "open",
    saveError: null,
  });
  const patch = (changes: Partial<ServerDialogState>) => setState((now) => ({ ...now, ...changes }));
  let running: AbortController | null = null;
  let generation = 0;

  const cancelTest = () => {
    generation += 1;
    running?.abort();
    running = null;
  };

  const setAddress = (text: string) => {
    cancelTest();
    patch({ address: text, phase: normaliseServerAddress(text).phase, resolved: null, accounts: false, saveError: null });
  };

  const test = async () => {
    const normalised = normaliseServerAddress(state().address);
    if (normalised.phase !== "typed" || running) return;
    const others = readServers(options.storage).filter((server) => server.id !== editing?.id);
    const taken = new Set(others.flatMap((server) => normaliseServerAddress(server.url).candidates));
    if (normalised.candidates.some((url) => taken.has(url))) {
      patch({ phase: "duplicate", resolved: null });
      return;
    }
    const mine = ++generation;
    const controller = new AbortController();
    running = controller;
    patch({ phase: "testing", resolved: null, accounts: false, saveError: null });
    let phase: ServerDialogPhase = "unreachable";
    let resolved: string | null = null;
    let accounts = false;
    for (const url of normalised.candidates) {
      const verdict = probeVerdict(await options.probe(url, controller.signal).catch((): ProbeOutcome => ({ error: "network" })));
      if (mine !== generation) return;
      if (verdict === "unreachable") continue;
      if (verdict === "not-nimbra") phase = "notNimbra";
      else {
        phase = "ok";
        resolved = url;
        accounts = verdict === "nimbra-accounts";
      }
      break;
    }
    running = null;
    patch({ phase, resolved, accounts });
  };

  const originChanged = () => {
    const resolved = state().resolved;
    return editing !== null && resolved !== null && originOf(resolved) !== originOf(editing.url);
  };

  const connect = async (): Promise<ConnectResult> => {
    const now = state();
    if (now.phase !== "ok" || now.resolved === null) return { ok: false };
    const servers = readServers(options.storage);
    if (editing && !servers.some((server) => server.id === editing.id)) {
      patch({ saveError: { reason: "unavailable", label: editing.label } });
      return { ok: false };
    }
    const id = editing?.id ?? newServerId(options.now(), new Set(servers.map((server) => server.id)));
    const entry: ServerEntry = { id, label: now.name.trim() || addressLabel(now.resolved), url: now.resolved, kind: "server" };
    const moved = originChanged();
    if (moved) {
      const flagged = setAddressSignIn(options.storage, id, true);
      if (!flagged.ok) {
        patch({ saveError: { reason: flagged.reason, label: entry.label } });
        return { ok: false };
      }
      if (options.edit?.openOrBound(id)) await options.edit.stopTransport(id);
      await options.edit?.forgetCredentials(id);
    }
    const written = saveServer(options.storage, entry);
    if (!written.ok) {
      patch({ saveError: { reason: written.reason, label: entry.label } });
      return { ok: false };
    }
    patch({ saveError: null });
    return { ok: true, entry, fork: now.fork, accounts: now.accounts, originChanged: moved };
  };

  return {
    state,
    setAddress,
    setName: (text) => patch({ name: text }),
    setFork: (fork) => patch({ fork }),
    test,
    originChanged,
    connect,
    dispose: cancelTest,
  };
}
