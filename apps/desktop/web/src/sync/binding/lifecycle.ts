// One replica lifecycle operation at a time (keep or remove a copy, reset, merges, stopping the transport).
// Running sync is taken down around the operation and brought back afterwards when asked, and always after a
// failure, so a failed operation never leaves the replica without sync.

export const LIFECYCLE_BUSY = "replica lifecycle busy";

export interface RunningSync {
  /** Aborts the transports, stops sharing, unmounts the service and stops the refresher. */
  teardown(): Promise<void> | void;
  /** Brings the personal scopes back in line with the shares before anything else touches the store. */
  reconcile(): Promise<void>;
  /** Builds and starts service, sharing and refresher again. */
  rebuild(): Promise<void>;
}

export class LifecycleGuard {
  private busy = false;

  constructor(
    private readonly sync: RunningSync,
    private readonly log: (message: string) => void = () => undefined,
  ) {}

  running(): boolean {
    return this.busy;
  }

  /** Runs `operation` with sync taken down; throws LIFECYCLE_BUSY while another operation runs. */
  async run<T>(operation: () => Promise<T>, options: { restart: boolean }): Promise<T> {
    if (this.busy) throw new Error(LIFECYCLE_BUSY);
    this.busy = true;
    let failed = false;
    try {
      await this.sync.teardown();
      await this.sync.reconcile();
      return await operation();
    } catch (failure) {
      failed = true;
      throw failure;
    } finally {
      if (options.restart || failed) {
        await this.sync.rebuild().catch((e: unknown) => this.log(`[sync] restarting sync after a replica operation failed: ${String(e)}`));
      }
      this.busy = false;
    }
  }
}
