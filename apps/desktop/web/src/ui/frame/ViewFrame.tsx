// The frame that list views share: a header with the view's name, the project-scope control and the view's
// tools, and a body that shows exactly one state. A loading state draws its skeleton only when loading lasts
// `viewLoadingDelayMs`, and then keeps it at least `viewLoadingMinMs`.
import { Match, Switch, type JSX } from "solid-js";
import { kNumber } from "../../config/k";
import type { MessageParams } from "../../i18n/translator";
import { Icon } from "../../theme/Icon";
import { Message } from "../Message";
import { createDelayedVisibility } from "../panels/delayedVisibility";
import { FirstSyncPlaceholders, useFirstSyncPlaceholders } from "../panels/FirstSyncPlaceholders";

export type FrameState =
  | { kind: "content" }
  | { kind: "loading" }
  | { kind: "empty" | "scopedEmpty" | "filteredEmpty" | "lockedScope" | "error" | "notFound"; titleKey: string; titleParams?: MessageParams; bodyKey: string; bodyParams?: MessageParams; action?: { labelKey: string; run: () => void } };

export interface ViewFrameProps {
  titleKey: string;
  titleParams?: MessageParams;
  /** The header's summary line and tools. */
  header?: JSX.Element;
  /** What stands above the title (the list page's breadcrumb). */
  crumb?: JSX.Element;
  state: FrameState;
  children?: JSX.Element;
}

export function ViewFrame(props: ViewFrameProps) {
  const timers = { now: () => Date.now(), setTimeout: (fn: () => void, ms: number) => setTimeout(fn, ms), clearTimeout: (h: never) => clearTimeout(h) };
  const placeholders = useFirstSyncPlaceholders();
  const skeleton = createDelayedVisibility(() => props.state.kind === "loading", timers, kNumber("viewLoadingDelayMs"), kNumber("viewLoadingMinMs"));
  return (
    <section class="view-frame" data-state={props.state.kind}>
      <header class="view-frame__header">
        {props.crumb}
        <h1 class="view-frame__title">
          <Message k={props.titleKey} {...(props.titleParams ? { params: props.titleParams } : {})} />
        </h1>
        {props.header}
      </header>
      <div class="view-frame__body">
        <Switch fallback={props.children}>
          <Match when={skeleton()}>
            <div class="skeleton" aria-busy="true">
              <div class="skeleton__row" />
              <div class="skeleton__row" />
              <div class="skeleton__row" />
            </div>
          </Match>
          <Match when={props.state.kind === "loading"}>{null}</Match>
          <Match when={placeholders() && (props.state.kind === "empty" || props.state.kind === "scopedEmpty")}>
            <FirstSyncPlaceholders />
          </Match>
          <Match when={props.state.kind !== "content" && props.state.kind !== "loading" && props.state}>
            {(state) => {
              const s = state() as Extract<FrameState, { titleKey: string }>;
              return (
                <div class="empty-state" role="status">
                  <Icon name={s.kind === "error" ? "fb.error" : s.kind === "notFound" ? "fb.notFound" : "fb.empty"} size="xl" />
                  <h2 class="empty-state__title">
                    <Message k={s.titleKey} {...(s.titleParams ? { params: s.titleParams } : {})} />
                  </h2>
                  <p class="empty-state__body">
                    <Message k={(state() as typeof s).bodyKey} params={(state() as typeof s).bodyParams ?? {}} />
                  </p>
                  {s.action && (
                    <button type="button" class="btn btn--primary" data-action="frame-action" onClick={() => s.action!.run()}>
                      <Message k={s.action.labelKey} />
                    </button>
                  )}
                </div>
              );
            }}
          </Match>
        </Switch>
      </div>
    </section>
  );
}
