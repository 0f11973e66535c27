// The full-window "boot" layout: the title bar above a centred main area.
import type { JSX } from "solid-js";
import { TitleBar, type TitleBarProps } from "./TitleBar";

export function BootFrame(props: TitleBarProps & { children: JSX.Element }) {
  return (
    <div class="boot app">
      <TitleBar windows={props.windows} logPrefix={props.logPrefix} log={props.log} />
      <main class="boot__main">{props.children}</main>
    </div>
  );
}
