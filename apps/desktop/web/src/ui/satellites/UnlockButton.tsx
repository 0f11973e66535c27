// "Unlock…" for a satellite screen that shows something hidden behind the PIN lock: the window's PIN dialog
// (the one the main window uses). Once the lock opens the screen draws its content by itself, since the read
// model follows the lock, and the focus goes to the content's first control.
import { createSignal, Show } from "solid-js";
import { lazyNamed } from "../lazyNamed";
import { useTranslator } from "../translatorContext";
import { useSatellite } from "./satelliteContext";

const PinDialog = lazyNamed(() => import("../security/PinDialog"), "PinDialog");

/** Where the focus goes once the content is drawn: the screen's primary control, else its quick add. */
const CONTENT_FOCUS = ".win-body [data-primary], .win-body .quick-add__input, .win-body .editor input";

export function UnlockButton() {
  const ctx = useSatellite();
  const tr = useTranslator();
  const security = ctx.data.security;
  const [open, setOpen] = createSignal(false);
  return (
    <Show when={security && !security.state().unlocked ? security : null}>
      {(actions) => (
        <>
          <button type="button" class="btn btn--primary" data-primary data-action="unlock" onClick={() => setOpen(true)}>
            {tr().tt("lock.unlockMenu")}
          </button>
          <Show when={open()}>
            <PinDialog
              mode="unlock"
              security={actions()}
              onDone={() => requestAnimationFrame(() => document.querySelector<HTMLElement>(CONTENT_FOCUS)?.focus())}
              onClose={() => setOpen(false)}
            />
          </Show>
        </>
      )}
    </Show>
  );
}
