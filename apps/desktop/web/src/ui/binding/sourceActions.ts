// The data section's acts on the binding: binding This device to a server, unbinding it, removing a server and
// resyncing the open source. Each asks first through its dialog (the request below); the dialog's act runs the
// binding's flow over the running replica bindings and the device's stores.
import { createSignal, type Accessor } from "solid-js";
import * as v from "valibot";
import type { TokenStore } from "../../account/tokens";
import { pageLanguage, translatorFor } from "../../i18n/texts";
import type { DeviceStorage } from "../../platform/storage";
import type { SqlExecutor } from "../../store/executor";
import { bindDevice, readTarget, runBindFlow, unbindDevice } from "../../sync/binding/deviceBinding";
import { removeServer } from "../../sync/binding/removeServer";
import type { BindingRegistry, FailedWrites } from "../../sync/binding/replicaBinding";
import { addressSignInKey } from "../../sync/binding/startSync";
import { probeServer, probeVerdict } from "../../sync/sources/probe";
import { readServers, serverLabel } from "../../sync/sources/registry";
import { SyncTransport, type FetchLike } from "../../sync/transport";
import type { SourceBindingPorts } from "../sources/sourcesServices";

export type SourceActionRequest =
  | { readonly kind: "bind"; readonly serverId: string; readonly name: string; readonly needsSignIn: boolean }
  | { readonly kind: "unbind" | "remove" | "resync"; readonly serverId: string; readonly name: string; readonly pending: number | null };

export interface SourceActionsOptions {
  storage: DeviceStorage;
  /** The open source's id. */
  current: string;
  /** The open store and its replica origin. */
  db: SqlExecutor;
  rowOrigin: string;
  fetch: FetchLike;
  tokens: TokenStore | null;
  bindings: BindingRegistry | null;
  journal: FailedWrites;
  removeReplica: ((sourceId: string) => Promise<void>) | null;
  now: () => number;
  pendingOf(id: string): Promise<number | null>;
  signIn(sourceId: string): Promise<boolean>;
  /** Opens This device, the reload left to the caller. */
  switchToDevice(): Promise<void>;
  /**
   * Relaunches; `announce` first emits "app:reload". `pendingSeen`: the unsynced changes the dialog showed and the
   * user accepted, which the quit flow of the relaunch does not ask about again.
   */
  relaunch(announce: boolean, pendingSeen?: number): void;
  log: (line: string) => void;
}

export interface SourceActions {
  readonly ports: SourceBindingPorts;
  /** The dialog asked for, while one is. */
  readonly request: Accessor<SourceActionRequest | null>;
  /** The dialog's act; true when it succeeded (bind and unbind relaunch the program). */
  run(request: SourceActionRequest): Promise<boolean>;
  close(): void;
}

export function createSourceActions(o: SourceActionsOptions): SourceActions {
  const [request, setRequest] = createSignal<SourceActionRequest | null>(null);
  const server = (id: string) => readServers(o.storage).find((entry) => entry.id === id) ?? null;
  const nameOf = (id: string) => {
    const found = server(id);
    return found ? serverLabel(found) : translatorFor(pageLanguage()).tt(id === "online" ? "source.online" : "source.device");
  };
  const hasTokens = async (id: string) => (o.tokens ? (await o.tokens.load(id)) !== null || (await o.tokens.apiKey(id)) !== null : false);
  const addressSignIn = (id: string) => o.storage.read(addressSignInKey(id), v.boolean(), false);
  const ask = async (kind: "unbind" | "remove" | "resync", serverId: string) => {
    const pending = kind === "unbind" ? await o.pendingOf(o.current) : await o.pendingOf(serverId);
    setRequest({ kind, serverId, name: nameOf(serverId), pending });
  };

  const bind = async (serverId: string) => {
    const url = server(serverId)?.url ?? null;
    await runBindFlow({
      probe: async () => probeVerdict(url === null ? { error: "network" } : await probeServer(o.fetch, url)),
      addressSignIn: addressSignIn(serverId),
      hasTokens: () => hasTokens(serverId),
      signIn: () => o.signIn(serverId),
      available: () => o.current === "local" && readTarget(o.storage) === null && url !== null,
      bind: () =>
        bindDevice({
          db: o.db,
          origin: o.rowOrigin,
          serverId,
          remote: new SyncTransport({
            base: url!,
            fetch: o.fetch,
            auth: {
              token: async () => (o.tokens ? ((await o.tokens.load(serverId))?.accessToken ?? (await o.tokens.apiKey(serverId))) : null),
              refresh: async () => "transient",
            },
          }),
          storage: o.storage,
          serverName: nameOf(serverId),
          clock: () => new Date(o.now()).toISOString(),
          reload: () => o.relaunch(true),
          log: o.log,
        }),
    });
  };

  const run = async (asked: SourceActionRequest): Promise<boolean> => {
    try {
      if (asked.kind === "bind") await bind(asked.serverId);
      else if (asked.kind === "unbind") {
        const device = o.bindings?.get("local") ?? null;
        if (!device) throw new Error("device binding unavailable");
        await unbindDevice({ storage: o.storage, keepCopy: () => device.keepCopy(), serverName: asked.name, reload: () => o.relaunch(true, asked.pending ?? undefined) });
      } else if (asked.kind === "remove") {
        await removeServer({
          serverId: asked.serverId,
          openSourceId: o.current,
          storage: o.storage,
          journal: o.journal,
          switchToDevice: () => o.switchToDevice(),
          removeReplica: o.removeReplica,
          openBinding: o.current === asked.serverId ? (o.bindings?.get(asked.serverId) ?? null) : null,
          deviceBinding: o.current === "local" ? (o.bindings?.get("local") ?? null) : null,
          forgetCredentials: async (id) => void (await o.tokens?.forget(id)),
          relaunch: (announce) => o.relaunch(announce, asked.pending ?? undefined),
        });
      } else {
        const open = o.bindings?.get(o.current) ?? null;
        if (!open || !(await open.reset())) return false;
      }
      return true;
    } catch (error) {
      o.log(`[sources] ${asked.kind} failed: ${error instanceof Error ? error.message : "error"}`);
      return false;
    }
  };

  const ports: SourceBindingPorts = {
    bind: (serverId) => {
      void (async () => {
        const needsSignIn = addressSignIn(serverId) && !(await hasTokens(serverId));
        setRequest({ kind: "bind", serverId, name: nameOf(serverId), needsSignIn });
      })();
    },
    unbind: () => {
      const target = readTarget(o.storage);
      if (target !== null) void ask("unbind", target);
    },
    remove: (serverId) => void ask("remove", serverId),
    resync: () => void ask("resync", o.current),
  };
  return { ports, request, run, close: () => setRequest(null) };
}
