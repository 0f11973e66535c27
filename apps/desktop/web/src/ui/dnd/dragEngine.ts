// The one drag-and-drop engine of a page: drags start on a handle with the pointer (mouse, pen, or touch after
// a rest), or with the handle's key; the view says what is a target, what it refuses and what a drop does.
// Targets mark themselves with data-drop-id; the engine finds them under the pointer while the handle holds
// the pointer capture, scrolls the view near its edges, and walks the rows by keyboard with announcements.
import { createSignal, type Accessor } from "solid-js";
import { slotAt, walkRows, zoneAt, type DropPosition, type WalkRow, type WalkSlot } from "./dropZones";

export type DragDriver = "pointer" | "touch" | "keyboard";

export interface DragSource {
  id: string;
  title: string;
}

/** A place the view accepts drops on. */
export interface DropTarget {
  id: string;
  /** "row": a row of the view's own tree; "list": a list of the lists column (or another whole target). */
  kind: "row" | "list";
  /** Rows that take sub-tasks drop in thirds, the others in halves; whole targets take "on". */
  nesting: boolean;
}

export interface Drop {
  source: DragSource;
  target: DropTarget;
  position: DropPosition;
  /** Ctrl held: the task stays where it was too. */
  copy: boolean;
  driver: DragDriver;
}

/** What a view tells the engine. */
export interface DragView {
  /** The target an element stands for (the element carries data-drop-id). */
  targetOf(element: HTMLElement): DropTarget | null;
  /** Why the drop is refused (a message key), or null when it is allowed. */
  canDrop(source: DragSource, target: DropTarget, position: DropPosition): string | null;
  onDrop(drop: Drop): void;
  /** The rows in screen order, for the keyboard walk. */
  rows(): readonly WalkRow[];
  /** The area that scrolls while dragging near its edges. */
  scroller(): HTMLElement | null;
}

/** What the page shows while a drag runs: the dragged row, the target with its position, or a refusal beside it. */
export interface DragState {
  sourceId: string;
  targetId: string | null;
  position: DropPosition | null;
  refusal: string | null;
  driver: DragDriver;
}

export interface DragTexts {
  t(key: string, params?: Record<string, unknown>): string;
  /** True in right to left: ArrowLeft deepens and ArrowRight lifts. */
  rtl(): boolean;
  announce(text: string, politeness?: "polite" | "assertive"): void;
}

export interface DragEngine {
  readonly state: Accessor<DragState | null>;
  /** A pointer went down on a handle: the drag starts at once for a mouse or pen, after a rest for touch. */
  pointerDown(event: PointerEvent, handle: HTMLElement, source: DragSource): void;
  /** The handle's key: Space or Enter picks the row up; while it is up, the keys walk, drop and cancel. Answers whether the key was used. */
  key(event: KeyboardEvent, source: DragSource): boolean;
  cancel(): void;
  dispose(): void;
}

/** How far from the scrolling area's edges the area scrolls, and its fastest step per frame. */
export const EDGE_PX = 40;
export const EDGE_STEP_PX = 16;
/** How long a touch rests on a handle before the drag starts. */
export const GRIP_LONG_PRESS_MS = 300;
/** How far a pointer moves before a press becomes a drag. */
const START_SLOP_PX = 4;

const running = new WeakMap<Document, () => void>();

/** The scroll step for a pointer at `y` in an area from `top` to `bottom`: negative upwards, 0 outside the edges. */
export function edgeStep(y: number, top: number, bottom: number): number {
  if (y < top + EDGE_PX) return -Math.ceil((EDGE_STEP_PX * Math.min(EDGE_PX, top + EDGE_PX - y)) / EDGE_PX);
  if (y > bottom - EDGE_PX) return Math.ceil((EDGE_STEP_PX * Math.min(EDGE_PX, y - (bottom - EDGE_PX))) / EDGE_PX);
  return 0;
}

