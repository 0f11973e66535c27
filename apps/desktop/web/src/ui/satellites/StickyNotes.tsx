// The sticky family: the list note, the sticky task, the "Next task" note and the smart-list note.
import * as v from "valibot";
import { createEffect, createMemo, createResource, createSignal, onCleanup, Show } from "solid-js";
import { windowStateKey } from "../../boot/roles";
import { kNumber } from "../../config/k";
import { localDateOf, localZone } from "../../domain/dates";
import { COLOUR_SLOTS } from "../../domain/model";
import { canWrite, rowOf, topLevelRowsOf } from "../../domain/readModel";
import { readSmartRules, smartRows } from "../../domain/smartLists";
import { readWindowMemory, writeWindowMemory } from "../../platform";
import { formatAddress } from "../../domain/route";
import { useTranslator } from "../translatorContext";
import { QuickAdd } from "../workspace/QuickAdd";
import { pickNextTask, skippedToday, type SkipRecord } from "./nextTask";
import { watchSnoozes, type SnoozeState } from "./snoozes";
import { useSatellite } from "./satelliteContext";
import type { SatelliteMenuItem } from "./satelliteMenu";
import { SatelliteRows, subTree, type OpenMenu } from "./SatelliteRows";
import { SatelliteLocked } from "./SatelliteLocked";
import { TaskCard } from "./TaskCard";

export const SKIPPED_KEY = "nimbra.sticky.skipped";
export const smartTargetKey = (smartId: string) => `nimbra.sticky.smartTarget.${smartId}`;
const QUADRANT_REASON: Readonly<Record<string, string>> = { schedule: "mx.q2", delegate: "mx.q3", drop: "mx.q4" };
const SkipSchema = v.strictObject({ day: v.string(), ids: v.array(v.string()) });

function Gone(props: { titleKey: string; bodyKey: string }) {
  const tr = useTranslator();
  return (
    <div class="sat-state" data-state="gone">
      <h2 class="sat-state__title">{tr().tt(props.titleKey)}</h2>
      <p>{tr().tt(props.bodyKey)}</p>
    </div>
  );
}

/** The note's colour (window memory) and its "Color" submenu. */
function useNoteColour() {
  const ctx = useSatellite();
  const storage = ctx.container.platform.storage;
  const key = windowStateKey(ctx.identity);
  const [colour, setColour] = createSignal(key ? (readWindowMemory(storage, key.kind, key.key).color ?? "none") : "none");
  createEffect(() => document.querySelector(".app.sat")?.setAttribute("data-note-color", colour()));
  const choose = (slot: string) => {
    if (!key || !writeWindowMemory(storage, key.kind, key.key, { color: slot }).ok) {
      ctx.feedback.error({ key: "sat.colourFailed", group: "sticky" });
      return;
    }
    setColour(slot);
  };
  const item: SatelliteMenuItem = {
    kind: "submenu",
    id: "colour",
    labelKey: "sat.colour",
    entries: [
      ...COLOUR_SLOTS.map((slot) => ({ kind: "item" as const, id: slot, labelKey: `sat.c.${slot}`, checked: colour() === slot, run: () => choose(slot) })),
      { kind: "item" as const, id: "none", labelKey: "sat.noColour", checked: colour() === "none", run: () => choose("none") },
    ],
  };
  return () => ({ ...item, entries: item.kind === "submenu" ? item.entries.map((e) => (e.kind === "item" ? { ...e, checked: colour() === e.id } : e)) : [] }) as SatelliteMenuItem;
}

export function StickyList(props: { openMenu: OpenMenu }) {
  const ctx = useSatellite();
  const tr = useTranslator();
  const listId = ctx.identity.instance ?? "";
  const entry = createMemo(() => ctx.data.model().lists.find((e) => e.list.id === listId) ?? null);
  // Hidden only while the PIN lock is closed: a locked list shows its tasks once unlocked.
  const locked = () => entry()?.hidden === true;
  const colour = useNoteColour();
  createEffect(() => ctx.setTitle(entry()?.list.title ?? null));
  ctx.setTools(() => [
    ...(entry() && !locked() ? [{ kind: "item" as const, id: "open-main", labelKey: "sat.openInMain", run: () => ctx.openInMain(formatAddress({ view: "workspace", list: listId })) }] : []),
    colour(),
  ]);
  const rows = createMemo(() => topLevelRowsOf(ctx.data.model(), listId).filter((row) => row.task.status !== "done").map((row) => ({ row, depth: 0 })));
  return (
    <Show when={entry()} fallback={<Gone titleKey="sat.deletedTitle" bodyKey="sat.deletedBody" />}>
      <Show when={!locked()} fallback={<SatelliteLocked bodyKey="sat.lockedList" />}>
        <div class="sat-note" data-primary-host>
          <QuickAdd data={ctx.data} listId={listId} scopeListIds={null} disabled={false} note onAdded={() => undefined} />
          <Show when={rows().length > 0} fallback={<p class="sat-empty" data-state="empty">{tr().tt("sat.emptyList")}</p>}>
            <SatelliteRows rows={rows()} menu={{ listId, family: "sticky" }} openMenu={props.openMenu} statusCommand="sticky.setStatus" />
          </Show>
        </div>
      </Show>
    </Show>
  );
}

