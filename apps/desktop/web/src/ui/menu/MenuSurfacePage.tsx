// The menu surface window's page: it renders only the menu the host holds for the active popup, reports the
// menu's size, and tells the host how the menu closed. An invalid payload, or one for a request that was not
// announced, is reported as an error and nothing is shown.
import { createSignal, For, onCleanup, onMount, Show } from "solid-js";
import type { Logger } from "../../platform/bridge";
import { writeRootAttributes } from "../../theme/rootAttributes";
import { protoStyle } from "../../theme/styleHooks";
import { texts } from "../../i18n/texts";
import { MenuList } from "./MenuList";
import { isSelectable, isSubmenuEntry, readPayload, submenuOf, type MenuEntry, type MenuPayload } from "./payload";
import type { MenuSurfaceApi } from "./surfaceApi";

export interface MenuSurfaceProps {
  api: MenuSurfaceApi;
  log: Logger;
}

export function MenuSurfacePage(props: MenuSurfaceProps) {
  const { api } = props;
  const [payload, setPayload] = createSignal<MenuPayload | null>(null);
  const [openSub, setOpenSub] = createSignal<number | null>(null);
  let announced: string | null = null;
  let generation = 0;
  let closedOnce = false;
  let hadFocus = false;
  let rootEl: HTMLDivElement | undefined;
  const justClosed = new Set<string>();

  const clear = () => {
    setPayload(null);
    setOpenSub(null);
  };
  const fail = (requestId: string | null) => {
    clear();
    if (requestId) api.error(requestId).catch(() => props.log("[menu] the error could not be reported"));
  };

  // 1-2. Every read carries a generation; only the latest is used.
  // The first read, at start, may find a popup whose update came before this page listened.
  const read = async (initial = false) => {
    const mine = ++generation;
    const answer = await api.read();
    if (mine !== generation) return;
    if (initial && (answer === null || announced !== null)) return;
    const checked = readPayload(answer);
    const requestId = initial ? (checked?.requestId ?? null) : announced;
    if (!checked || checked.requestId !== requestId) {
      fail(requestId);
      return;
    }
    if (justClosed.has(checked.requestId)) return;
    closedOnce = false;
    hadFocus = false;
    // 4. The surface takes the owner's language, direction and look.
    writeRootAttributes(document.documentElement, {
      lang: checked.locale,
      dir: checked.dir,
      "data-theme": checked.theme,
      "data-mode": checked.mode,
      "data-accent": checked.accent,
    });
    setOpenSub(checked.initialSubmenu ?? null);
    setPayload(checked);
    queueMicrotask(measureAndFocus);
  };

  const stopUpdates = api.subscribe((requestId) => {
    announced = requestId;
    justClosed.delete(requestId);
    void read();
  });
  // 3.
  const stopClosed = api.onClosed((requestId) => {
    justClosed.add(requestId);
    if (payload()?.requestId === requestId) clear();
  });

  // 5. The union of every menu box, scroll sizes counted.
  const measure = () => {
    const current = payload();
    if (!current || !rootEl) return;
    const menus = [...rootEl.querySelectorAll<HTMLElement>(".menu, .menu-help")];
    if (menus.length === 0) {
      fail(current.requestId);
      return;
    }
    // Each menu may grow down to the bottom of the window, and scrolls beyond that.
    for (const menu of menus) Object.assign(menu.style, protoStyle("popover-position", ["", "", Math.max(1, window.innerHeight - menu.getBoundingClientRect().top), "auto"]));
    let left = Infinity;
    let top = Infinity;
    let right = -Infinity;
    let bottom = -Infinity;
    for (const menu of menus) {
      const box = menu.getBoundingClientRect();
      left = Math.min(left, box.left);
      top = Math.min(top, box.top);
      right = Math.max(right, box.left + Math.max(box.width, menu.scrollWidth));
      bottom = Math.max(bottom, box.top + Math.max(box.height, menu.scrollHeight));
    }
    api.ready(current.requestId, { width: right - left, height: bottom - top }).catch(() =>
      props.log("[menu] the size could not be reported"),
    );
  };
  const measureAndFocus = () => {
    measure();
    const submenu = rootEl?.querySelector<HTMLElement>('.menu[data-level="sub"] .menu__item:not([aria-disabled="true"])');
    const first = submenu ?? rootEl?.querySelector<HTMLElement>(".menu__item:not([aria-disabled='true'])") ?? rootEl;
    first?.focus();
  };

  // 6. At most one close per payload.
  const close = (reason: "escape" | "outside" | "select", selection?: { index: number; level: "parent" | "sub"; submenuId?: string }) => {
    const current = payload();
    if (!current || closedOnce) return;
    closedOnce = true;
    api.close(current.requestId, reason, selection).catch(() => props.log("[menu] the close could not be reported"));
  };

  const chooseParent = (index: number, entry: MenuEntry) => {
    if (isSubmenuEntry(entry)) {
      setOpenSub(index);
      queueMicrotask(measureAndFocus);
      return;
    }
    if (isSelectable(entry)) close("select", { index, level: "parent" });
  };
  const chooseSub = (index: number, entry: MenuEntry) => {
    const opener = payload()?.entries[openSub() ?? -1];
    if (!opener || !isSelectable(entry)) return;
    const submenuId = (opener as { submenuId?: string }).submenuId;
    close("select", { index, level: "sub", ...(submenuId !== undefined ? { submenuId } : {}) });
  };

  const onKey = (event: KeyboardEvent) => {
    if (event.key !== "Escape" || event.defaultPrevented) return;
    event.preventDefault();
    close("escape");
  };
  const onPointer = (event: PointerEvent) => {
    if (payload() && rootEl && !rootEl.contains(event.target as Node)) close("outside");
  };
  const onFocus = () => {
    hadFocus = true;
  };
  const onBlur = () => {
    if (hadFocus) close("outside");
  };

  let observer: ResizeObserver | null = null;
  onMount(() => {
    window.addEventListener("keydown", onKey);
    window.addEventListener("pointerdown", onPointer, true);
    window.addEventListener("focus", onFocus);
    window.addEventListener("blur", onBlur);
    window.addEventListener("resize", measure);
    if (typeof ResizeObserver === "function" && rootEl) {
      observer = new ResizeObserver(() => measure());
      observer.observe(rootEl);
    }
    void read(true);
  });
  onCleanup(() => {
    stopUpdates();
    stopClosed();
    observer?.disconnect();
    window.removeEventListener("keydown", onKey);
    window.removeEventListener("pointerdown", onPointer, true);
    window.removeEventListener("focus", onFocus);
    window.removeEventListener("blur", onBlur);
    window.removeEventListener("resize", measure);
  });

  const t = () => texts(payload()?.locale ?? "en");
  return (
    <div class="menu-surface" ref={rootEl} tabIndex={-1} data-surface={payload() ? "shown" : "empty"}>
      <Show when={payload()}>
        {(current) => (
          <Show
            when={current().body !== "quick-add-help"}
            fallback={
              <div class="menu menu-help" tabIndex={0} role="document" aria-label={current().label}>
                <For each={current().entries}>{(e) => (e.kind === "separator" ? <hr class="menu__separator" /> : <div class="menu__header">{e.label}</div>)}</For>
              </div>
            }
          >
            <MenuList entries={current().entries} label={current().label} level="parent" activeIndex={openSub()} onChoose={chooseParent} />
            <Show when={openSub() !== null && submenuOf(current(), current().entries[openSub()!]!)}>
              {(submenu) => (
                <div class="menu-sub">
                  <button type="button" class="menu__item" data-action="back" onClick={() => setOpenSub(null)}>
                    {t()("menu.back")}
                  </button>
                  <MenuList entries={submenu().entries} label={submenu().label} level="sub" onChoose={chooseSub} />
                </div>
              )}
            </Show>
          </Show>
        )}
      </Show>
    </div>
  );
}
