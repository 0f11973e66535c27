// The Backup and data page: export the open store to a file; restore one after its facts are shown, with
// "Export the current data first" on by default when the restore would delete rows that are here now.
import { createSignal, Match, Show, Switch } from "solid-js";
import type { ReadBackup } from "../../backup/read";
import type { RestoreResult } from "../../backup/format";
import { useTexts } from "../language";
import "../onboarding/onboarding.css";

export type ExportOutcome = { status: "saved"; name: string; path: string } | { status: "cancelled" };

/** What the page needs; built over the container by the settings frame (or scripted by tests). */
export interface BackupPageServices {
  exportNow(): Promise<ExportOutcome>;
  openFile(): Promise<{ name: string; bytes: Uint8Array } | null>;
  validate(bytes: Uint8Array): ReadBackup;
  tombstoneCount(read: ReadBackup): Promise<number>;
  restore(read: ReadBackup): Promise<RestoreResult>;
  toast(key: string, params?: Record<string, number | string>): void;
  /** The largest backup file, in MB. */
  maxMb: number;
}

type ExportState = { kind: "idle" } | { kind: "exporting" } | { kind: "exported"; name: string; path: string } | { kind: "failed"; reason: string };
type RestoreState =
  | { kind: "idle" }
  | { kind: "validating" }
  | { kind: "refused"; reason: "invalid" | "newer" | "too_large" }
  | { kind: "confirming"; read: ReadBackup; name: string; tombstoned: number }
  | { kind: "restoring" }
  | { kind: "backupFirstFailed" }
  | { kind: "failed" };

const reasonOf = (error: unknown): "invalid" | "newer" | "too_large" => {
  const e = (error ?? {}) as { code?: unknown; nativeCode?: unknown };
  if (e.nativeCode === "too_large" || e.code === "too_large") return "too_large";
  return e.code === "newer" ? "newer" : "invalid";
};