export function StickyTask(props: { openMenu: OpenMenu }) {
  const ctx = useSatellite();
  const tr = useTranslator();
  const taskId = ctx.identity.instance ?? "";
  const found = createMemo(() => rowOf(ctx.data.model(), taskId));
  const [subtask, setSubtask] = createSignal("");
  const colour = useNoteColour();
  createEffect(() => ctx.setTitle(found().visibility === "visible" ? (found().row?.task.title ?? null) : null));
  // A task that is gone (not locked: missing or deleted) closes its note once the data is there.
  createEffect(() => {
    const f = found();
    if (ctx.data.loaded() && (f.row === null || f.visibility === "deleted")) ctx.close();
  });
  ctx.setTools(() => [
    ...(found().visibility === "visible" ? [{ kind: "item" as const, id: "open-main", labelKey: "sat.openInMain", run: () => ctx.openInMain(formatAddress({ view: "task", taskId })) }] : []),
    colour(),
  ]);
  const addSubtask = async () => {
    const title = subtask().trim();
    if (title === "") return;
    if ((await ctx.data.run("sub.add", { parentId: taskId, text: title })).ok) setSubtask("");
    else ctx.feedback.genericError("sticky");
  };
  return (
    <Show when={found().visibility === "visible" && found().row} fallback={<Show when={found().visibility === "locked"}><SatelliteLocked bodyKey="sat.lockedTask" /></Show>}>
      {(row) => (
        <TaskCard row={row()}>
          <SatelliteRows rows={subTree(ctx.data.model().tasks, taskId)} menu={{ listId: null, family: "sub" }} openMenu={props.openMenu} statusCommand="sub.setStatus" />
          <Show when={canWrite(row().access)}>
            <input
              type="text"
              class="input sat-subtask"
              placeholder={tr().tt("sat.addSubtask")}
              aria-label={tr().tt("sat.addSubtask")}
              value={subtask()}
              onInput={(event) => setSubtask(event.currentTarget.value)}
              onKeyDown={(event) => event.key === "Enter" && !event.isComposing && void addSubtask()}
            />
          </Show>
        </TaskCard>
      )}
    </Show>
  );
}

export function StickyNext() {
  const ctx = useSatellite();
  const tr = useTranslator();
  const platform = ctx.container.platform;
  const [now, setNow] = createSignal(platform.clock.now());
  const handle = setInterval(() => setNow(platform.clock.now()), kNumber("reminderPollSec") * 1000);
  onCleanup(() => clearInterval(handle));
  const readSkipped = (): SkipRecord | null => platform.storage.read(SKIPPED_KEY, SkipSchema, null);
  const [skipped, setSkipped] = createSignal(readSkipped());
  const today = () => localDateOf(now(), localZone);
  // The reminders snoozed in the ledger: read at once, again when the main window changes the ledger, and the
  // pick runs anew when a snooze ends. Until the first read nothing is shown; a failed read shows nothing.
  const [snoozes, setSnoozes] = createSignal<SnoozeState>({ kind: "loading" });
  const watch = watchSnoozes({
    read: () => ctx.container.repos.reminders.all(),
    onDataChanged: (listener) => platform.bus.on("data:changed", ({ entities }) => listener(entities)),
    now: () => platform.clock.now(),
    setTimeout: (fn, ms) => platform.clock.setTimeout(fn, ms),
    clearTimeout: (handle) => platform.clock.clearTimeout(handle as never),
    onState: (state) => {
      if (state.kind === "failed" && snoozes().kind !== "failed") ctx.feedback.genericError("sticky");
      setNow(platform.clock.now());
      setSnoozes(state);
    },
  });
  onCleanup(() => watch.dispose());
  const choice = createMemo(() => {
    const known = snoozes();
    if (known.kind !== "ready") return null;
    return pickNextTask(ctx.data.model(), { now: new Date(now()).toISOString(), zone: localZone, skipped: skipped(), snoozedUntil: known.snoozedUntil });
  });
  const row = () => (choice() ? rowOf(ctx.data.model(), choice()!.taskId).row : null);
  const anySkipped = () => skippedToday(skipped(), today()).size > 0;
  ctx.setTitle(tr().tt("sat.nextTask"));
  createEffect(() => ctx.setTitle(tr().tt("sat.nextTask")));
  ctx.setTools(() => [{ kind: "item" as const, id: "open-main", labelKey: "sat.openInMain", run: () => ctx.openInMain(choice() ? formatAddress({ view: "task", taskId: choice()!.taskId }) : formatAddress({ view: "workspace", list: "all" })) }]);
  const skip = () => {
    const current = choice();
    if (!current) return;
    const ids = [...skippedToday(skipped(), today()), current.taskId];
    const record = { day: today(), ids };
    if (!platform.storage.write(SKIPPED_KEY, record).ok) {
      ctx.feedback.genericError("sticky");
      return;
    }
    setSkipped(record);
  };
  const reason = () => {
    const current = choice()!;
    if (current.reason === "overdue") return tr().tt("sat.overdueDays", { n: current.days ?? 0 });
    if (current.reason === "today") return tr().tt("sat.dueToday");
    if (current.reason === "do") return tr().tt("sat.reasonDo");
    return tr().tt(QUADRANT_REASON[current.reason] ?? "sat.noPriority");
  };
  return (
    <div class="sat-next">
      <Show when={row()} fallback={<Show when={snoozes().kind === "ready"}><p class="sat-empty" data-state="none">{tr().tt("sat.nothingDue")}</p></Show>}>
        {(shown) => (
          <>
            <p class="sat-next__reason" data-reason={choice()!.reason}>
              {reason()}
            </p>
            <TaskCard row={shown()}>
              <button type="button" class="btn btn--link" data-action="skip" onClick={skip}>
                {tr().tt("sat.skip")}
              </button>
            </TaskCard>
          </>
        )}
      </Show>
      <Show when={anySkipped()}>
        <p class="sat-next__skipped" data-skipped>
          {tr().tt("sat.skipped")}
        </p>
      </Show>
    </div>
  );
}

