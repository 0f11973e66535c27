// The boot failure panel: shown when a window could not boot. It needs no container and no store. When the
// stored data-source choice is what fails every start, it also offers the way out: after the user confirms,
// the choice is cleared and the page boots again on this device's own data. Nothing is cleared without asking.
import { createSignal, Show } from "solid-js";
import { SourceChoiceError } from "../../boot/activeSource";
import type { Logger } from "../../platform/bridge";
import { Icon } from "../../theme/Icon";
import { useTexts } from "../language";
import { BootFrame } from "../frame/BootFrame";
import type { TitleBarWindowOps } from "../frame/TitleBar";

export interface BootFailureProps {
  error: unknown;
  windows: TitleBarWindowOps | null;
  log: Logger;
  reload: () => void;
  /** Removes a stored preference; null when storage itself is unavailable. */
  clearStored: ((key: string) => void) | null;
}

export function BootFailurePanel(props: BootFailureProps) {
  const t = useTexts();
  const [asking, setAsking] = createSignal(false);
  const choice = props.error instanceof SourceChoiceError ? props.error : null;
  const unbind = () => {
    if (!choice || !props.clearStored) return;
    props.clearStored(choice.key);
    props.reload();
  };
  return (
    <BootFrame windows={props.windows} logPrefix="[boot]" log={props.log}>
      <section class="panel" role="alert" data-panel="boot-failure">
        <Icon name="fb.warning" size="xl" class="panel__art panel__art--warning" />
        <h1 class="panel__title">{t()("crash.title")}</h1>
        <div class="panel__actions">
          <button type="button" class="btn btn--primary" data-action="reload" onClick={() => props.reload()} ref={(el) => queueMicrotask(() => el.focus())}>
            {t()("crash.reload")}
          </button>
          <Show when={choice && props.clearStored && !asking()}>
            <button type="button" class="btn" data-action="unbind" onClick={() => setAsking(true)}>
              {t()("boot.source.unbind")}
            </button>
          </Show>
        </div>
        <Show when={asking()}>
          <div class="panel__confirm" role="group" data-confirm="unbind">
            <p class="panel__body">{t()("boot.source.unbindAsk")}</p>
            <div class="panel__actions">
              <button type="button" class="btn btn--primary" data-action="unbind-confirm" onClick={unbind}>
                {t()("boot.source.unbindConfirm")}
              </button>
              <button type="button" class="btn" data-action="unbind-cancel" onClick={() => setAsking(false)}>
                {t()("common.cancel")}
              </button>
            </div>
          </div>
        </Show>
      </section>
    </BootFrame>
  );
}
