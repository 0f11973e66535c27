// An import job: a stage step that reports progress and can be told to stop, then a commit step. Used for the
// 1.x store import and for restoring a backup file on the first-run screens.

export type JobPhase = "idle" | "running" | "committing" | "completed" | "failed" | "canceled";

export interface JobView<F> {
  phase: JobPhase;
  file: F | null;
  done: number;
  total: number;
  ratio: number;
  failure: { code: string; time: string } | null;
}

export interface JobSteps<F, S> {
  stage(report: (done: number, total: number) => void, signal: AbortSignal): Promise<{ file: F | null; staged: S }>;
  commit(staged: S): Promise<void>;
}

const CODE = /^[a-z0-9_]{1,40}$/;

/** The code a failure shows: the error's own when it is a short word, else "import_failed". */
export function failureCode(error: unknown): string {
  const code = error !== null && typeof error === "object" ? (error as { code?: unknown }).code : undefined;
  return typeof code === "string" && CODE.test(code) ? code : "import_failed";
}

/** "YYYY-MM-DD HH:MM" in UTC. */
function utcMinute(now: Date): string {
  return now.toISOString().slice(0, 16).replace("T", " ");
}

export interface ImportJob<F> {
  view(): JobView<F>;
  subscribe(listener: (view: JobView<F>) => void): () => void;
  start(): Promise<void>;
  cancel(): void;
  reset(): void;
}

export function createImportJob<F, S>(steps: JobSteps<F, S>, options: { log(line: string): void; now?: () => Date }): ImportJob<F> {
  let view: JobView<F> = { phase: "idle", file: null, done: 0, total: 0, ratio: 0, failure: null };
  const listeners = new Set<(view: JobView<F>) => void>();
  let abort: AbortController | null = null;
  let run = 0;
  const phase = (): JobPhase => view.phase;
  const set = (patch: Partial<JobView<F>>) => {
    view = { ...view, ...patch };
    view.ratio = view.total > 0 ? Math.min(1, Math.max(0, view.done / view.total)) : 0;
    for (const listener of listeners) listener(view);
  };
  const fail = (error: unknown) => {
    options.log("[import] the import failed; nothing was changed");
    set({ phase: "failed", failure: { code: failureCode(error), time: utcMinute(options.now?.() ?? new Date()) } });
  };
  return {
    view: () => view,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    async start() {
      if (view.phase !== "idle") return;
      const mine = ++run;
      abort = new AbortController();
      set({ phase: "running", done: 0, total: 0, failure: null, file: null });
      let staged: S;
      try {
        const result = await steps.stage((done, total) => {
          if (run === mine && phase() === "running") set({ done, total });
        }, abort.signal);
        if (run !== mine || phase() !== "running") return;
        staged = result.staged;
        set({ file: result.file, phase: "committing", ...(view.total > 0 ? { done: view.total } : {}) });
      } catch (error) {
        if (run === mine && phase() === "running") fail(error);
        return;
      }
      try {
        await steps.commit(staged);
        if (run === mine) set({ phase: "completed" });
      } catch (error) {
        if (run === mine) fail(error);
      }
    },
    cancel() {
      if (view.phase !== "running") return;
      run++;
      abort?.abort();
      set({ phase: "canceled" });
    },
    reset() {
      if (view.phase === "failed" || view.phase === "canceled") set({ phase: "idle", done: 0, total: 0, failure: null, file: null });
    },
  };
}
