// The views beside the workspace, one per route: the shell draws whichever the route names. Each view is its
// own module, loaded the first time it is shown, so the window's start reads only the view it opens on.
import { lazy, Match, Switch, type JSX } from "solid-js";
import type { Route } from "../../domain/route";
import { measureSince } from "../../platform/measures";
import type { ViewProps } from "./viewKit";

const ActivityView = lazy(() => import("./ActivityView").then((m) => ({ default: m.ActivityView })));
const BoardView = lazy(() => import("./BoardView").then((m) => ({ default: m.BoardView })));
const CalendarView = lazy(() => import("./CalendarView").then((m) => ({ default: m.CalendarView })));
const DashboardView = lazy(() => import("./DashboardView").then((m) => ({ default: m.DashboardView })));
const MatrixView = lazy(() => import("./MatrixView").then((m) => ({ default: m.MatrixView })));
const TimelineView = lazy(() => import("./TimelineView").then((m) => ({ default: m.TimelineView })));
const UpcomingView = lazy(() => import("./UpcomingView").then((m) => ({ default: m.UpcomingView })));

/** The views drawn here. */
export const OTHER_VIEWS: ReadonlySet<Route["view"]> = new Set(["upcoming", "calendar", "timeline", "board", "matrix", "dashboard", "activity"]);

const MODULES: Partial<Record<Route["view"], { preload(): Promise<unknown> }>> = {
  upcoming: UpcomingView,
  calendar: CalendarView,
  timeline: TimelineView,
  board: BoardView,
  matrix: MatrixView,
  dashboard: DashboardView,
  activity: ActivityView,
};

/**
 * Starts loading the module of `view` when it is one of these (any other view needs none), so that a window that
 * knows which view it opens on has it loaded by the time it draws it. A load that fails is tried again when the view
 * is drawn. The answer settles once the load has ended, either way.
 *
 *     preloadView("upcoming");
 */
export function preloadView(view: Route["view"]): Promise<void> {
  return MODULES[view]?.preload().then(() => undefined, () => undefined) ?? Promise.resolve();
}

/** Draws a view, measured as "ui:view-render:<view>": its own first render, query included, apart from the route's
 * and the shell's work around it (the view-opening profile reads it). */
function drawn(view: Route["view"], draw: () => JSX.Element): JSX.Element {
  const from = performance.now();
  const element = draw();
  measureSince(`ui:view-render:${view}`, from);
  return element;
}

export function OtherViews(props: ViewProps) {
  return (
    <Switch>
      <Match when={props.route.view === "upcoming"}>
        {drawn("upcoming", () => <UpcomingView {...props} />)}
      </Match>
      <Match when={props.route.view === "calendar" && props.route}>
        {(route) => drawn("calendar", () => <CalendarView {...props} route={route()} />)}
      </Match>
      <Match when={props.route.view === "timeline" && props.route}>
        {(route) => drawn("timeline", () => <TimelineView {...props} route={route()} />)}
      </Match>
      <Match when={props.route.view === "board" && props.route}>
        {(route) => drawn("board", () => <BoardView {...props} route={route()} />)}
      </Match>
      <Match when={props.route.view === "matrix"}>
        {drawn("matrix", () => <MatrixView {...props} />)}
      </Match>
      <Match when={props.route.view === "dashboard" && props.route}>
        {(route) => drawn("dashboard", () => <DashboardView {...props} route={route()} />)}
      </Match>
      <Match when={props.route.view === "activity" && props.route}>
        {(route) => drawn("activity", () => <ActivityView {...props} route={route()} />)}
      </Match>
    </Switch>
  );
}
