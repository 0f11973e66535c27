// The drag handle of a list or project row in the lists column: the pointer drags it, Space or Enter picks it
// up for the keyboard walk. Rows of the column do not nest, so the walk's sideways keys do nothing.
import { Icon } from "../../theme/Icon";
import type { DragEngine } from "../dnd/dragEngine";
import { tipProps } from "../layers/Tooltip";
import { useTranslator } from "../translatorContext";

export interface ReorderHandleProps {
  id: string;
  name: string;
  kind: "list" | "project";
  engine: DragEngine;
}

/** Alt with ↑ or ↓ and no other modifier: the step it asks for, else null. */
export function altStep(event: KeyboardEvent): "up" | "down" | null {
  if (!event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return null;
  return event.key === "ArrowUp" ? "up" : event.key === "ArrowDown" ? "down" : null;
}

export function ReorderHandle(props: ReorderHandleProps) {
  const tr = useTranslator();
  const source = () => ({ id: props.id, title: props.name });
  return (
    <button
      type="button"
      class="icon-button lists-column__handle"
      {...{ [`data-${props.kind}-handle`]: props.id }}
      aria-label={tr().tt("col.moveHandle", { name: tr().U(props.name) })}
      {...tipProps(() => tr().tt("col.dragTip"))}
      onPointerDown={(event) => props.engine.pointerDown(event, event.currentTarget, source())}
      onKeyDown={(event) => {
        if (props.engine.state()?.sourceId === props.id && (event.key === "ArrowLeft" || event.key === "ArrowRight")) return event.preventDefault();
        if (props.engine.key(event, source())) {
          event.preventDefault();
          event.stopPropagation();
        }
      }}
    >
      <Icon name="act.drag" size="sm" />
    </button>
  );
}
