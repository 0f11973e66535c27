// A dialog: a modal layer with a title, a body and a footer. The rest of the page is inert under it (the shell
// watches the stack's top modal), Tab stays inside it, and on close focus returns to what opened it.
import { onCleanup, onMount, type JSX } from "solid-js";
import { Portal } from "solid-js/web";
import type { MessageParams } from "../../i18n/translator";
import { Icon } from "../../theme/Icon";
import { Message } from "../Message";
import { useTranslator } from "../translatorContext";
import { layerId, useLayers } from "./layerContext";
import type { CloseReason } from "./layerStack";

export interface DialogProps {
  titleKey: string;
  titleParams?: MessageParams;
  kind?: "dialog" | "alertdialog";
  size?: "sm" | "md" | "lg";
  onClose: (reason: CloseReason) => void;
  busy?: () => boolean;
  children: JSX.Element;
  footer?: JSX.Element;
  /** Names the dialog for its callers ("data-dialog"), with its current step ("data-state"). */
  name?: string;
  state?: () => string;
}

const FOCUSABLE = "button:not([disabled]), [href], input:not([disabled]), select, textarea, [tabindex]:not([tabindex='-1'])";

export function Dialog(props: DialogProps) {
  const layers = useLayers();
  const tr = useTranslator();
  const id = layerId("dialog");
  const titleId = `${id}-title`;
  let element!: HTMLDivElement;
  const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
  const remove = layers.push({
    id,
    kind: props.kind ?? "dialog",
    child: opener?.closest("[data-layer]") !== null && opener !== null,
    returnFocus: opener,
    ...(props.busy ? { busy: props.busy } : {}),
    close: (reason) => props.onClose(reason),
  });
  onMount(() => {
    const first = element.querySelector<HTMLElement>("[autofocus]") ?? element.querySelector<HTMLElement>(FOCUSABLE);
    (first ?? element).focus();
  });
  onCleanup(() => {
    // Closed by its owner rather than through the stack: the focus still goes back to the opener.
    const open = layers.entries().some((layer) => layer.id === id);
    remove();
    if (open && opener?.isConnected && element.contains(document.activeElement)) opener.focus();
  });
  const trapTab = (event: KeyboardEvent) => {
    if (event.key !== "Tab") return;
    const focusable = [...element.querySelectorAll<HTMLElement>(FOCUSABLE)];
    if (focusable.length === 0) {
      event.preventDefault();
      element.focus();
      return;
    }
    const first = focusable[0]!;
    const last = focusable.at(-1)!;
    if (event.shiftKey && document.activeElement === first) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && document.activeElement === last) {
      event.preventDefault();
      first.focus();
    }
  };
  return (
    <Portal>
      <div class="scrim" onClick={(event) => event.target === event.currentTarget && layers.top()?.id === id && layers.closeTop("scrim")}>
        <div
          ref={element}
          class={`dialog dialog--${props.size ?? "md"}`}
          role={props.kind ?? "dialog"}
          aria-modal="true"
          aria-labelledby={titleId}
          data-layer={id}
          data-dialog={props.name}
          data-state={props.state?.()}
          tabIndex={-1}
          onKeyDown={trapTab}
        >
          <header class="dialog__header">
            <h2 id={titleId} class="dialog__title">
              <Message k={props.titleKey} {...(props.titleParams ? { params: props.titleParams } : {})} />
            </h2>
            <button type="button" class="icon-button" aria-label={tr().tt("dialog.close")} onClick={() => layers.top()?.id === id && layers.closeTop("close-button")}>
              <Icon name="act.close" size="sm" />
            </button>
          </header>
          <div class="dialog__body">{props.children}</div>
          {props.footer && <footer class="dialog__footer">{props.footer}</footer>}
        </div>
      </div>
    </Portal>
  );
}