export function BackupPage(props: { services: BackupPageServices }) {
  const t = useTexts();
  const s = props.services;
  const [exporting, setExporting] = createSignal<ExportState>({ kind: "idle" });
  const [restoring, setRestoring] = createSignal<RestoreState>({ kind: "idle" });
  const [exportFirst, setExportFirst] = createSignal(true);
  const busy = () => exporting().kind === "exporting" || ["validating", "restoring"].includes(restoring().kind);

  const runExport = async (): Promise<ExportOutcome | null> => {
    setExporting({ kind: "exporting" });
    try {
      const outcome = await s.exportNow();
      setExporting(outcome.status === "saved" ? { kind: "exported", name: outcome.name, path: outcome.path } : { kind: "idle" });
      return outcome;
    } catch (error) {
      setExporting({ kind: "failed", reason: error instanceof Error ? error.message : String(error) });
      return null;
    }
  };

  const choose = async () => {
    setRestoring({ kind: "validating" });
    try {
      const file = await s.openFile();
      if (file === null) {
        setRestoring({ kind: "idle" });
        return;
      }
      const read = s.validate(file.bytes);
      const tombstoned = await s.tombstoneCount(read);
      setExportFirst(tombstoned > 0);
      setRestoring({ kind: "confirming", read, name: file.name, tombstoned });
    } catch (error) {
      setRestoring({ kind: "refused", reason: reasonOf(error) });
    }
  };

  const restore = async (read: ReadBackup) => {
    if (exportFirst()) {
      const outcome = await runExport();
      if (outcome?.status !== "saved") {
        setRestoring({ kind: "backupFirstFailed" });
        return;
      }
    }
    setRestoring({ kind: "restoring" });
    try {
      const result = await s.restore(read);
      setRestoring({ kind: "idle" });
      s.toast("backup.restored", { n: result.restoredBy.tasks });
      if (result.sharedSkipped > 0) s.toast("backup.sharedSkipped", { n: result.sharedSkipped });
    } catch {
      setRestoring({ kind: "failed" });
    }
  };

  return (
    <div class="backup-page" data-page="settings-backup">
      <h1>{t()("backup.title")}</h1>
      <section data-part="export">
        <h2>{t()("backup.exportTitle")}</h2>
        <p>{t()("backup.exportHint")}</p>
        <button type="button" class="btn" data-action="backup-export" disabled={busy()} onClick={() => void runExport()}>
          {exporting().kind === "exporting" ? t()("backup.exporting") : t()("backup.export")}
        </button>
        <Switch>
          <Match when={exporting().kind === "exported" && (exporting() as { name: string; path: string })}>
            {(done) => (
              <p role="status" data-state="exported" title={done().path}>
                {t()("backup.exported", { name: "\u2066" + done().name + "\u2069" })}
              </p>
            )}
          </Match>
          <Match when={exporting().kind === "failed" && (exporting() as { reason: string })}>
            {(failed) => (
              <p role="alert" data-state="export-failed">
                {t()("backup.exportFailed", { reason: failed().reason })}
              </p>
            )}
          </Match>
        </Switch>
      </section>
      <section data-part="restore">
        <h2>{t()("backup.restoreTitle")}</h2>
        <p>{t()("backup.restoreHint")}</p>
        <button type="button" class="btn" data-action="backup-choose" disabled={busy()} onClick={() => void choose()}>
          {t()("backup.choose")}
        </button>
        <Switch>
          <Match when={restoring().kind === "validating"}>
            <p role="status" data-state="validating">
              {t()("backup.validating")}
            </p>
          </Match>
          <Match when={restoring().kind === "refused" && (restoring() as { reason: "invalid" | "newer" | "too_large" })}>
            {(refused) => (
              <p role="alert" data-state={refused().reason}>
                {refused().reason === "too_large" ? t()("backup.tooLarge", { max: s.maxMb }) : t()(`backup.${refused().reason}`)}
              </p>
            )}
          </Match>
          <Match when={restoring().kind === "confirming" && (restoring() as Extract<RestoreState, { kind: "confirming" }>)}>
            {(confirm) => (
              <div class="panel__confirm" data-state="confirming">
                <strong>{t()("backup.factsTitle")}</strong>
                <p dir="ltr" data-fact="file">
                  {confirm().name}
                </p>
                <p data-fact="exportedAt">{t()("backup.facts.exportedAt", { date: confirm().read.facts.exportedAt.slice(0, 10), version: confirm().read.facts.appVersion })}</p>
                <p data-fact="counts">
                  {t()("backup.facts.counts", {
                    lists: t()("backup.facts.lists", { n: confirm().read.facts.counts.lists }),
                    projects: t()("backup.facts.projects", { n: confirm().read.facts.counts.projects }),
                    tasks: t()("tasks.n", { n: confirm().read.facts.counts.tasks }),
                  })}
                </p>
                <Show when={confirm().read.facts.droppedRows + confirm().read.facts.reparented + confirm().read.facts.rehomed > 0}>
                  <p data-fact="repaired">
                    {t()("backup.facts.repaired", { n: confirm().read.facts.droppedRows + confirm().read.facts.reparented + confirm().read.facts.rehomed })}
                  </p>
                </Show>
                <Show when={confirm().tombstoned > 0}>
                  <p data-fact="tombstoned">{t()("backup.facts.tombstoned", { n: confirm().tombstoned })}</p>
                </Show>
                <label>
                  <input type="checkbox" data-field="export-first" checked={exportFirst()} onChange={(e) => setExportFirst(e.currentTarget.checked)} />{" "}
                  {t()("backup.exportFirst")}
                </label>
                <div class="panel__actions">
                  <button type="button" class="btn" data-action="backup-cancel" onClick={() => setRestoring({ kind: "idle" })}>
                    {t()("common.cancel")}
                  </button>
                  <button type="button" class="btn btn--primary" data-action="backup-restore" onClick={() => void restore(confirm().read)}>
                    {t()("backup.restore")}
                  </button>
                </div>
              </div>
            )}
          </Match>
          <Match when={restoring().kind === "restoring"}>
            <p role="status" data-state="restoring">
              {t()("backup.restoring")}
            </p>
          </Match>
          <Match when={restoring().kind === "backupFirstFailed"}>
            <p role="alert" data-state="backup-first-failed">
              {t()("backup.backupFirstFailed")}
            </p>
          </Match>
          <Match when={restoring().kind === "failed"}>
            <p role="alert" data-state="restore-failed">
              {t()("backup.restoreFailed")}
            </p>
          </Match>
        </Switch>
      </section>
    </div>
  );
}
