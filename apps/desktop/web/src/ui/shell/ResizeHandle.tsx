// The handle between two parts of the window that resizes one of them (the lists column or the panel): a
// pointer drag (captured on the handle) or the arrow keys in steps, Home and End for the limits; the width is
// remembered when the drag or the key press ends.
import { widthRange, type Resizable } from "./layoutTiers";
import type { ShellLayout } from "./shellLayout";

export interface ResizeHandleProps {
  part: Resizable;
  layout: ShellLayout;
  label: string;
}

export function ResizeHandle(props: ResizeHandleProps) {
  const range = widthRange(props.part);
  // The lists column grows toward the inline end, the panel toward the inline start.
  const growsTowardEnd = props.part === "nav";
  const rtl = () => document.documentElement.dir === "rtl";
  let start: { x: number; width: number } | null = null;
  const widthAt = (clientX: number) => {
    const moved = (clientX - start!.x) * (rtl() ? -1 : 1);
    return start!.width + (growsTowardEnd ? moved : -moved);
  };
  return (
    <div
      class={`resize-handle resize-handle--${props.part}`}
      role="separator"
      aria-orientation="vertical"
      aria-label={props.label}
      aria-valuemin={range.min}
      aria-valuemax={range.max}
      aria-valuenow={props.layout.widthOf(props.part)}
      tabIndex={0}
      data-resize={props.part}
      onPointerDown={(event) => {
        if (event.button !== 0) return;
        event.preventDefault();
        event.currentTarget.setPointerCapture(event.pointerId);
        start = { x: event.clientX, width: props.layout.widthOf(props.part) };
      }}
      onPointerMove={(event) => start && props.layout.setWidth(props.part, widthAt(event.clientX), false)}
      onPointerUp={(event) => {
        if (!start) return;
        props.layout.setWidth(props.part, widthAt(event.clientX), true);
        start = null;
      }}
      onPointerCancel={() => (start = null)}
      onKeyDown={(event) => {
        const current = props.layout.widthOf(props.part);
        let next: number;
        if (event.key === "Home") next = range.min;
        else if (event.key === "End") next = range.max;
        else if (event.key === "ArrowLeft" || event.key === "ArrowRight") {
          // The arrow moves the handle on the screen; whether that widens depends on the side and direction.
          const towardRight = event.key === "ArrowRight";
          const towardEnd = rtl() ? !towardRight : towardRight;
          next = current + (towardEnd === growsTowardEnd ? range.step : -range.step);
        } else return;
        event.preventDefault();
        props.layout.setWidth(props.part, next, true);
      }}
    />
  );
}
