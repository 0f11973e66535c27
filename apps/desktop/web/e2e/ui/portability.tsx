// Fixtures of the backup page and the import panel for the browser tests: scripted services and jobs, driven
// from the test through `window.__ui`.
import { createSignal } from "solid-js";
import { BackupError } from "../../src/domain/errors";
import { tooLargeError, type ReadBackup } from "../../src/backup/read";
import type { RestoreResult } from "../../src/backup/format";
import { createImportJob, type JobView } from "../../src/backup/job";
import { BackupPage } from "../../src/ui/settings/BackupPage";
import { ImportPanel } from "../../src/ui/onboarding/ImportPanel";

export interface BackupScript {
  validate: "ok" | "invalid" | "newer" | "too_large";
  tombstoned: number;
  exportOutcome: "saved" | "cancelled" | "failed";
  restore: "ok" | "failed";
  sharedSkipped: number;
}

const FACTS: ReadBackup["facts"] = {
  kind: "v2",
  sourceSchema: 26,
  exportedAt: "2026-11-02T08:00:00.000Z",
  appVersion: "2.0.0",
  counts: { lists: 3, projects: 1, tasks: 12, tags: 0, comments: 0, taskLists: 0, taskTags: 0, listProjects: 0, attachments: 0, timeEntries: 0, templates: 0, smartLists: 0, dependencies: 0, events: 0, taskVersions: 0 },
  sharedSnapshotRows: 0,
  locked: 0,
  droppedRows: 1,
  reparented: 1,
  rehomed: 0,
};

export function portabilityFixtures(mount: (view: () => unknown) => void) {
  const calls: { name: string; params?: unknown }[] = [];
  let importControl: { finish(): void; fail(code: string): void } | null = null;
  return {
    portabilityCalls: calls,
    backupPage(script: BackupScript) {
      calls.length = 0;
      mount(() =>
        BackupPage({
          services: {
            maxMb: 32,
            async exportNow() {
              calls.push({ name: "export" });
              if (script.exportOutcome === "failed") throw new Error("disk full");
              return script.exportOutcome === "saved" ? { status: "saved", name: "nimbra-backup-2026-12-15.json", path: "/home/u/nimbra-backup-2026-12-15.json" } : { status: "cancelled" };
            },
            openFile: async () => ({ name: "nimbra-backup-2026-11-02.json", bytes: new Uint8Array([123, 125]) }),
            validate() {
              if (script.validate === "too_large") throw tooLargeError();
              if (script.validate !== "ok") throw new BackupError(script.validate);
              return { document: {} as ReadBackup["document"], facts: FACTS };
            },
            tombstoneCount: async () => script.tombstoned,
            async restore() {
              calls.push({ name: "restore" });
              if (script.restore === "failed") throw new Error("constraint failed");
              return { restored: 16, restoredBy: { lists: 3, projects: 1, tasks: 12, tags: 0, comments: 0, attachments: 0, templates: 0, smartLists: 0 }, tombstoned: 0, sharedSkipped: script.sharedSkipped, tagsMerged: 0, stamp: FACTS.exportedAt, facts: FACTS } satisfies RestoreResult;
            },
            toast: (key, params) => calls.push({ name: key, params }),
          },
        }),
      );
    },
    /** The import panel over a job whose stage reports `done` of `total` and waits for the test. */
    importPanel(done: number, total: number) {
      calls.length = 0;
      const [view, setView] = createSignal<JobView<string> | null>(null);
      let attempt = 0;
      const job = createImportJob<string, null>(
        {
          stage: (report) =>
            new Promise((resolve, reject) => {
              attempt++;
              report(done, total);
              importControl = { finish: () => resolve({ file: "nimbra-backup-2026-11-02.json", staged: null }), fail: (code) => reject(Object.assign(new Error(code), { code })) };
            }),
          commit: async () => void calls.push({ name: `committed ${attempt}` }),
        },
        { log: (line) => calls.push({ name: line }), now: () => new Date("2026-12-15T02:59:30.000Z") },
      );
      job.subscribe((v) => {
        setView(v);
        calls.push({ name: v.phase });
      });
      void job.start();
      mount(() =>
        view() ? (
          <ImportPanel
            view={view()!}
            maxMb={32}
            cancel={() => job.cancel()}
            retry={() => {
              job.reset();
              void job.start();
            }}
          />
        ) : null,
      );
    },
    importControl: () => importControl,
  };
}
