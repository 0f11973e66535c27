// Bringing in an earlier generation's store: the store plug-in copies it to a private temporary folder, the
// copy is opened read-only, checked, read, converted and restored, its attachment files are copied, and the
// temporary folder is removed on every path.
import { BackupError, LegacyImportError } from "../../domain/errors";
import type { Id, Instant } from "../../domain/model";
import type { PageBridge } from "../../platform/bridge";
import { callNative } from "../../platform/commands";
import { openStoreExecutor, type SqlExecutor } from "../../store/executor";
import type { Repositories } from "../../store/repositories";
import { finishReading } from "../read";
import { restoreBackup } from "../restore";
import { convertV19 } from "./convert";
import { readV1Shape } from "./shape";
import { upgradeToV19 } from "./upgrade";

import { messageOf } from "./detect";

export { detectV1Store, type V1Store } from "./detect";

export type V1Outcome =
  | { outcome: "not-found" | "unstable" | "not-nimbra" | "too-new" | "invalid" }
  | { outcome: "failed"; error: string }
  | {
      outcome: "restored";
      restored: number;
      tombstoned: number;
      attachments: { copied: string[]; missing: string[] };
      attachmentError: string | null;
    };

export interface V1ImportInput {
  bridge: PageBridge;
  repos: Repositories;
  now: Instant;
  deviceId: string;
  timeZone: string | null;
  log(line: string): void;
  /** Opens the copy; by default a read-only store executor over the bridge. */
  openCopy?(dbPath: string): SqlExecutor;
}

const codeOf = (error: unknown) => (error !== null && typeof error === "object" ? (error as { nativeCode?: unknown; code?: unknown }) : {});

/** True for a name the plug-in accepts as a bare file name. */
export function isBareName(name: string): boolean {
  if (name === "" || name === "." || name === "..") return false;
  // eslint-disable-next-line no-control-regex
  return !/[/:\\\u0000-\u001f\u007f-\u009f]/.test(name);
}

/**
 * Imports the 1.x store into the store behind `input.repos`, replacing what it holds.
 *
 *     const result = await importV1Store({ bridge, repos, now, deviceId, timeZone, log });
 */
export async function importV1Store(input: V1ImportInput): Promise<V1Outcome> {
  const { bridge } = input;
  try {
    if ((await callNative(bridge, "plugin:nimbra-db|probe_v1_store", {})) === null) return { outcome: "not-found" };
  } catch (error) {
    return { outcome: "failed", error: messageOf(error) };
  }
  let copy: { tempDir: string; dbPath: string };
  try {
    copy = await callNative(bridge, "plugin:nimbra-db|copy_file", {});
  } catch (error) {
    const code = codeOf(error);
    if (code.nativeCode === "v1_copy_unstable" || code.code === "v1_copy_unstable") return { outcome: "unstable" };
    return { outcome: "failed", error: messageOf(error) };
  }
  let executor: SqlExecutor | null = null;
  try {
    executor = input.openCopy ? input.openCopy(copy.dbPath) : openStoreExecutor(copy.dbPath, bridge, { readOnly: true });
    const [check] = await executor.select("PRAGMA quick_check");
    if (check?.quick_check !== "ok") return { outcome: "failed", error: "quick_check failed" };
    let shape;
    try {
      shape = await readV1Shape(executor, input.now);
    } catch (error) {
      if (error instanceof LegacyImportError) return { outcome: "not-nimbra" };
      throw error;
    }
    let restored;
    try {
      const { document, repaired } = convertV19(upgradeToV19(shape as unknown as Record<string, unknown>), {
        now: input.now,
        timeZone: input.timeZone,
        deviceId: input.deviceId,
        fallbackList: null,
      });
      restored = await restoreBackup(input.repos, finishReading(document, "v1x", repaired), { now: input.now, synced: false });
    } catch (error) {
      if (error instanceof BackupError) return { outcome: error.code === "newer" ? "too-new" : "invalid" };
      return { outcome: "failed", error: messageOf(error) };
    }
    const attachments = await copyAttachments(input, shape.data.attachments);
    return { outcome: "restored", restored: restored.restored, tombstoned: restored.tombstoned, ...attachments };
  } catch (error) {
    return { outcome: "failed", error: messageOf(error) };
  } finally {
    if (executor) {
      try {
        await executor.close();
      } catch {
        input.log("[v1Import] close failed");
      }
    }
    try {
      await callNative(bridge, "plugin:nimbra-db|remove_temp", { tempDir: copy.tempDir });
    } catch {
      input.log("[v1Import] removeTemp failed");
    }
  }
}

async function copyAttachments(
  input: V1ImportInput,
  rows: readonly Record<string, unknown>[],
): Promise<{ attachments: { copied: string[]; missing: string[] }; attachmentError: string | null }> {
  const named = rows.filter((a) => typeof a.id === "string" && typeof a.name === "string");
  const fileOf = new Map<string, Id>();
  const bare: string[] = [];
  const missing: string[] = [];
  for (const a of named) {
    const file = `${a.id as string}-${a.name as string}`;
    fileOf.set(file, a.id as Id);
    // A name that is not a bare file name would make the plug-in refuse every file: it counts as missing.
    (isBareName(file) ? bare : missing).push(file);
  }
  if (bare.length === 0) return { attachments: { copied: [], missing }, attachmentError: null };
  let copied: string[];
  try {
    const answer = await callNative(input.bridge, "plugin:nimbra-db|copy_v1_attachments", { names: bare });
    copied = answer.copied;
    missing.push(...answer.missing);
  } catch (error) {
    return { attachments: { copied: [], missing: [...missing, ...bare] }, attachmentError: messageOf(error) };
  }
  try {
    const folder = await callNative(input.bridge, "plugin:nimbra-db|path_of", { name: "attachments" });
    const ops = copied
      .filter((name) => fileOf.has(name))
      .map((name) => ({ kind: "attachmentFile.set" as const, attachmentId: fileOf.get(name)!, localPath: `${folder}/${name}` }));
    if (ops.length > 0) await input.repos.apply(ops, { now: input.now, origin: "import" });
    return { attachments: { copied, missing }, attachmentError: null };
  } catch (error) {
    return { attachments: { copied, missing }, attachmentError: messageOf(error) };
  }
}
