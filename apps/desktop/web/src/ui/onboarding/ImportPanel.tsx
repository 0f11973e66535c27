// The import panel of the first run: progress while a backup (or the 1.x data) is brought in, with Cancel; on
// failure the reason, Retry and the details rows code and time.
import { Match, Show, Switch } from "solid-js";
import { DetailsList } from "../../crash/DetailsList";
import type { JobView } from "../../backup/job";
import { useTexts } from "../language";
import { ProductMark } from "../frame/ProductMark";

export interface ImportPanelProps {
  view: JobView<string>;
  /** The largest backup in MB, for the too-large reason. */
  maxMb: number;
  cancel(): void;
  retry(): void;
}

export function ImportPanel(props: ImportPanelProps) {
  const t = useTexts();
  return (
    <Switch>
      <Match when={props.view.phase === "failed"}>
        <section class="panel" role="alert" data-panel="import-failed" data-code={props.view.failure?.code}>
          <h1 class="panel__title">{t()("boot.importFailed.title")}</h1>
          <p class="panel__body">{props.view.failure?.code === "too_large" ? t()("backup.tooLarge", { max: props.maxMb }) : t()("backup.restoreFailed")}</p>
          <div class="panel__actions">
            <button type="button" class="btn btn--primary" data-action="retry" onClick={() => props.retry()}>
              {t()("common.retry")}
            </button>
          </div>
          <DetailsList
            rows={[
              { key: "boot.import.code", value: props.view.failure?.code ?? "" },
              { key: "boot.import.time", value: props.view.failure?.time ?? "" },
            ]}
          />
        </section>
      </Match>
      <Match when={true}>
        <section class="panel" data-panel="import">
          <ProductMark large />
          <h1 class="panel__title">{t()("boot.import.title")}</h1>
          <Show when={props.view.file}>
            {(file) => (
              <p class="panel__hint">
                {t()("boot.import.file", { file: "\u2066" + file() + "\u2069" })}
              </p>
            )}
          </Show>
          {/* An import that cannot count its tasks ahead (the 1.x store) shows a moving bar and no count. */}
          <Show
            when={props.view.total > 0}
            fallback={
              <div class="track track--indeterminate" role="progressbar">
                <span class="track__bar" />
              </div>
            }
          >
            <div class="track" role="progressbar" aria-valuemin={0} aria-valuemax={props.view.total} aria-valuenow={props.view.done}>
              <progress max={props.view.total} value={props.view.done} />
            </div>
            <p class="panel__hint" data-progress={Math.round(props.view.ratio * 100)}>
              {t()("boot.import.progress", { done: props.view.done, n: props.view.total })}
            </p>
          </Show>
          <p class="panel__body">{t()("boot.import.note")}</p>
          <div class="panel__actions">
            <button type="button" class="btn" data-action="cancel" disabled={props.view.phase !== "running"} onClick={() => props.cancel()}>
              {t()("common.cancel")}
            </button>
          </div>
        </section>
      </Match>
    </Switch>
  );
}
