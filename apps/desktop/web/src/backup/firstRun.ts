// The start of a first run on this device's store: the default list, then the chosen start (empty, the sample,
// a backup file or the 1.x data), each ending with the store marked initialised. The sample, the restore and the 1.x
// import load their modules when chosen: setup's first step shows without them.
import type { Id, Instant } from "../domain/model";
import type { IdGenerator } from "../domain/ids";
import type { WriteOp } from "../domain/writeOps";
import type { PageBridge } from "../platform/bridge";
import type { Repositories } from "../store/repositories";
import type { SampleLanguage } from "../sample/seed";
import type { RestoreResult } from "./format";
import { readBackup, type ReadBackup } from "./read";
import { detectV1Store } from "./v1/detect";
import type { V1Outcome } from "./v1/store";

export type StartChoice = "empty" | "sample" | "backup" | "v1";

/** The operations of the first-run default list: one default list when none is live, and the store marked initialised. */
export async function firstRunDefaultList(repos: Repositories, input: { title: string; now: Instant; ids: IdGenerator }): Promise<void> {
  const title = input.title.trim();
  if (title === "") throw new RangeError("name.empty");
  const [live] = await repos.context.executor.select("SELECT id FROM lists WHERE is_default = 1 AND deleted_at IS NULL LIMIT 1");
  const ops: WriteOp[] = [];
  if (!live) ops.push({ kind: "list.insert", row: { id: input.ids.next("list") as Id, title, order: 0, isDefault: true, createdAt: input.now, updatedAt: input.now } });
  ops.push({ kind: "deviceMeta.set", key: "store_initialised_at", value: input.now });
  await repos.apply(ops, { now: input.now, origin: "firstRun", system: true });
}

/** The system's IANA time zone, or null when the page cannot tell. */
export function systemTimeZone(): string | null {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone ?? null;
  } catch {
    return null;
  }
}

/** The 1.x import as the container offers it. */
export interface V1ImportAdapter {
  detect(): Promise<{ found: boolean; error: string | null }>;
  run(): Promise<V1Outcome>;
}

/** Restoring a backup file as the container offers it. */
export interface BackupRestoreAdapter {
  validate(bytes: Uint8Array): ReadBackup;
  restore(read: ReadBackup): Promise<RestoreResult>;
  readonly timeZone: string | null;
}

export interface AdapterInput {
  bridge: PageBridge;
  repos: Repositories;
  now(): Instant;
  deviceId: string;
  log(line: string): void;
}

export function createV1ImportAdapter(input: AdapterInput): V1ImportAdapter {
  return {
    detect: () => detectV1Store(input.bridge),
    run: async () => {
      const run = { bridge: input.bridge, repos: input.repos, now: input.now(), deviceId: input.deviceId, timeZone: systemTimeZone(), log: input.log };
      return (await import("./v1/store")).importV1Store(run);
    },
  };
}

export function createBackupRestoreAdapter(input: AdapterInput): BackupRestoreAdapter {
  // Read once, when a backup is first looked at: the container builds this adapter on every start of the main
  // window, where reading the zone would load the date formats' locale data before the first frame.
  let zone: { readonly value: string | null } | null = null;
  const timeZone = () => (zone ??= { value: systemTimeZone() }).value;
  return {
    get timeZone() {
      return timeZone();
    },
    validate: (bytes) => readBackup(bytes, { timeZone: timeZone(), now: input.now(), deviceId: input.deviceId, fallbackList: null }),
    restore: async (read) => {
      const now = input.now();
      return (await import("./restore")).restoreBackup(input.repos, read, { now });
    },
  };
}

/** Seeds the sample after the default list, which then holds the sample's "My tasks" tasks. */
export async function startWithSample(repos: Repositories, input: { lang: SampleLanguage; defaultTitle: string; now: Instant; ids: IdGenerator; deviceId: string }) {
  await firstRunDefaultList(repos, { title: input.defaultTitle, now: input.now, ids: input.ids });
  const { seedSample } = await import("../sample/seed");
  await seedSample(repos, { lang: input.lang, now: input.now, deviceId: input.deviceId, ids: input.ids });
}
