// The screen of a satellite role.
import { Match, Switch } from "solid-js";
import type { SatelliteRole } from "../../boot/roles";
import { CaptureWindow } from "./CaptureWindow";
import { CompactWindow } from "./CompactWindow";
import type { OpenMenu } from "./SatelliteRows";
import { StickyList, StickyNext, StickySmart, StickyTask } from "./StickyNotes";
import { TaskWindow } from "./TaskWindow";
import { TimerWindow } from "./TimerWindow";

export function SatelliteScreen(props: { role: SatelliteRole; openMenu: OpenMenu }) {
  return (
    <Switch>
      <Match when={props.role === "sticky"}>
        <StickyList openMenu={props.openMenu} />
      </Match>
      <Match when={props.role === "stickyTask"}>
        <StickyTask openMenu={props.openMenu} />
      </Match>
      <Match when={props.role === "stickyNext"}>
        <StickyNext />
      </Match>
      <Match when={props.role === "stickySmart"}>
        <StickySmart openMenu={props.openMenu} />
      </Match>
      <Match when={props.role === "compact"}>
        <CompactWindow openMenu={props.openMenu} />
      </Match>
      <Match when={props.role === "timer"}>
        <TimerWindow openMenu={props.openMenu} />
      </Match>
      <Match when={props.role === "task"}>
        <TaskWindow />
      </Match>
      <Match when={props.role === "capture"}>
        <CaptureWindow />
      </Match>
    </Switch>
  );
}
