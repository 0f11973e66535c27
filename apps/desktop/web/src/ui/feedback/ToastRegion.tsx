// The toasts of a window in the region "Notifications": the newest three, each with its action and a close
// button. Hovering or focusing a toast holds its timer.
import { For, Show } from "solid-js";
import { Icon } from "../../theme/Icon";
import { Message } from "../Message";
import { useTranslator } from "../translatorContext";
import type { Feedback } from "./feedback";

export function ToastRegion(props: { feedback: Feedback }) {
  const tr = useTranslator();
  return (
    <section class="toasts" aria-label={tr().tt("toast.region")}>
      <For each={props.feedback.toasts()}>
        {(toast) => (
          <div
            class={`toast toast--${toast.tone}`}
            role={toast.tone === "error" ? "alert" : "status"}
            aria-live={toast.politeness}
            data-toast={toast.key}
            onPointerEnter={() => props.feedback.hold(toast.id, true)}
            onPointerLeave={() => props.feedback.hold(toast.id, false)}
            onFocusIn={() => props.feedback.hold(toast.id, true)}
            onFocusOut={() => props.feedback.hold(toast.id, false)}
          >
            <span class="toast__text">
              <Message k={toast.key} {...(toast.params ? { params: toast.params } : {})} />
              <Show when={toast.inlineDetail}>{(detail) => <span class="toast__detail">{detail()}</span>}</Show>
            </span>
            <For each={[...(toast.action ? [toast.action] : []), ...(toast.extras ?? [])]}>
              {(action) => (
                <button
                  type="button"
                  class="btn btn--link toast__action"
                  onClick={() => {
                    props.feedback.dismiss(toast.id);
                    action.run();
                  }}
                >
                  {tr().tt(action.labelKey, action.labelParams)}
                </button>
              )}
            </For>
            <button type="button" class="icon-button toast__close" aria-label={tr().tt("common.dismiss")} onClick={() => props.feedback.dismiss(toast.id)}>
              <Icon name="win.close" size="sm" />
            </button>
          </div>
        )}
      </For>
    </section>
  );
}
