// The menus of a satellite window. A menu that fits the window opens in the page; one that does not goes to the
// menu surface: its entries become payload entries (texts flattened, typed text in isolation marks, priority
// chips kept), and the surface's choice comes back here. An entry that asks to be confirmed ("Delete task") is
// confirmed in this page first, whichever way it was chosen.
import { createSignal, Show, type Accessor } from "solid-js";
import type { MessageParams, Translator } from "../../i18n/translator";
import type { DesktopPlatform } from "../../platform";
import { ConfirmDialog } from "../layers/ConfirmDialog";
import { Menu, type MenuEntry as PageEntry } from "../layers/Menu";
import { offerMenu, type PageMenu } from "../menu/owner";
import type { MenuEntry as PayloadEntry, Submenu } from "../menu/payload";

export interface SatelliteMenuAction {
  readonly kind: "item";
  readonly id: string;
  readonly labelKey: string;
  readonly params?: MessageParams;
  readonly danger?: boolean;
  readonly disabled?: boolean;
  readonly checked?: boolean;
  readonly priority?: "do" | "schedule" | "delegate" | "drop" | "none";
  /** Asks first with this dialog title; the act runs only once confirmed. */
  readonly confirm?: { readonly titleKey: string; readonly params?: MessageParams; readonly confirmKey: string };
  /** The act; false (or a rejection) shows the generic error. */
  readonly run: () => unknown;
}
export type SatelliteMenuItem =
  | SatelliteMenuAction
  | { readonly kind: "separator" }
  | { readonly kind: "submenu"; readonly id: string; readonly labelKey: string; readonly params?: MessageParams; readonly entries: readonly SatelliteMenuItem[] };

interface Pending {
  readonly anchor: HTMLElement;
  readonly labelKey: string;
  readonly params?: MessageParams;
  readonly items: readonly SatelliteMenuItem[];
}

/** The surface form of a menu: payload entries and their submenus, with the action behind each entry. */
export function surfaceMenu(tr: Translator, label: string, items: readonly SatelliteMenuItem[]): { menu: PageMenu; parent: (SatelliteMenuAction | null)[]; subs: Record<string, (SatelliteMenuAction | null)[]> } {
  const entryOf = (item: SatelliteMenuItem): PayloadEntry => {
    if (item.kind === "separator") return { kind: "separator" };
    const label = tr.tt(item.labelKey, item.params);
    if (item.kind === "submenu") return { kind: "item", label, sub: true, submenuId: item.id };
    return {
      kind: "item",
      label,
      ...(item.danger ? { danger: true } : {}),
      ...(item.disabled ? { disabled: true } : {}),
      ...(item.checked !== undefined ? { checked: item.checked, radio: true } : {}),
      ...(item.priority ? { priority: item.priority } : {}),
    };
  };
  const actions = (list: readonly SatelliteMenuItem[]) => list.map((item) => (item.kind === "item" ? item : null));
  const submenus: Record<string, Submenu> = {};
  const subs: Record<string, (SatelliteMenuAction | null)[]> = {};
  for (const item of items) {
    if (item.kind !== "submenu") continue;
    submenus[item.id] = { label: tr.tt(item.labelKey, item.params), entries: item.entries.map(entryOf) };
    subs[item.id] = actions(item.entries);
  }
  return {
    menu: { label, entries: items.map(entryOf), ...(Object.keys(submenus).length > 0 ? { submenus } : {}) },
    parent: actions(items),
    subs,
  };
}

/**
 * The window's menu opener and the view that shows its page menu and confirm dialog.
 *
 *     const menus = createSatelliteMenus(platform, tr, onError);
 *     menus.open(button, "win.options", undefined, items);
 *     <menus.View />
 */
export function createSatelliteMenus(platform: Pick<DesktopPlatform, "capabilities" | "windows" | "ids" | "lifecycle">, tr: Accessor<Translator>, onError: () => void) {
  const [inPage, setInPage] = createSignal<Pending | null>(null);
  const [asking, setAsking] = createSignal<SatelliteMenuAction | null>(null);
  let surfaceClose: (() => void) | null = null;

  const act = async (item: SatelliteMenuAction) => {
    try {
      if ((await item.run()) === false) onError();
    } catch {
      onError();
    }
  };
  const choose = (item: SatelliteMenuAction | null | undefined) => {
    if (!item || item.disabled) return;
    if (item.confirm) setAsking(item);
    else void act(item);
  };
  const pageEntries = (items: readonly SatelliteMenuItem[]): PageEntry[] =>
    items.map((item): PageEntry => {
      if (item.kind === "separator") return item;
      if (item.kind === "submenu") return { kind: "submenu", id: item.id, labelKey: item.labelKey, ...(item.params ? { params: item.params } : {}), entries: pageEntries(item.entries) };
      return {
        kind: "item",
        id: item.id,
        labelKey: item.labelKey,
        ...(item.params ? { params: item.params } : {}),
        ...(item.danger ? { danger: true } : {}),
        ...(item.disabled ? { disabled: true } : {}),
        ...(item.checked !== undefined ? { checked: item.checked } : {}),
        run: () => choose(item),
      };
    });

  const open = async (anchor: HTMLElement, labelKey: string, params: MessageParams | undefined, items: readonly SatelliteMenuItem[]) => {
    surfaceClose?.();
    surfaceClose = null;
    const pending: Pending = { anchor, labelKey, ...(params ? { params } : {}), items };
    const { menu, parent, subs } = surfaceMenu(tr(), tr().tt(labelKey, params), items);
    const rect = anchor.getBoundingClientRect();
    const opened = await offerMenu(platform, menu, { element: anchor, rect: { x: rect.left, y: rect.top, width: rect.width, height: rect.height } }, {
      select: (selection) => choose(selection.level === "sub" ? subs[selection.submenuId ?? ""]?.[selection.index] : parent[selection.index]),
      fallBack: () => setInPage(pending),
      dismiss: () => anchor.focus(),
    }).catch(() => ({ where: "page" as const, close: () => undefined }));
    if (opened.where === "page") setInPage(pending);
    else surfaceClose = opened.close;
  };

  const View = () => (
    <>
      <Show when={inPage()}>
        {(menu) => (
          <Menu anchor={menu().anchor} labelKey={menu().labelKey} {...(menu().params ? { labelParams: menu().params! } : {})} entries={pageEntries(menu().items)} onClose={() => setInPage(null)} />
        )}
      </Show>
      <Show when={asking()}>
        {(item) => (
          <ConfirmDialog
            titleKey={item().confirm!.titleKey}
            {...(item().confirm!.params ? { titleParams: item().confirm!.params! } : {})}
            confirmKey={item().confirm!.confirmKey}
            danger
            onConfirm={async () => {
              try {
                return (await item().run()) !== false;
              } catch {
                return false;
              }
            }}
            onClose={() => setAsking(null)}
          />
        )}
      </Show>
    </>
  );
  return { open: (anchor: HTMLElement, labelKey: string, params: MessageParams | undefined, items: readonly SatelliteMenuItem[]) => void open(anchor, labelKey, params, items), View };
}