export function createDragEngine(view: DragView, texts: DragTexts, doc: Document = document): DragEngine {
  const [state, setState] = createSignal<DragState | null>(null);
  let stop: (() => void) | null = null;
  let keyboard: { source: DragSource; others: WalkRow[]; position: number; start: number; deeper: boolean } | null = null;

  const end = () => {
    const finish = stop;
    stop = null;
    keyboard = null;
    if (running.get(doc) === cancel) running.delete(doc);
    setState(null);
    finish?.();
  };
  function cancel() {
    end();
  }
  /** One drag per document: starting one cancels any other. */
  const claim = () => {
    running.get(doc)?.();
    running.set(doc, cancel);
  };

  const targetAt = (x: number, y: number): { target: DropTarget; position: DropPosition } | null => {
    const element = doc.elementFromPoint(x, y)?.closest<HTMLElement>("[data-drop-id]");
    if (!element) return null;
    const target = view.targetOf(element);
    if (!target) return null;
    if (target.kind !== "row") return { target, position: "on" };
    const box = element.getBoundingClientRect();
    return { target, position: zoneAt(y - box.top, box.height, target.nesting) };
  };

  const show = (source: DragSource, driver: DragDriver, hit: { target: DropTarget; position: DropPosition } | null) => {
    const before = state();
    const refusal = hit && hit.target.id === source.id && hit.target.kind === "row" ? null : hit ? view.canDrop(source, hit.target, hit.position) : null;
    const sameTarget = hit !== null && hit.target.id === source.id && hit.target.kind === "row";
    const next: DragState = { sourceId: source.id, targetId: sameTarget ? null : (hit?.target.id ?? null), position: sameTarget ? null : (hit?.position ?? null), refusal, driver };
    if (before && before.targetId === next.targetId && before.position === next.position && before.refusal === next.refusal) return;
    setState(next);
    if (refusal && (before?.refusal !== refusal || before?.targetId !== next.targetId)) texts.announce(texts.t("dnd.cantDrop", { reason: texts.t(refusal) }), "assertive");
  };

  function pointerDown(event: PointerEvent, handle: HTMLElement, source: DragSource) {
    if (event.button !== 0 && event.pointerType === "mouse") return;
    const driver: DragDriver = event.pointerType === "touch" ? "touch" : "pointer";
    const origin = { x: event.clientX, y: event.clientY };
    let last = origin;
    let ctrl = event.ctrlKey;
    let started = false;
    let frame = 0;
    let rest: ReturnType<typeof setTimeout> | null = null;
    handle.setPointerCapture?.(event.pointerId);
    if (driver === "touch") event.preventDefault();

    const begin = () => {
      if (started) return;
      started = true;
      claim();
      stop = detach;
      setState({ sourceId: source.id, targetId: null, position: null, refusal: null, driver });
      frame = requestAnimationFrame(scroll);
    };
    const scroll = () => {
      const area = view.scroller();
      if (area && state()) {
        const box = area.getBoundingClientRect();
        const step = edgeStep(last.y, box.top, box.bottom);
        if (step !== 0) {
          area.scrollTop += step;
          show(source, driver, targetAt(last.x, last.y));
        }
      }
      if (started && stop === detach) frame = requestAnimationFrame(scroll);
    };
    const move = (e: PointerEvent) => {
      if (e.pointerId !== event.pointerId) return;
      last = { x: e.clientX, y: e.clientY };
      ctrl = e.ctrlKey;
      if (!started) {
        if (driver === "touch") {
          if (Math.hypot(last.x - origin.x, last.y - origin.y) > 10) detach();
          return;
        }
        if (Math.hypot(last.x - origin.x, last.y - origin.y) < START_SLOP_PX) return;
        begin();
      }
      e.preventDefault();
      show(source, driver, targetAt(last.x, last.y));
    };
    const up = (e: PointerEvent) => {
      if (e.pointerId !== event.pointerId) return;
      ctrl = e.ctrlKey;
      const current = started ? state() : null;
      const hit = started ? targetAt(e.clientX, e.clientY) : null;
      end();
      detach();
      if (!current || !hit || (hit.target.kind === "row" && hit.target.id === source.id)) return;
      if (view.canDrop(source, hit.target, hit.position) !== null) return;
      view.onDrop({ source, target: hit.target, position: hit.position, copy: ctrl, driver });
    };
    const abort = (e: PointerEvent) => e.pointerId === event.pointerId && (started ? end() : detach());
    const escape = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || !started) return;
      e.preventDefault();
      e.stopPropagation();
      texts.announce(texts.t("dnd.canceled", { title: source.title }));
      end();
    };
    let attached = true;
    function detach() {
      if (!attached) return;
      attached = false;
      if (rest) clearTimeout(rest);
      cancelAnimationFrame(frame);
      handle.removeEventListener("pointermove", move);
      handle.removeEventListener("pointerup", up);
      handle.removeEventListener("pointercancel", abort);
      doc.removeEventListener("keydown", escape, true);
      if (handle.hasPointerCapture?.(event.pointerId)) handle.releasePointerCapture(event.pointerId);
    }
    handle.addEventListener("pointermove", move);
    handle.addEventListener("pointerup", up);
    handle.addEventListener("pointercancel", abort);
    doc.addEventListener("keydown", escape, true);
    if (driver === "touch") rest = setTimeout(begin, GRIP_LONG_PRESS_MS);
  }

  const announceSlot = (slot: WalkSlot) => {
    const parent = slot.parentId ? view.rows().find((row) => row.id === slot.parentId) : undefined;
    texts.announce(parent ? texts.t("dnd.positionUnder", { n: slot.position, total: slot.total, parent: parent.title }) : texts.t("dnd.position", { n: slot.position, total: slot.total }));
  };

  const keyboardShow = () => {
    if (!keyboard) return;
    const slot = slotAt(keyboard.others, keyboard.position, keyboard.deeper);
    const target: DropTarget = { id: slot.targetId, kind: "row", nesting: true };
    const refusal = slot.targetId ? view.canDrop(keyboard.source, target, slot.zone) : null;
    setState({ sourceId: keyboard.source.id, targetId: slot.targetId || null, position: slot.zone, refusal, driver: "keyboard" });
    return slot;
  };

  function key(event: KeyboardEvent, source: DragSource): boolean {
    const up = keyboard && keyboard.source.id === source.id;
    if (!up) {
      if ((event.key !== " " && event.key !== "Enter") || event.ctrlKey || event.altKey || event.metaKey) return false;
      const rows = view.rows();
      const start = rows.findIndex((row) => row.id === source.id);
      if (start < 0) return false;
      claim();
      const others = walkRows(rows, source.id);
      const position = others.findIndex((row) => rows.indexOf(row) > start);
      keyboard = { source, others, position: (position < 0 ? others.length : position) + 1, start: 0, deeper: false };
      keyboard.start = keyboard.position;
      stop = null;
      keyboardShow();
      texts.announce(texts.t("dnd.pickedUp", { title: source.title, arrows: "↑ ↓", enter: "Enter", esc: "Esc" }), "assertive");
      return true;
    }
    const walk = keyboard!;
    const deepen = texts.rtl() ? "ArrowLeft" : "ArrowRight";
    const lift = texts.rtl() ? "ArrowRight" : "ArrowLeft";
    switch (event.key) {
      case "ArrowUp":
      case "ArrowDown": {
        const next = walk.position + (event.key === "ArrowUp" ? -1 : 1);
        if (next < 1 || next > walk.others.length + 1) return true;
        walk.position = next;
        walk.deeper = false;
        announceSlot(keyboardShow()!);
        return true;
      }
      case deepen:
      case lift: {
        const deeper = event.key === deepen;
        if (deeper === walk.deeper || (deeper && walk.position < 2)) return true;
        walk.deeper = deeper;
        announceSlot(keyboardShow()!);
        return true;
      }
      case " ":
      case "Enter": {
        const slot = slotAt(walk.others, walk.position, walk.deeper);
        const target: DropTarget = { id: slot.targetId, kind: "row", nesting: true };
        const unchanged = walk.position === walk.start && !walk.deeper;
        const refusal = slot.targetId ? view.canDrop(source, target, slot.zone) : "dnd.ownSubtask";
        end();
        if (refusal) {
          texts.announce(texts.t("dnd.cantDrop", { reason: texts.t(refusal) }), "assertive");
          return true;
        }
        texts.announce(texts.t("dnd.dropped", { title: source.title, n: slot.position, total: slot.total }));
        if (!unchanged) view.onDrop({ source, target, position: slot.zone, copy: false, driver: "keyboard" });
        return true;
      }
      case "Escape":
        end();
        texts.announce(texts.t("dnd.canceled", { title: source.title }));
        return true;
      case "Tab":
        end();
        return false;
      default:
        return true;
    }
  }

  return { state, pointerDown, key, cancel, dispose: end };
}
