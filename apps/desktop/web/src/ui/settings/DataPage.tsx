// Data sources: where the tasks live. One row per source (this device, the online service, each server) with its
// status and its way to open it; connecting a server; and the sync of the open source. Where the page has no
// source services (a window without them) it names this device only.
import { createSignal, For, Show } from "solid-js";
import { addressSignInPending, readServers, renameServer, serverLabel, type ServerEntry } from "../../sync/sources/registry";
import { createServerDialog } from "../../sync/sources/serverDialog";
import type { SyncState } from "../../sync/syncState";
import type { MenuEntry } from "../layers/Menu";
import { ServerDialog } from "../sources/ServerDialog";
import { SourceRow, type RowControl, type RowStatus } from "../sources/SourceRow";
import type { SourcesServices } from "../sources/sourcesServices";
import { SwitchDialog } from "../sources/SwitchDialog";
import { useTranslator } from "../translatorContext";
import { SettingRow } from "./SettingRow";
import "../sources/sources.css";

export function DataPage(props: { services?: SourcesServices | null; onError?: () => void }) {
  return (
    <Show
      when={props.services}
      fallback={
        <>
          <SettingRow id="sources" labelKey="set.data.device" descriptionKey="set.data.deviceD" />
          <For each={["addServer", "syncStatus", "resync"]}>{(id) => <SettingRow id={id} labelKey={`set.r.data.${id}`} descriptionKey="set.unavailable" />}</For>
        </>
      }
    >
      {(services) => <SourcesPage services={services()} onError={props.onError ?? (() => undefined)} />}
    </Show>
  );
}

const OPEN_BADGE: Readonly<Record<SyncState, string | null>> = {
  local: null,
  error: "src.st.error",
  offline: "src.st.offline",
  pending: "sync.pendingN",
  signin: "src.st.needsSignIn",
  synced: "src.st.synced",
  syncing: "src.st.synced",
  "first-sync": "src.st.synced",
};