export function StickySmart(props: { openMenu: OpenMenu }) {
  const ctx = useSatellite();
  const tr = useTranslator();
  const smartId = ctx.identity.instance ?? "";
  const storage = ctx.container.platform.storage;
  const [smart] = createResource(
    () => ctx.data.model(),
    async () => {
      try {
        return { list: await ctx.container.repos.smartLists.get(smartId) };
      } catch {
        ctx.feedback.genericError("sticky");
        return { list: null, failed: true };
      }
    },
  );
  const colour = useNoteColour();
  createEffect(() => ctx.setTitle(smart()?.list?.name ?? tr().tt("sat.smartLists")));
  ctx.setTools(() => [
    ...(smart()?.list ? [{ kind: "item" as const, id: "open-main", labelKey: "sat.openInMain", run: () => ctx.openInMain(formatAddress({ view: "workspace", smart: smartId })) }] : []),
    colour(),
  ]);
  // The stored target list counts only while it exists, is not locked or deleted and can be written.
  const target = createMemo(() => {
    const id = storage.read(smartTargetKey(smartId), v.string(), null);
    const entry = id === null ? null : ctx.data.model().lists.find((e) => e.list.id === id);
    if (!entry || entry.lock !== "none" || entry.hidden) return null;
    const role = ctx.data.model().access.shares.listRole.get(entry.list.id) ?? "owner";
    return canWrite(role) ? entry.list.id : null;
  });
  const rows = createMemo(() => {
    const list = smart()?.list;
    if (!list) return [];
    const model = ctx.data.model();
    const visible = model.tasks.filter((row) => row.visibility === "visible");
    const hits = smartRows(
      visible.map((row) => row.task),
      readSmartRules(list.rules),
      { now: ctx.data.now() },
    );
    return hits.flatMap((hit) => {
      const row = rowOf(model, hit.task.id).row;
      return row ? [{ row, depth: 0 }, ...subTree(visible, hit.task.id).map((e) => ({ ...e, depth: e.depth + 1 }))] : [];
    });
  });
  return (
    <Show when={smart()}>
      {(loaded) => (
        <Show when={loaded().list} fallback={<Show when={!("failed" in loaded())}><Gone titleKey="sat.deletedTitle" bodyKey="sat.deletedBody" /></Show>}>
          <div class="sat-note">
            <Show when={target()} fallback={<p class="sat-note__hint" data-state="no-target">{tr().tt("sat.noTarget")}</p>}>
              {(listId) => <QuickAdd data={ctx.data} listId={listId()} scopeListIds={null} disabled={false} onAdded={() => undefined} />}
            </Show>
            <SatelliteRows rows={rows()} menu={{ listId: null, family: "sub" }} openMenu={props.openMenu} statusCommand="sub.setStatus" />
          </div>
        </Show>
      )}
    </Show>
  );
}

