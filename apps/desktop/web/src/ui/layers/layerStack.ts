// The layer stack of a window: menus, popovers, dialogs, sheets and the other surfaces that float above the
// page. It owns Escape and says which layer closes for which reason; components push their layer when they
// open and remove it when they close.
//
//  1. Pushing a layer closes ("replaced") the open layers of its family: tooltips; menus, popovers, the palette
//     and dialogs; sheets; and each of the panel overlay, the nav drawer and external layers on their own. A
//     child layer (a menu or popover opened inside another layer, a child alert dialog, a stacked sheet) opens
//     above its parent without closing it.
//  2. Escape closes the top layer if it agrees, and nothing else.
//  3. A busy layer stays open except when its anchor disappears; "replaced" always closes.
import { createSignal, untrack, type Accessor } from "solid-js";

export type LayerKind =
  | "tooltip"
  | "menu"
  | "cascade"
  | "popover"
  | "palette"
  | "dialog"
  | "alertdialog"
  | "child-popover"
  | "child-alertdialog"
  | "sheet"
  | "sheet-stacked"
  | "panel-overlay"
  | "nav-drawer"
  | "external"
  | "window-menu";

export type CloseReason = "escape" | "outside" | "tab-out" | "select" | "back" | "anchor-hidden" | "scrim" | "close-button" | "swipe" | "replaced";

export interface LayerSpec {
  readonly id: string;
  readonly kind: LayerKind;
  readonly modal?: boolean;
  /** Opened inside another layer: it stays above its parent instead of replacing it. */
  readonly child?: boolean;
  /** A popover that closes on select. */
  readonly closeOnSelect?: boolean;
  /** A dialog that is a form with changes ignores a click on its scrim. */
  readonly formWithChanges?: () => boolean;
  readonly busy?: () => boolean;
  close(reason: CloseReason): void;
  readonly returnFocus?: HTMLElement | null;
}

const MODAL_KINDS: ReadonlySet<LayerKind> = new Set(["palette", "dialog", "alertdialog", "child-alertdialog", "sheet", "sheet-stacked", "panel-overlay", "nav-drawer", "external"]);
const CHILD_KINDS: ReadonlySet<LayerKind> = new Set(["cascade", "child-popover", "child-alertdialog", "sheet-stacked"]);

function familyOf(kind: LayerKind): string {
  switch (kind) {
    case "tooltip":
      return "tooltip";
    case "sheet":
    case "sheet-stacked":
      return "sheet";
    case "panel-overlay":
    case "nav-drawer":
    case "external":
      return kind;
    default:
      return "surface";
  }
}

const REASONS: Readonly<Record<string, readonly CloseReason[]>> = {
  menu: ["escape", "outside", "tab-out", "select", "back", "anchor-hidden"],
  popover: ["escape", "outside", "tab-out", "back", "anchor-hidden"],
  palette: ["escape", "scrim", "select", "back"],
  dialog: ["escape", "back", "close-button", "scrim"],
  alertdialog: ["escape", "back", "close-button"],
  sheet: ["escape", "scrim", "select", "back", "swipe", "close-button"],
  overlay: ["escape", "scrim", "back", "close-button"],
  tooltip: ["escape", "outside", "tab-out"],
};

function reasonsOf(kind: LayerKind): readonly CloseReason[] {
  switch (kind) {
    case "menu":
    case "cascade":
    case "window-menu":
      return REASONS.menu!;
    case "popover":
    case "child-popover":
      return REASONS.popover!;
    case "alertdialog":
    case "child-alertdialog":
      return REASONS.alertdialog!;
    case "sheet":
    case "sheet-stacked":
      return REASONS.sheet!;
    case "panel-overlay":
    case "nav-drawer":
    case "external":
      return REASONS.overlay!;
    default:
      return REASONS[kind]!;
  }
}

/** Whether a layer closes for a reason. */
export function closesFor(layer: LayerSpec, reason: CloseReason): boolean {
  if (reason === "replaced") return true;
  if (layer.busy?.() && reason !== "anchor-hidden") return false;
  if (reason === "select" && (layer.kind === "popover" || layer.kind === "child-popover")) return layer.closeOnSelect === true;
  if (reason === "scrim" && layer.kind === "dialog" && layer.formWithChanges?.()) return false;
  return reasonsOf(layer.kind).includes(reason);
}

export interface LayerStack {
  readonly entries: Accessor<readonly LayerSpec[]>;
  /** Opens a layer; answers its remover (which does not call its close). */
  push(layer: LayerSpec): () => void;
  top(): LayerSpec | null;
  hasOpenLayer(): boolean;
  /** The top modal layer, if any: the rest of the page is inert under it. */
  topModal(): LayerSpec | null;
  /** Closes the top layer when it agrees; true when it closed. */
  closeTop(reason: CloseReason): boolean;
  /** Escape (not while composing, not already handled) closes the top layer; true when it acted. */
  handleKeyDown(event: Pick<KeyboardEvent, "key" | "isComposing" | "defaultPrevented">): boolean;
}

/**
 * The layer stack of one window.
 *
 *     const layers = createLayerStack();
 *     const remove = layers.push({ id: "row-menu", kind: "menu", close: () => setOpen(false) });
 */
export function createLayerStack(): LayerStack {
  const [entries, setEntries] = createSignal<readonly LayerSpec[]>([]);

  function removeLayer(id: string): void {
    setEntries((list) => list.filter((layer) => layer.id !== id));
  }

  function closeLayer(layer: LayerSpec, reason: CloseReason): void {
    removeLayer(layer.id);
    layer.close(reason);
    const focus = layer.returnFocus;
    if (focus && focus.isConnected) focus.focus();
  }

  const stack: LayerStack = {
    entries,
    push(layer) {
      const child = layer.child === true || CHILD_KINDS.has(layer.kind);
      // Untracked: a layer pushed from an effect (the tooltip's) would otherwise re-run that effect, which removes
      // and pushes its layer again without end.
      if (!child) {
        const family = familyOf(layer.kind);
        for (const open of untrack(() => [...entries()]).reverse()) if (familyOf(open.kind) === family) closeLayer(open, "replaced");
      }
      setEntries((list) => [...list.filter((open) => open.id !== layer.id), { ...layer, modal: layer.modal ?? MODAL_KINDS.has(layer.kind) }]);
      return () => removeLayer(layer.id);
    },
    top: () => entries().at(-1) ?? null,
    hasOpenLayer: () => entries().some((layer) => layer.kind !== "tooltip"),
    topModal: () => [...entries()].reverse().find((layer) => layer.modal) ?? null,
    closeTop(reason) {
      const top = entries().at(-1);
      if (!top || !closesFor(top, reason)) return false;
      closeLayer(top, reason);
      return true;
    },
    handleKeyDown(event) {
      if (event.key !== "Escape" || event.isComposing || event.defaultPrevented) return false;
      if (entries().length === 0) return false;
      stack.closeTop("escape");
      return true;
    },
  };
  return stack;
}
