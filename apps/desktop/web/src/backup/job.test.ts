// The import job's phases: progress, commit, failure codes, cancel and reset.
import { describe, expect, it } from "vitest";
import { createImportJob, failureCode } from "./job";

const NOW = () => new Date("2026-12-15T03:04:59.000Z");

describe("import job", () => {
  it("runs the stage with progress, then the commit", async () => {
    const seen: string[] = [];
    const job = createImportJob<string, number>(
      {
        async stage(report) {
          report(3, 4);
          return { file: "nimbra.db", staged: 7 };
        },
        async commit(staged) {
          seen.push(`commit ${staged}`);
        },
      },
      { log: () => undefined, now: NOW },
    );
    job.subscribe((view) => seen.push(`${view.phase} ${view.done}/${view.total} ${view.ratio}`));
    await job.start();
    expect(seen).toEqual(["running 0/0 0", "running 3/4 0.75", "committing 4/4 1", "commit 7", "completed 4/4 1"]);
  });

  it.each([
    [{ code: "quick_check" }, "quick_check"],
    [{ code: "not-nimbra" }, "import_failed"],
    [new Error("plain"), "import_failed"],
  ])("a failure %o shows the code %s with the time, and reset returns to idle", async (error, code) => {
    const lines: string[] = [];
    const job = createImportJob({ stage: async () => Promise.reject(error), commit: async () => undefined }, { log: (l) => lines.push(l), now: NOW });
    await job.start();
    expect(job.view()).toMatchObject({ phase: "failed", failure: { code, time: "2026-12-15 03:04" } });
    expect(lines).toEqual(["[import] the import failed; nothing was changed"]);
    job.reset();
    expect(job.view().phase).toBe("idle");
    expect(failureCode({ code: "x".repeat(41) })).toBe("import_failed");
  });

  it("cancels a running stage and ignores what it answers later", async () => {
    let finish: () => void = () => undefined;
    let aborted = false;
    let committed = false;
    const job = createImportJob<null, number>(
      {
        stage: (_report, signal) =>
          new Promise((resolve) => {
            signal.addEventListener("abort", () => (aborted = true));
            finish = () => resolve({ file: null, staged: 1 });
          }),
        commit: async () => {
          committed = true;
        },
      },
      { log: () => undefined },
    );
    const running = job.start();
    job.cancel();
    finish();
    await running;
    expect({ phase: job.view().phase, aborted, committed }).toEqual({ phase: "canceled", aborted: true, committed: false });
  });
});
