// The views beside the workspace, one per route: the shell draws whichever the route names.
import { Match, Switch } from "solid-js";
import type { Route } from "../../domain/route";
import { ActivityView } from "./ActivityView";
import { BoardView } from "./BoardView";
import { CalendarView } from "./CalendarView";
import { DashboardView } from "./DashboardView";
import { MatrixView } from "./MatrixView";
import { TimelineView } from "./TimelineView";
import { UpcomingView } from "./UpcomingView";
import type { ViewProps } from "./viewKit";

/** The views drawn here. */
export const OTHER_VIEWS: ReadonlySet<Route["view"]> = new Set(["upcoming", "calendar", "timeline", "board", "matrix", "dashboard", "activity"]);

export function OtherViews(props: ViewProps) {
  return (
    <Switch>
      <Match when={props.route.view === "upcoming"}>
        <UpcomingView {...props} />
      </Match>
      <Match when={props.route.view === "calendar" && props.route}>
        {(route) => <CalendarView {...props} route={route()} />}
      </Match>
      <Match when={props.route.view === "timeline" && props.route}>
        {(route) => <TimelineView {...props} route={route()} />}
      </Match>
      <Match when={props.route.view === "board" && props.route}>
        {(route) => <BoardView {...props} route={route()} />}
      </Match>
      <Match when={props.route.view === "matrix"}>
        <MatrixView {...props} />
      </Match>
      <Match when={props.route.view === "dashboard" && props.route}>
        {(route) => <DashboardView {...props} route={route()} />}
      </Match>
      <Match when={props.route.view === "activity" && props.route}>
        {(route) => <ActivityView {...props} route={route()} />}
      </Match>
    </Switch>
  );
}
