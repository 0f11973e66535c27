// The title bar's sync badge: the open source's sync state in a word and an icon, and its "Data and sync" menu
// with the data sources, the status line, "Sync now" (or "Sign in") by the one availability rule and the way to
// the data settings. A round shows as "Syncing…" only once it has run `syncFlashSuppressMs`, so quick rounds do
// not flash.
import { createEffect, createSignal, on, onCleanup, Show, type Accessor } from "solid-js";
import { kNumber } from "../../config/k";
import type { MessageParams } from "../../i18n/translator";
import type { SyncResult } from "../../sync/service";
import { syncNowAvailability, type SyncState, type SyncStatus } from "../../sync/status";
import { Icon } from "../../theme/Icon";
import type { MenuEntry } from "../layers/Menu";
import { tipProps } from "../layers/Tooltip";
import { useTranslator } from "../translatorContext";

/** One data source the user can move to; choosing one opens the switch dialog. */
export interface SyncSourceChoice {
  readonly id: string;
  readonly labelKey: string;
  readonly params?: MessageParams;
  /** The source open now. */
  readonly open: boolean;
}

export interface SyncSourceChoices {
  list(): readonly SyncSourceChoice[];
  choose(id: string): void;
}

export interface BadgeTimers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: never): void;
}

/** What the shell shows of sync and what it can ask of it. */
export interface ShellSync {
  readonly status: Accessor<SyncStatus>;
  /** The open source as texts name it: "Nimbra Online" or "Server “name”". */
  readonly sourceName: Accessor<string>;
  /** Whether the open store holds tasks (a first sync into an empty store blocks the window). */
  readonly hasTasks: Accessor<boolean>;
  syncNow(): Promise<SyncResult>;
  continueWithoutWaiting(): void;
  /** Opens sign-in for the open source; absent where the window has none. */
  signIn?(): void;
  readonly sources?: SyncSourceChoices;
  readonly timers: BadgeTimers & {
    now(): number;
    setInterval(fn: () => void, ms: number): unknown;
    clearInterval(handle: never): void;
  };
}

/** The state the badge shows: like the status, but a round only after it lasted `syncFlashSuppressMs`. */
export function createShownSyncState(status: Accessor<SyncStatus>, timers: BadgeTimers): Accessor<SyncState> {
  const settled = (s: SyncStatus): SyncState => (s.pending > 0 ? "pending" : "synced");
  const [shown, setShown] = createSignal<SyncState>(status().state === "syncing" ? settled(status()) : status().state);
  let timer: unknown = null;
  const clear = () => {
    if (timer !== null) timers.clearTimeout(timer as never);
    timer = null;
  };
  createEffect(
    on(
      () => status().state,
      (state) => {
        if (state !== "syncing") {
          clear();
          setShown(state);
          return;
        }
        if (shown() === "syncing" || timer !== null) return;
        timer = timers.setTimeout(() => {
          timer = null;
          if (status().state === "syncing") setShown("syncing");
        }, kNumber("syncFlashSuppressMs"));
      },
      { defer: true },
    ),
  );
  onCleanup(clear);
  return shown;
}

const TITLE_KEY: Readonly<Record<SyncState, string>> = {
  local: "sync.local",
  synced: "sync.synced",
  syncing: "sync.syncing",
  "first-sync": "sync.syncing",
  pending: "sync.toSync",
  offline: "sync.offline",
  error: "sync.error",
  signin: "sync.signIn",
};

const ICON: Readonly<Record<SyncState, string>> = {
  local: "obj.file",
  synced: "sync.synced",
  syncing: "sync.syncing",
  "first-sync": "sync.syncing",
  pending: "sync.pending",
  offline: "sync.offline",
  error: "sync.error",
  signin: "sync.error",
};