function SourcesPage(props: { services: SourcesServices; onError: () => void }) {
  const tr = useTranslator();
  const s = props.services;
  const [servers, setServers] = createSignal(readServers(s.storage));
  const [dialog, setDialog] = createSignal<{ editing: ServerEntry | null; key: number } | null>(null);
  const [renamingId, setRenamingId] = createSignal<string | null>(null);
  const refresh = () => setServers(readServers(s.storage));
  const switching = () => s.switcher.state();
  const nameOf = (id: string) => {
    if (id === "local") return tr().tt("source.device");
    if (id === "online") return tr().tt("source.online");
    const server = servers().find((entry) => entry.id === id);
    return server ? serverLabel(server) : id;
  };
  const openStatus = (): RowStatus => {
    const status = s.status();
    const key = status ? OPEN_BADGE[status.state] : null;
    return key ? { kind: "badge", key, ...(key === "sync.pendingN" ? { params: { n: status!.pending } } : {}) } : { kind: "none" };
  };
  // A source that is not open: what the switcher is doing with it, if anything.
  const closedStatus = (id: string): RowStatus => {
    const now = switching();
    if (now.target === id && now.phase === "checking") return { kind: "connecting" };
    if (now.target === id && now.phase === "unreachable") return { kind: "badge", key: "src.st.unreachable" };
    if ((now.target === id && now.phase === "signing-in") || addressSignInPending(s.storage, id)) return { kind: "badge", key: "src.st.needsSignIn" };
    if (id === "local") return { kind: "none" };
    if (id === "online") {
      const email = s.onlineEmail();
      return email ? { kind: "badge", key: "src.st.signedIn", params: { email: { user: email } } } : { kind: "badge", key: "src.st.notConnected" };
    }
    return { kind: "badge", key: "src.st.notConnected" };
  };
  const control = (id: string): RowControl => {
    if (id === s.current) return "openNow";
    const now = switching();
    if (now.target === id && now.phase === "checking") return "cancel";
    // A server whose address moved waits for a new sign-in: opening it asks for one first.
    if ((now.target === id && now.phase === "signing-in") || addressSignInPending(s.storage, id)) return "signIn";
    return "open";
  };
  const onControl = (id: string) => {
    const now = control(id);
    if (now === "cancel") s.switcher.cancel();
    else if (now !== "openNow") void s.switcher.open(id).catch(() => props.onError());
  };
  const serverMenu = (server: ServerEntry): MenuEntry[] => [
    { kind: "item", id: "rename", labelKey: "src.rename", hint: "F2", run: () => setRenamingId(server.id) },
    { kind: "item", id: "edit", labelKey: "src.editAddress", run: () => setDialog({ editing: server, key: Date.now() }) },
    ...(s.binding ? [{ kind: "item" as const, id: "remove", labelKey: "src.removeServer", danger: true, run: () => s.binding!.remove(server.id) }] : []),
  ];
  const onlineMenu = (): MenuEntry[] => [
    ...(s.current === "online" && s.syncNow ? [{ kind: "item" as const, id: "sync", labelKey: "sync.now", run: () => void syncNow() }] : []),
    ...(s.current === "online" && s.binding ? [{ kind: "item" as const, id: "resync", labelKey: "set.r.data.resync", run: () => s.binding!.resync() }] : []),
  ];
  const deviceMenu = (): MenuEntry[] =>
    s.binding && s.current === "local"
      ? [
          {
            kind: "submenu",
            id: "sync-with",
            labelKey: "src.syncWith",
            entries: [
              { kind: "item", id: "none", labelKey: "src.local.dontSync", checked: s.boundTarget === null, run: () => s.boundTarget !== null && s.binding!.unbind() },
              ...servers().map((server) => ({
                kind: "item" as const,
                id: server.id,
                labelKey: "src.serverNamed",
                params: { name: { user: serverLabel(server) } },
                checked: s.boundTarget === server.id,
                run: () => s.boundTarget !== server.id && s.binding!.bind(server.id),
              })),
            ],
          },
        ]
      : [];
  const rename = (id: string, name: string) => {
    const written = renameServer(s.storage, id, name);
    if (written && !written.ok) props.onError();
    refresh();
  };
  const syncNow = async () => {
    const result = await s.syncNow?.().catch(() => ({ ok: false }));
    if (result && !result.ok) props.onError();
  };
  const connected = (editing: ServerEntry | null, result: { entry: ServerEntry; fork: "sync" | "open" }) => {
    setDialog(null);
    refresh();
    if (editing) {
      if (editing.id === s.current || editing.id === s.boundTarget) s.restart();
      return;
    }
    if (result.fork === "open") void s.switcher.open(result.entry.id);
    else s.binding?.bind(result.entry.id);
  };
  const lastSynced = () => {
    const at = s.status()?.lastSyncedAt ?? null;
    return at === null ? tr().tt("src.neverSynced") : tr().tt("src.lastSynced", { time: s.formatTime(at) });
  };
  const connecting = () => (switching().phase === "checking" && switching().target !== null ? switching().target : null);
  return (
    <>
      <section class="set-section" data-row="sources">
        <p class="set-note">{tr().tt("src.sourcesNote")}</p>
        <Show when={connecting()}>
          {(id) => (
            <div class="banner banner--info" role="status" data-banner="connecting">
              <span class="banner__text">{tr().tt("src.connectingBanner", { name: { user: nameOf(id()) } })}</span>
            </div>
          )}
        </Show>
        <ul role="list" class="src-list">
          <SourceRow
            id="local"
            name={tr().tt("source.device")}
            descriptionKey={s.boundTarget ? "src.deviceBound" : "src.deviceDesc"}
            descriptionParams={s.boundTarget ? { name: { user: nameOf(s.boundTarget) } } : {}}
            status={s.current === "local" ? openStatus() : closedStatus("local")}
            control={control("local")}
            onControl={() => onControl("local")}
            menu={deviceMenu()}
          />
          <SourceRow
            id="online"
            name={tr().tt("source.online")}
            descriptionKey="src.onlineDesc"
            status={s.current === "online" ? openStatus() : closedStatus("online")}
            control={control("online")}
            onControl={() => onControl("online")}
            menu={onlineMenu()}
          />
          <For each={servers()}>
            {(server) => (
              <SourceRow
                id={server.id}
                name={serverLabel(server)}
                status={s.current === server.id ? openStatus() : closedStatus(server.id)}
                control={control(server.id)}
                onControl={() => onControl(server.id)}
                menu={serverMenu(server)}
                onRename={(name) => rename(server.id, name)}
                renaming={renamingId() === server.id}
                onRenameEnd={() => setRenamingId(null)}
              />
            )}
          </For>
        </ul>
        <div class="set-row" data-row="addServer">
          <button type="button" class="btn" data-action="add-server" onClick={() => setDialog({ editing: null, key: Date.now() })}>
            {tr().tt("src.addServer")}
          </button>
        </div>
      </section>
      <Show when={s.status()}>
        {(status) => (
          <section class="set-section" data-row="syncStatus">
            <h2 class="set-heading">{tr().tt("src.syncGroup")}</h2>
            <p class="set-note" data-sync-state={status().state}>
              {lastSynced()}
            </p>
            <Show when={status().pending > 0}>
              <p class="set-note">{tr().tt("sync.pendingN", { n: status().pending })}</p>
            </Show>
            <div class="set-row__control">
              <Show when={s.syncNow}>
                <button type="button" class="btn" data-action="sync-now" disabled={status().state === "offline" || status().state === "syncing" || status().state === "first-sync"} onClick={() => void syncNow()}>
                  {tr().tt("sync.now")}
                </button>
              </Show>
              <Show when={s.binding}>
                {(binding) => (
                  <button type="button" class="btn" data-row="resync" data-action="resync" onClick={() => binding().resync()}>
                    {tr().tt("set.r.data.resync")}
                  </button>
                )}
              </Show>
            </div>
          </section>
        )}
      </Show>
      <Show when={dialog()} keyed>
        {(open) => {
          const model = createServerDialog({ storage: s.storage, probe: s.probe, now: s.now, ...(open.editing ? { editing: open.editing, edit: s.edit } : {}) });
          const editing = open.editing;
          const openOrBound = editing !== null && (editing.id === s.current || editing.id === s.boundTarget);
          return (
            <ServerDialog
              model={model}
              editing={editing !== null}
              {...(editing ? { pendingOf: () => s.pendingOf(editing.id), syncNow: openOrBound && s.syncNow ? () => syncNow() : null } : {})}
              onConnected={(result) => connected(editing, result)}
              onClose={() => setDialog(null)}
            />
          );
        }}
      </Show>
      <SwitchDialog switcher={s.switcher} nameOf={nameOf} />
    </>
  );
}
