// Binding the This-device store to a server, and unbinding it. Binding uploads the whole store and pulls the
// server's; a fresh device then holds two default lists, and the server's is settled: an empty one still
// titled like the sample workspace's default list is tombstoned, any other just loses its default mark.
import * as v from "valibot";
import { SOURCE_KEYS } from "../../boot/activeSource";
import { nextUpdatedAt } from "../../domain/writeOps";
import type { DeviceStorage } from "../../platform/storage";
import { SAMPLE_DOCUMENT } from "../../sample/document";
import type { SqlExecutor, Statement } from "../../store/executor";
import { SyncChannel, type SyncRemote } from "../channel";
import { BINDING_SAVE_FAILED } from "./replicaBinding";

export const DEVICE_BINDING_UNAVAILABLE = "device binding unavailable";
export const BINDING_ROLLBACK_FAILED = "binding rollback failed";
export const SOURCE_ACTION_TOAST = "nimbra.pref.sourceActionToast";

/** The titles the sample workspace gives its default list, in every language. */
export function sampleDefaultTitles(): string[] {
  const mine = SAMPLE_DOCUMENT.lists.find((l) => l.id === "l-mine");
  return mine ? [mine.name.en, mine.name.ar].filter((t): t is string => typeof t === "string") : [];
}

const LIVE_DEFAULTS = "SELECT id, title, updated_at FROM lists WHERE is_default = 1 AND deleted_at IS NULL";

/**
 * After the first round of a newly bound device: the server's live default lists give way to the device's
 * (tombstoned when empty and titled like the sample's, else unmarked), each write guarded by the stamp read.
 * Answers how many lists were settled.
 */
export async function settleDefaultLists(db: SqlExecutor, deviceListIds: ReadonlySet<string>, now: string): Promise<number> {
  const defaults = await db.select(LIVE_DEFAULTS);
  if (!defaults.some((l) => deviceListIds.has(String(l.id)))) return 0;
  const titles = new Set(sampleDefaultTitles());
  const statements: Statement[] = [];
  let settled = 0;
  for (const list of defaults) {
    const id = String(list.id);
    if (deviceListIds.has(id)) continue;
    const stored = typeof list.updated_at === "string" ? list.updated_at : null;
    const stamp = nextUpdatedAt(stored, now) ?? now;
    const [use] = await db.select(
      "SELECT (SELECT COUNT(*) FROM tasks WHERE list_id = $1 AND deleted_at IS NULL) + (SELECT COUNT(*) FROM task_lists WHERE list_id = $1) AS n",
      [id],
    );
    settled++;
    const empty = Number(use?.n ?? 0) === 0;
    if (empty && titles.has(String(list.title))) {
      statements.push(
        { sql: "UPDATE lists SET deleted_at = $2, updated_at = $2 WHERE id = $1 AND updated_at IS $3 AND deleted_at IS NULL", params: [id, stamp, stored] },
        { sql: "DELETE FROM list_projects WHERE list_id = $1", params: [id] },
      );
    } else {
      statements.push({ sql: "UPDATE lists SET is_default = 0, updated_at = $2 WHERE id = $1 AND updated_at IS $3", params: [id, stamp, stored] });
    }
  }
  if (statements.length > 0) await db.batch(statements, "atomic");
  return settled;
}

export interface BindDeviceOptions {
  /** The open store, which must be This device's and not yet bound. */
  db: SqlExecutor;
  /** This device's replica origin. */
  origin: string;
  serverId: string;
  /** The server's transport (its tokens, else its API key). */
  remote: SyncRemote;
  storage: DeviceStorage;
  /** The toast's parameter: the server's display name. */
  serverName: string;
  clock: () => string;
  /** Emits "app:reload" on the window bus and relaunches. */
  reload(): void;
  log?: (message: string) => void;
}

/** Uploads This device to the server, settles the default lists, then records the binding and relaunches. */
export async function bindDevice(o: BindDeviceOptions): Promise<void> {
  const channel = new SyncChannel({ executor: o.db, scope: null, origin: o.origin, clock: o.clock, ...(o.log ? { log: o.log } : {}) });
  await channel.init();
  const lists = new Set((await o.db.select("SELECT id FROM lists")).map((r) => String(r.id)));
  let settled = 0;
  await channel.connect(o.remote, async () => {
    settled = await settleDefaultLists(o.db, lists, o.clock());
  });
  if (settled > 0) await channel.sync(o.remote);
  const written = o.storage.write(SOURCE_KEYS.localTarget, o.serverId);
  if (!written.ok) throw new Error(`${BINDING_SAVE_FAILED}: ${written.reason}`);
  o.storage.write(SOURCE_ACTION_TOAST, { key: "src.bind.done", params: { name: o.serverName } });
  o.reload();
}

export interface UnbindDeviceOptions {
  storage: DeviceStorage;
  /** The device binding's keepCopy: clears the target and unbinds the personal channel. */
  keepCopy(): Promise<unknown>;
  serverName: string;
  reload(): void;
}

/** Stops This device syncing with its server, keeping every row; the old target comes back if that fails. */
export async function unbindDevice(o: UnbindDeviceOptions): Promise<void> {
  await keepWithRollback(o.storage, o.keepCopy);
  o.storage.write(SOURCE_ACTION_TOAST, { key: "src.unbind.done", params: { name: o.serverName } });
  o.reload();
}

/** Runs `keep`; when it fails after the target was cleared, the old target is written back. */
export async function keepWithRollback(storage: DeviceStorage, keep: () => Promise<unknown>): Promise<void> {
  const target = readTarget(storage);
  try {
    await keep();
  } catch (failure) {
    if (target !== null && readTarget(storage) !== target && !storage.write(SOURCE_KEYS.localTarget, target).ok) throw new Error(BINDING_ROLLBACK_FAILED);
    throw failure;
  }
}

/** The server This device syncs with, or null. */
export function readTarget(storage: DeviceStorage): string | null {
  return storage.read(SOURCE_KEYS.localTarget, v.string(), null);
}

/** The server probe's verdict (as the sources' probe gives it). */
export type ProbeVerdict = "unreachable" | "not-nimbra" | "nimbra-accounts" | "nimbra-public";

export interface BindFlowOptions {
  probe(): Promise<ProbeVerdict>;
  /** The server's address sign-in flag. */
  addressSignIn: boolean;
  hasTokens(): Promise<boolean>;
  /** Opens the sign-in dialog for the server and waits; true when the user signed in. */
  signIn(): Promise<boolean>;
  /** This device is the open store and is not bound yet; the server has an address. */
  available(): boolean;
  /** Uploads and records the binding (bindDevice with the server's transport). */
  bind(): Promise<void>;
}

/**
 * The bind dialog's act: the server must answer as a server; one that needs sign-in gets it unless tokens are
 * stored. Fails with "device binding unavailable" when binding is not possible or the sign-in was cancelled.
 */
export async function runBindFlow(o: BindFlowOptions): Promise<void> {
  const verdict = await o.probe();
  if (verdict !== "nimbra-accounts" && verdict !== "nimbra-public") throw new Error(`server probe: ${verdict}`);
  const needsSignIn = verdict === "nimbra-accounts" || o.addressSignIn;
  if (needsSignIn && !(await o.hasTokens()) && !(await o.signIn())) throw new Error(DEVICE_BINDING_UNAVAILABLE);
  if (!o.available()) throw new Error(DEVICE_BINDING_UNAVAILABLE);
  await o.bind();
}