/** The status line's words: a title and, where there is one, the detail under it. */
export function syncStatusLine(state: SyncState, status: SyncStatus, text: { source: string; relTime: (at: number) => string }) {
  const title = { key: TITLE_KEY[state], params: state === "pending" ? { n: status.pending } : undefined };
  const detail = ((): { key: string; params?: MessageParams } | null => {
    switch (state) {
      case "local":
        return { key: "sync.localStatus" };
      case "synced":
        return status.lastSyncedAt !== null ? { key: "sync.lastSynced", params: { time: text.relTime(status.lastSyncedAt) } } : null;
      case "syncing":
        return status.phase === "push" && status.total > 0 ? { key: "sync.sent", params: { done: status.done, total: status.total } } : null;
      case "first-sync":
        return status.total > 0 ? { key: "sync.firstDownloaded", params: { done: Math.min(status.done, status.total), total: status.total } } : null;
      case "pending":
        return { key: "sync.pendingDetail" };
      case "offline":
        return { key: "sync.offlineDetail" };
      case "error":
        return { key: "sync.errorDetail", params: { source: { user: text.source } } };
      case "signin":
        return { key: "sync.signInDetail" };
    }
  })();
  return { title, detail };
}

export function SyncBadge(props: { sync: ShellSync | undefined; iconOnly: boolean; onToggle: (anchor: HTMLElement) => void }) {
  const tr = useTranslator();
  const local = { status: () => ({ state: "local" }) as SyncStatus };
  const status = () => props.sync?.status() ?? local.status();
  const shown = props.sync ? createShownSyncState(props.sync.status, props.sync.timers) : () => "local" as SyncState;
  const title = () => {
    const state = shown();
    return tr().tt(TITLE_KEY[state], state === "pending" ? { n: status().pending } : undefined);
  };
  return (
    <button
      type="button"
      class="btn btn--ghost titlebar__sync"
      data-action="sync-badge"
      data-tour="sync"
      data-sync-state={shown()}
      aria-haspopup="menu"
      aria-label={tr().tt("sync.badge", { status: title() })}
      {...tipProps(() => tr().tt("sync.badge", { status: title() }))}
      onClick={(event) => props.onToggle(event.currentTarget)}
    >
      <Icon name={ICON[shown()]} size="sm" class={shown() === "syncing" || shown() === "first-sync" ? "icon--spin" : undefined} />
      <Show when={!props.iconOnly}>
        <span>{title()}</span>
      </Show>
    </button>
  );
}

/** The entries of the "Data and sync" menu. */
export function syncMenuEntries(input: {
  sync: ShellSync | undefined;
  state: SyncState;
  relTime: (at: number) => string;
  openDataSettings: () => void;
  notify: (result: SyncResult) => void;
}): MenuEntry[] {
  const { sync, state } = input;
  const entries: MenuEntry[] = [];
  const sources = sync?.sources?.list() ?? [];
  if (sources.length > 0) {
    entries.push({ kind: "note", labelKey: "sync.where" });
    for (const source of sources)
      entries.push({
        kind: "item",
        id: `source-${source.id}`,
        labelKey: source.labelKey,
        ...(source.params ? { params: source.params } : {}),
        checked: source.open,
        run: () => (source.open ? undefined : sync!.sources!.choose(source.id)),
      });
    entries.push({ kind: "separator" });
  }
  const status = sync?.status() ?? ({ state: "local", pending: 0, lastSyncedAt: null, phase: null, done: 0, total: 0 } as unknown as SyncStatus);
  const line = syncStatusLine(state, status, { source: sync?.sourceName() ?? "", relTime: input.relTime });
  entries.push({ kind: "note", id: "status", labelKey: line.title.key, ...(line.title.params ? { params: line.title.params } : {}) });
  if (line.detail) entries.push({ kind: "note", id: "status-detail", labelKey: line.detail.key, ...(line.detail.params ? { params: line.detail.params } : {}) });
  const availability = syncNowAvailability(status.state);
  if (sync && availability.kind === "signIn" && sync.signIn) {
    entries.push({ kind: "item", id: "sign-in", labelKey: "sync.signInAction", run: () => sync.signIn!() });
  } else if (sync && availability.kind !== "hidden" && availability.kind !== "signIn") {
    entries.push({
      kind: "item",
      id: "sync-now",
      labelKey: "sync.now",
      disabled: availability.kind !== "ready",
      ...(availability.kind === "disabled" ? { disabledKey: availability.reason } : {}),
      run: () => {
        if (syncNowAvailability(sync.status().state).kind !== "ready") return;
        void sync.syncNow().then(input.notify, () => undefined);
      },
    });
  }
  entries.push({ kind: "separator" }, { kind: "item", id: "troubleshooting", labelKey: "sync.troubleshooting", run: input.openDataSettings });
  return entries;
}
