// The first-sync panels of a remote data source on a new device: downloading ("sync"), unreachable ("offline",
// with the retry countdown) and failed. "Continue without waiting" and "Use a different data source" are the
// ways out of each; which one shows is decided by the first-sync gate of the sync status.
import { createSignal, Match, Show, Switch } from "solid-js";
import type { Logger } from "../../platform/bridge";
import { Icon } from "../../theme/Icon";
import { utcText } from "../../crash/diagnostics";
import { createCopiedFlag } from "../../crash/copyLabel";
import { DetailsList } from "../../crash/DetailsList";
import { useTexts } from "../language";
import { ProductMark } from "../frame/ProductMark";
import { createRetryCountdown, type CountdownTimers } from "./retryCountdown";
import { firstSyncPercent } from "../../sync/status";

export type FailureCause = "network" | "http" | "parse" | string | null;

export interface FirstSyncStatus {
  /** Tasks to download; null while unknown. */
  readonly total: number | null;
  readonly done: number;
  readonly slow: boolean;
  /** Failures so far. */
  readonly failures: number;
  readonly cause: FailureCause;
  readonly lastTryAt: number | null;
}

export interface FirstSyncActions {
  continueWithoutWaiting(): void;
  /** Runs a sync now; true when it succeeded. */
  syncNow(): Promise<boolean>;
  openDataSettings(): void;
  copy(text: string): Promise<boolean>;
}

export interface FirstSyncPanelProps {
  panel: "sync" | "offline" | "failed";
  status: FirstSyncStatus;
  /** "Nimbra Online" or the server's label inside "Server “{name}”". */
  sourceName: string;
  actions: FirstSyncActions;
  timers: CountdownTimers & { now(): number; setTimeout: (fn: () => void, ms: number) => unknown; clearTimeout: (h: never) => void };
  log: Logger;
}

/** The failure code shown in the details of a failed first sync. */
export function firstSyncFailureCode(cause: FailureCause): string {
  if (cause === null || cause === "network") return "sync_timeout";
  if (cause === "http") return "sync_http_error";
  if (cause === "parse") return "sync_bad_response";
  return "sync_failed";
}

const focusSoon = (el: HTMLElement) => queueMicrotask(() => el.focus());

export function FirstSyncPanel(props: FirstSyncPanelProps) {
  const t = useTexts();
  const footer = (
    <p class="panel__hint">
      <button type="button" class="link-button" data-action="switch-source" onClick={() => props.actions.openDataSettings()}>
        {t()("boot.switchSource")}
      </button>
    </p>
  );
  const continueButton = (
    <button type="button" class="btn" data-action="continue" onClick={() => props.actions.continueWithoutWaiting()}>
      {t()("boot.continue")}
    </button>
  );
  return (
    <Switch>
      <Match when={props.panel === "sync"}>
        <section class="panel" data-panel="first-sync">
          <span class="visually-hidden" role="status">
            {props.status.slow ? t()("boot.slow") : props.status.total === null ? t()("boot.counting") : t()("boot.firstSync.title", { source: props.sourceName })}
          </span>
          <ProductMark large />
          <h1 class="panel__title">{t()("boot.firstSync.title", { source: props.sourceName })}</h1>
          <p class="panel__body">{props.status.slow ? t()("boot.slow") : t()("boot.firstSync.body")}</p>
          <Show
            when={props.status.total !== null}
            fallback={
              <>
                <div class="track track--indeterminate" aria-hidden="true">
                  <span class="track__bar" />
                </div>
                <p class="panel__hint">{t()("boot.counting")}</p>
              </>
            }
          >
            <ProgressLine label={t()("boot.firstSync.title", { source: props.sourceName })} done={props.status.done} total={props.status.total ?? 0} />
          </Show>
          <Show when={props.status.slow}>
            {continueButton}
            <p class="panel__hint">{t()("boot.continueHint")}</p>
          </Show>
          {footer}
        </section>
      </Match>
      <Match when={props.panel === "offline"}>
        <OfflinePanel {...props} footer={footer} continueButton={continueButton} />
      </Match>
      <Match when={props.panel === "failed"}>
        <FailedPanel {...props} />
      </Match>
    </Switch>
  );
}

