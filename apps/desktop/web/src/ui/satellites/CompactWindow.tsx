// The compact window: a drill-down from projects to lists to tasks to one task's editor, with a back button and
// a breadcrumb. The level and its item are kept in the window's memory.
import { createEffect, createMemo, createSignal, For, Show } from "solid-js";
import { windowStateKey } from "../../boot/roles";
import { topLevelRowsOf } from "../../domain/readModel";
import { readWindowMemory, writeWindowMemory } from "../../platform";
import { Icon } from "../../theme/Icon";
import { TaskEditor } from "../editor/TaskEditor";
import { formatAddress, type Route } from "../../domain/route";
import { useTranslator } from "../translatorContext";
import { useSatellite } from "./satelliteContext";
import { panelState, satelliteRouter } from "./satelliteRouter";
import { SatelliteLocked } from "./SatelliteLocked";
import { SatelliteRows, type OpenMenu } from "./SatelliteRows";
import { UnlockButton } from "./UnlockButton";
import { rowOf } from "../../domain/readModel";

export type DrillLevel = "projects" | "lists" | "tasks" | "task";
const LEVELS: readonly DrillLevel[] = ["projects", "lists", "tasks", "task"];
/** The item of "lists" and "tasks" that stands for every project or every list. */
const ALL = "all";

interface Place {
  readonly level: DrillLevel;
  readonly item: string | null;
  /** Where "back" goes: the place this one was reached from. */
  readonly parent: Place | null;
}

export function CompactWindow(props: { openMenu: OpenMenu }) {
  const ctx = useSatellite();
  const tr = useTranslator();
  const storage = ctx.container.platform.storage;
  const key = windowStateKey(ctx.identity) ?? { kind: "compact", key: "main" };
  const stored = readWindowMemory(storage, key.kind, key.key);
  const initialLevel = LEVELS.includes(stored.drillLevel as DrillLevel) ? (stored.drillLevel as DrillLevel) : "projects";
  const [place, setPlace] = createSignal<Place>({ level: initialLevel, item: stored.drillItemId ?? null, parent: initialLevel === "projects" ? null : { level: "projects", item: null, parent: null } });
  const go = (next: Place) => {
    setPlace(next);
    if (!writeWindowMemory(storage, key.kind, key.key, { drillLevel: next.level, ...(next.item ? { drillItemId: next.item } : {}) }).ok) ctx.log("[compact] the place could not be kept");
  };
  const down = (level: DrillLevel, item: string) => go({ level, item, parent: place() });
  const back = () => go(place().parent ?? { level: "projects", item: null, parent: null });
  const model = () => ctx.data.model();
  const project = () => model().projects.find((p) => p.project.id === place().item) ?? null;
  const list = () => model().lists.find((l) => l.list.id === place().item) ?? null;
  const crumb = createMemo(() => {
    const p = place();
    if (p.level === "projects") return tr().tt("sat.projects");
    if (p.level === "lists") return p.item === ALL || p.item === null ? tr().tt("sat.allProjects") : (project()?.project.name ?? "");
    if (p.level === "tasks") return p.item === ALL || p.item === null ? tr().tt("sat.allLists") : (list()?.list.title ?? "");
    return rowOf(model(), p.item ?? "").row?.task.title ?? tr().tt("sat.taskDetails");
  });
  createEffect(() => ctx.setTitle(crumb()));
  const fullWindowRoute = (): Route => {
    const p = place();
    if (p.level === "task" && p.item) return { view: "task", taskId: p.item };
    if (p.level === "tasks" && p.item && p.item !== ALL) return { view: "workspace", list: p.item };
    if (p.level === "lists" && p.item && p.item !== ALL) return { view: "workspace", list: "all", scope: p.item };
    return { view: "workspace", list: "all" };
  };
  ctx.setTools(() => [{ kind: "item" as const, id: "full", labelKey: "sat.openFull", run: () => ctx.openInMain(formatAddress(fullWindowRoute())) }]);
  const lists = () => {
    const p = place();
    return model().lists.filter((entry) => !entry.hidden && (p.item === ALL || p.item === null || entry.projectIds.includes(p.item)));
  };
  const rows = () => {
    const p = place();
    if (p.item === ALL || p.item === null) return model().tasks.filter((row) => row.task.parentId === null && row.task.status !== "done").map((row) => ({ row, depth: 0 }));
    return topLevelRowsOf(model(), p.item).map((row) => ({ row, depth: 0 }));
  };
  return (
    <div class="sat-compact" data-level={place().level}>
      <nav class="sat-compact__nav" aria-label={tr().tt("sat.breadcrumb")}>
        <Show when={place().level !== "projects"}>
          <button type="button" class="icon-button" data-action="back" aria-label={tr().tt("nav.back")} onClick={back}>
            <Icon name="nav.back" size="sm" />
          </button>
        </Show>
        <span class="sat-compact__crumb" data-crumb>
          <bdi dir="auto">{crumb()}</bdi>
        </span>
      </nav>
      <Show when={place().level === "projects"}>
        <ul class="sat-rows" role="list">
          <li class="sat-row">
            <button type="button" class="sat-row__title" data-primary data-drill={ALL} onClick={() => down("lists", ALL)}>
              {tr().tt("sat.allProjects")}
            </button>
          </li>
          <For each={model().projects.filter((p) => !p.hidden)}>
            {(entry) => (
              <li class="sat-row">
                <button type="button" class="sat-row__title" data-drill={entry.project.id} onClick={() => down("lists", entry.project.id)}>
                  <bdi dir="auto">{entry.project.name}</bdi>
                </button>
              </li>
            )}
          </For>
        </ul>
        <Show when={model().projects.length === 0}>
          <p class="sat-empty">{tr().tt("sat.noProjects")}</p>
        </Show>
      </Show>
      <Show when={place().level === "lists"}>
        <Show when={!project()?.hidden} fallback={<SatelliteLocked titleKey="sat.projectLocked" bodyKey="sat.projectLockedBody" />}>
          <ul class="sat-rows" role="list">
            <li class="sat-row">
              <button type="button" class="sat-row__title" data-primary data-drill={ALL} onClick={() => down("tasks", ALL)}>
                {tr().tt("sat.allLists")}
              </button>
            </li>
            <For each={lists()}>
              {(entry) => (
                <li class="sat-row">
                  <button type="button" class="sat-row__title" data-drill={entry.list.id} onClick={() => down("tasks", entry.list.id)}>
                    <bdi dir="auto">{entry.list.title}</bdi>
                  </button>
                </li>
              )}
            </For>
          </ul>
        </Show>
      </Show>
      <Show when={place().level === "tasks"}>
        <Show when={place().item === ALL || list()} fallback={<p class="sat-state" data-state="gone">{tr().tt("sat.deletedBody")}</p>}>
          <Show when={!list()?.hidden} fallback={<SatelliteLocked bodyKey="sat.lockedList" />}>
            <SatelliteRows rows={rows()} menu={{ listId: place().item === ALL ? null : place().item, family: "sub" }} openMenu={props.openMenu} statusCommand="sub.setStatus" onOpen={(id) => down("task", id)} />
          </Show>
        </Show>
      </Show>
      <Show when={place().level === "task" && place().item}>
        {(taskId) => {
          const found = () => rowOf(model(), taskId());
          return (
            <TaskEditor
              taskId={taskId()}
              state={found().row ? panelState(found().visibility) : "notfound"}
              data={ctx.data}
              feedback={ctx.feedback}
              router={satelliteRouter(ctx, taskId(), back)}
              lockedAction={<UnlockButton />}
            />
          );
        }}
      </Show>
    </div>
  );
}
