// The main window's crash panel: what happened, reload or safe mode (safe mode first when a reload did not
// help), and a report the user can copy or mail. Nothing is sent automatically.
import { createSignal, For, Show } from "solid-js";
import type { Logger } from "../platform/bridge";
import { Icon } from "../theme/Icon";
import { BootFrame } from "../ui/frame/BootFrame";
import type { TitleBarWindowOps } from "../ui/frame/TitleBar";
import { useTexts } from "../ui/language";
import { createCopiedFlag } from "./copyLabel";
import type { CrashLoopGuard } from "./crashLoop";
import { DetailsList } from "./DetailsList";
import type { Diagnostics } from "./diagnostics";

export interface MainCrashPanelProps {
  error: unknown;
  componentStack?: string;
  diagnostics: Diagnostics;
  crashLoop: CrashLoopGuard;
  windows: TitleBarWindowOps | null;
  /** Relaunches the program: in its current mode, or with safe mode on. */
  relaunch: (options?: { safeMode?: boolean }) => void;
  timers: { setTimeout: (fn: () => void, ms: number) => unknown; clearTimeout: (h: never) => void };
  log: Logger;
}

export function MainCrashPanel(props: MainCrashPanelProps) {
  const t = useTexts();
  // Once per panel: a crash soon after a reload is a loop.
  const { loop } = props.crashLoop.recordCrash();
  const [copied, flagCopied] = createCopiedFlag(props.timers);
  const [open, setOpen] = createSignal(false);
  const rows = props.diagnostics.presentation(props.error, props.componentStack);
  const address = props.diagnostics.supportAddress();

  const reload = () => {
    props.crashLoop.recordReload();
    props.relaunch();
  };
  const safeMode = () => props.relaunch({ safeMode: true });
  const copy = async () => {
    if (await props.diagnostics.copy(await props.diagnostics.prepare(props.error))) flagCopied();
  };
  const email = async () => {
    await props.diagnostics.email(await props.diagnostics.prepare(props.error));
  };
  const actions = [
    { key: "crash.reload", run: reload, name: "reload" },
    { key: "crash.safeMode", run: safeMode, name: "safe-mode" },
  ];
  const ordered = loop ? [actions[1]!, actions[0]!] : actions;

  return (
    <BootFrame windows={props.windows} logPrefix="[crash]" log={props.log}>
      <section class="panel" role="alert" data-panel="main-crash" data-loop={loop ? "yes" : "no"}>
        <Icon name="fb.error" size="xl" class="panel__art panel__art--error" />
        <h1 class="panel__title">{t()("crash.title")}</h1>
        <p class="panel__body">{t()("crash.body")}</p>
        <Show when={loop}>
          <p class="panel__body" data-line="loop">
            {t()("crash.loopLine")}
          </p>
        </Show>
        <div class="panel__actions">
          <For each={ordered}>
            {(action, index) => (
              <button
                type="button"
                class={index() === 0 ? "btn btn--primary" : "btn"}
                data-action={action.name}
                onClick={action.run}
                ref={(el) => index() === 0 && queueMicrotask(() => el.focus())}
              >
                {t()(action.key)}
              </button>
            )}
          </For>
        </div>
        <p class="panel__hint">{t()("crash.safeModeHint")}</p>
        <div class="panel__section">
          <h2 class="panel__heading">{t()("crash.report")}</h2>
          <p class="panel__hint">{t()("crash.reportBody")}</p>
          <div class="panel__actions">
            <button type="button" class="btn" data-action="copy" onClick={() => void copy()}>
              {copied() ? t()("crash.copied") : t()("crash.copy")}
            </button>
            <Show when={address !== null}>
              <button type="button" class="btn" data-action="email" onClick={() => void email()}>
                {t()("crash.email")}
              </button>
            </Show>
          </div>
          <p class="status-line" role="status">
            {copied() ? t()("crash.copiedMsg") : ""}
          </p>
          <details class="details" open={open()} onToggle={(e) => setOpen(e.currentTarget.open)}>
            <summary>{t()("crash.details")}</summary>
            <DetailsList rows={rows} />
          </details>
        </div>
      </section>
    </BootFrame>
  );
}
