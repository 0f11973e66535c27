// The offer to open the online service after signing in to it from This device, and the welcome shown on the
// next start in the online replica (with a choice of merging the device's tasks when it holds any).
import * as v from "valibot";
import type { DeviceStorage } from "../../platform/storage";
import type { SqlExecutor } from "../../store/executor";
import type { MergeDirection } from "./replicaBinding";

export const ONLINE_WELCOME_KEY = "nimbra.pref.onlineWelcome";
export const USE_ONLINE_SECONDS = 10;
const WELCOME_MAX_AGE_MS = 30 * 60 * 1000;
const WELCOME_MAX_AHEAD_MS = 60 * 1000;

const WelcomeRecord = v.object({ sourceId: v.string(), merge: v.boolean(), at: v.string() });
export type OnlineWelcome = v.InferOutput<typeof WelcomeRecord>;

/** A non-sample task or project, or a live list that is neither the default nor a sample one. */
export async function holdsUserContent(db: SqlExecutor): Promise<boolean> {
  const [row] = await db.select(
    "SELECT EXISTS (SELECT 1 FROM tasks WHERE is_sample = 0 AND deleted_at IS NULL) " +
      "OR EXISTS (SELECT 1 FROM projects WHERE is_sample = 0 AND deleted_at IS NULL) " +
      "OR EXISTS (SELECT 1 FROM lists WHERE is_sample = 0 AND is_default = 0 AND deleted_at IS NULL) AS found",
  );
  return Number(row?.found ?? 0) === 1;
}

export function writeOnlineWelcome(storage: DeviceStorage, merge: boolean, now: Date): boolean {
  return storage.write(ONLINE_WELCOME_KEY, { sourceId: "online", merge, at: now.toISOString() }).ok;
}

/** The welcome record for `sourceId` when it is recent (not over 30 min old nor over a minute ahead). */
export function pendingOnlineWelcome(storage: DeviceStorage, sourceId: string, now: Date): OnlineWelcome | null {
  const record = storage.read(ONLINE_WELCOME_KEY, WelcomeRecord, null);
  if (!record || record.sourceId !== sourceId) return null;
  const at = Date.parse(record.at);
  if (!Number.isFinite(at)) return null;
  const age = now.getTime() - at;
  return age <= WELCOME_MAX_AGE_MS && age >= -WELCOME_MAX_AHEAD_MS ? record : null;
}

/** Upload is offered first, unless the device store syncs with a server of its own: then nothing is. */
export function preselectedMerge(deviceBoundServer: string | null | undefined): MergeDirection | null {
  return deviceBoundServer === null || deviceBoundServer === undefined ? "upload" : null;
}

export interface CountdownClock {
  setInterval(fn: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
}

/** The "use online" countdown: one step a second from 10; at 0 it runs `done` once. */
export class Countdown {
  private left = USE_ONLINE_SECONDS;
  private handle: unknown = null;

  constructor(
    private readonly clock: CountdownClock,
    private readonly onTick: (secondsLeft: number) => void,
    private readonly done: () => void,
  ) {}

  start(): void {
    if (this.handle !== null) return;
    this.onTick(this.left);
    this.handle = this.clock.setInterval(() => {
      this.left = Math.max(0, this.left - 1);
      this.onTick(this.left);
      if (this.left === 0) this.finish();
    }, 1000);
  }

  /** Ends the countdown now, as at 0. */
  finish(): void {
    if (this.handle === null) return;
    this.stop();
    this.done();
  }

  stop(): void {
    if (this.handle !== null) this.clock.clearInterval(this.handle);
    this.handle = null;
  }
}

export interface ChooseOnlineOptions {
  storage: DeviceStorage;
  /** The This-device store (the open one). */
  db: SqlExecutor;
  now: Date;
  /** Opens the online service (the source switch, which restarts the program). */
  switchTo(sourceId: "online"): Promise<void>;
}

/** The user chose the online service: the welcome record (with whether to offer a merge) goes first. */
export async function chooseOnline(o: ChooseOnlineOptions): Promise<void> {
  const merge = await holdsUserContent(o.db).catch(() => false);
  writeOnlineWelcome(o.storage, merge, o.now);
  await o.switchTo("online");
}
