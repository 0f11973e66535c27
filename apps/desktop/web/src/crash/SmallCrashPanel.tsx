// The small crash panel of a satellite window: reload this page or open the main window; reports and safe mode
// live in the main window.
import type { Logger } from "../platform/bridge";
import { Icon } from "../theme/Icon";
import { useTexts } from "../ui/language";

export interface SmallCrashPanelProps {
  title: string;
  close: () => Promise<void>;
  reload: () => void;
  openMain: () => void;
  log: Logger;
}

export function SmallCrashPanel(props: SmallCrashPanelProps) {
  const t = useTexts();
  const close = () => props.close().catch(() => props.log("[crash] the window could not be closed"));
  return (
    <div class="app">
      <header class="win-chrome">
        <span class="titlebar__name">{props.title}</span>
        <span class="titlebar__spacer" />
        <div class="titlebar__buttons">
          <button type="button" class="window-button window-button--close" tabIndex={-1} aria-label={t()("win.close")} onClick={() => void close()}>
            <Icon name="win.close" size="sm" />
          </button>
        </div>
      </header>
      <main class="boot__main win-body">
        <section class="panel" role="alert" data-panel="small-crash">
          <Icon name="fb.error" size="xl" class="panel__art panel__art--error" />
          <h1 class="panel__title">{t()("crash.title")}</h1>
          <p class="panel__body">{t()("crash.small.body")}</p>
          <div class="panel__actions">
            <button type="button" class="btn btn--primary" data-action="reload" onClick={() => props.reload()} ref={(el) => queueMicrotask(() => el.focus())}>
              {t()("crash.reload")}
            </button>
            <button type="button" class="btn" data-action="open-main" onClick={() => props.openMain()}>
              {t()("crash.small.main")}
            </button>
          </div>
          <p class="panel__hint">{t()("crash.small.report")}</p>
        </section>
      </main>
    </div>
  );
}