/** The bar is named by the panel's title and reads its count as text; the drawn bar inside is only its picture. */
function ProgressLine(props: { label: string; done: number; total: number }) {
  const t = useTexts();
  // Never 100 % before the last task is in.
  const percent = () => firstSyncPercent(props.done, props.total) ?? 0;
  const count = () => `${t()("boot.progress", { done: props.done, n: props.total })} · ${percent()}%`;
  return (
    <>
      <div class="track" role="progressbar" aria-label={props.label} aria-valuetext={count()} aria-valuemin={0} aria-valuemax={props.total} aria-valuenow={props.done}>
        <progress max={props.total} value={props.done} aria-hidden="true" />
      </div>
      <p class="panel__hint" data-progress={percent()}>
        {count()}
      </p>
    </>
  );
}

function OfflinePanel(props: FirstSyncPanelProps & { footer: unknown; continueButton: unknown }) {
  const t = useTexts();
  const countdown = createRetryCountdown(props.status.failures, () => props.actions.syncNow(), props.timers);
  return (
    <section class="panel" role="alert" data-panel="first-sync-offline">
      <Icon name="sync.offline" size="xl" class="panel__art" />
      <h1 class="panel__title">{t()("boot.offline.title")}</h1>
      <p class="panel__body">{t()("boot.offline.body")}</p>
      <p class="panel__hint" role="status" data-seconds={countdown.state().secondsLeft}>
        <Icon name="fb.loading" size="sm" class="icon--spin" /> {t()("boot.retryIn", { n: countdown.state().secondsLeft })}
      </p>
      <span class="visually-hidden" aria-live="polite">
        {countdown.state().announcement ? t()(countdown.state().announcement!) : ""}
      </span>
      <div class="panel__actions">
        <button type="button" class="btn btn--primary" data-action="try-now" ref={focusSoon} onClick={() => countdown.tryNow()}>
          {t()("crash.web.tryNow")}
        </button>
        {props.continueButton as never}
      </div>
      {props.footer as never}
    </section>
  );
}

function FailedPanel(props: FirstSyncPanelProps) {
  const t = useTexts();
  const [copied, flagCopied] = createCopiedFlag(props.timers);
  const [copyFailed, setCopyFailed] = createSignal(false);
  const rows = () => [
    { key: "ext.err.code", value: firstSyncFailureCode(props.status.cause) },
    { key: "ext.err.time", value: utcText(props.status.lastTryAt ?? props.timers.now(), false) },
  ];
  const retry = () => {
    props.actions.syncNow().catch(() => props.log("[boot] the first sync could not be restarted"));
  };
  const copy = async () => {
    const text = rows()
      .map((row) => `${t()(row.key)}: ${row.value}`)
      .join("\n");
    let ok = false;
    try {
      ok = await props.actions.copy(text);
    } catch {
      ok = false;
    }
    if (ok) {
      setCopyFailed(false);
      flagCopied();
    } else {
      setCopyFailed(true);
      props.log("[boot] the details could not be copied");
    }
  };
  return (
    <section class="panel" role="alert" data-panel="first-sync-failed">
      <Icon name="fb.error" size="xl" class="panel__art panel__art--error" />
      <h1 class="panel__title">{t()("boot.failed.title")}</h1>
      <p class="panel__body">{t()("boot.failed.body", { source: props.sourceName })}</p>
      <div class="panel__actions">
        <button type="button" class="btn btn--primary" data-action="retry" ref={focusSoon} onClick={retry}>
          {t()("common.retry")}
        </button>
        <button type="button" class="btn" data-action="switch-source" onClick={() => props.actions.openDataSettings()}>
          {t()("boot.switchSource")}
        </button>
      </div>
      <details class="details">
        <summary>{t()("crash.details")}</summary>
        <DetailsList rows={rows()} />
        <button type="button" class="btn" data-action="copy" onClick={() => void copy()}>
          {copied() ? t()("crash.copied") : t()("crash.copy")}
        </button>
        <Show when={copyFailed()}>
          <p class="panel__hint">{t()("admin.err.generic")}</p>
        </Show>
      </details>
    </section>
  );
}
