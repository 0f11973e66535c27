// The owner's side of the menu surface: a window whose menu does not fit hands it to the shared surface window.
// 1. the menu becomes a payload (entries checked as the surface will check them, plus the page's language,
//    direction and look); 2. it is measured hidden and inert; 3. when it fits the window's viewport minus 8 px on
//    each side it opens in the page, otherwise on the surface; 4. the surface's outcome comes back once.
import { render } from "solid-js/web";
import type { DesktopPlatform } from "../../platform";
import type { PopupCloseReason, PopupSelection } from "../../platform/commands";
import { MenuList } from "./MenuList";
import { decideMenuPlacement, menuViewport, type Rect, type Size } from "./placement";
import { readPayload, selectionIsValid, submenuOf, type MenuEntry, type MenuPayload, type Submenu } from "./payload";

export interface PageMenu {
  entries: MenuEntry[];
  label?: string;
  submenu?: Submenu;
  submenus?: Record<string, Submenu>;
}

/** The payload of a page menu with the page's language, direction and look. */
export function menuPayload(menu: PageMenu, requestId: string, doc: Document = document): MenuPayload | null {
  const root = doc.documentElement;
  const accent = root.getAttribute("data-accent");
  return readPayload({
    requestId,
    locale: root.getAttribute("lang") === "ar" ? "ar" : "en",
    dir: root.getAttribute("dir") === "rtl" ? "rtl" : "ltr",
    theme: root.getAttribute("data-theme") || "simple",
    mode: root.getAttribute("data-mode") || "light",
    ...(accent ? { accent } : {}),
    ...(menu.label !== undefined ? { label: menu.label } : {}),
    entries: menu.entries,
    ...(menu.submenu ? { submenu: menu.submenu } : {}),
    ...(menu.submenus ? { submenus: menu.submenus } : {}),
  });
}

/**
 * The largest box over the menu alone and the menu with each of its submenus beside it, rendered hidden and
 * inert (scroll sizes counted).
 */
export function measureMenu(payload: MenuPayload, doc: Document = document): Size {
  const candidates: (Submenu | null)[] = [null];
  payload.entries.forEach((entry) => {
    const submenu = entry.kind === "item" && entry.sub === true && entry.disabled !== true ? submenuOf(payload, entry) : null;
    if (submenu) candidates.push(submenu);
  });
  let width = 0;
  let height = 0;
  for (const submenu of candidates) {
    const host = doc.createElement("div");
    host.className = "menu-surface menu-measure";
    host.inert = true;
    host.setAttribute("aria-hidden", "true");
    doc.body.append(host);
    const dispose = render(
      () => [MenuList({ entries: payload.entries, label: payload.label, level: "parent" }), submenu ? MenuList({ entries: submenu.entries, label: submenu.label, level: "sub" }) : null],
      host,
    );
    const menus = [...host.querySelectorAll<HTMLElement>(".menu")];
    const left = Math.min(...menus.map((m) => m.getBoundingClientRect().left));
    const top = Math.min(...menus.map((m) => m.getBoundingClientRect().top));
    const right = Math.max(...menus.map((m) => m.getBoundingClientRect().left + Math.max(m.getBoundingClientRect().width, m.scrollWidth)));
    const bottom = Math.max(...menus.map((m) => m.getBoundingClientRect().top + Math.max(m.getBoundingClientRect().height, m.scrollHeight)));
    width = Math.max(width, right - left);
    height = Math.max(height, bottom - top);
    dispose();
    host.remove();
  }
  return { width: Math.ceil(width), height: Math.ceil(height) };
}

export interface MenuOutcome {
  select(selection: PopupSelection): void;
  /** The surface is gone without a choice; the page's own menu is usable again. */
  fallBack(): void;
  dismiss(reason: Exclude<PopupCloseReason, "select" | "error" | "dispose" | "blur">): void;
}

export interface OpenedMenu {
  readonly where: "page" | "surface";
  /** Closes the surface (when shown) without a reason; the host treats that as "dispose". */
  close(): void;
}

let counter = 0;

/**
 * Offers a page menu to the surface when the window has the capability and the menu does not fit.
 *
 *     const opened = await offerMenu(platform, menu, anchorEl, anchorRect, outcome);
 *     if (opened.where === "page") showInPage();
 */
export async function offerMenu(
  platform: Pick<DesktopPlatform, "capabilities" | "windows" | "ids" | "lifecycle">,
  menu: PageMenu,
  anchor: { element: Element | null; rect: Rect },
  outcome: MenuOutcome,
  measure: (payload: MenuPayload) => Size = (p) => measureMenu(p),
): Promise<OpenedMenu> {
  const inPage: OpenedMenu = { where: "page", close: () => undefined };
  if (!platform.capabilities.popupSurface) return inPage;
  const label = platform.lifecycle.windowLabel;
  counter += 1;
  const requestId = `${label}:${platform.ids.next("task").slice("task_".length)}:${counter}`;
  const payload = menuPayload(menu, requestId);
  if (!payload) return inPage;
  const size = measure(payload);
  if (decideMenuPlacement(size, menuViewport(anchor.element)) === "page") return inPage;

  let settled = false;
  const stop = platform.windows.popupSurface.onClosed(requestId, (reason, selection) => {
    if (settled) return;
    if (reason === "select") {
      if (!selection || !selectionIsValid(payload, selection)) return; // an invalid choice leaves the menu open
      settled = true;
      stop();
      outcome.select(selection);
      return;
    }
    settled = true;
    stop();
    if (reason === "error" || reason === "dispose") outcome.fallBack();
    else outcome.dismiss(reason === "blur" ? "outside" : reason);
  });
  const shown = await platform.windows.popupSurface.open({
    requestId,
    owner: label,
    anchor: anchor.rect,
    width: size.width,
    height: size.height,
    dir: payload.dir,
    payload,
  });
  if (!shown) {
    settled = true;
    stop();
    return inPage;
  }
  return {
    where: "surface",
    close() {
      if (settled) return;
      settled = true;
      stop();
      platform.windows.popupSurface.close(requestId).catch(() => undefined);
    },
  };
}
