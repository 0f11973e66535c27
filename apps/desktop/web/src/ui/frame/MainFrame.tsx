// The main window's frame while its data loads (or could not be read): title bar, the banner line (safe mode)
// and the main area.
import { Show, type JSX } from "solid-js";
import type { AppContainer } from "../../container/container";
import { Icon } from "../../theme/Icon";
import { useTexts } from "../language";
import { TitleBar } from "./TitleBar";

export function MainFrame(props: { container: AppContainer; log: (line: string) => void; children?: JSX.Element }) {
  const t = useTexts();
  const windows = props.container.platform.windows;
  const leaveSafeMode = () => props.container.platform.lifecycle.relaunch({ safeMode: false });
  return (
    <div class="app" data-role="main">
      <TitleBar windows={{ minimize: () => windows.minimize(), toggleMaximize: () => windows.toggleMaximize(), close: () => windows.close() }} logPrefix="[boot]" log={props.log} />
      <Show when={props.container.options.safeMode}>
        <div class="banner banner--warning" role="status" data-banner="safeMode">
          <Icon name="fb.warning" size="sm" />
          <span class="banner__text">{t()("crash.safeModeBanner")}</span>
          <button type="button" class="btn" data-action="leave-safe-mode" onClick={leaveSafeMode}>
            {t()("crash.leaveSafeMode")}
          </button>
        </div>
      </Show>
      <main class="app-main">{props.children}</main>
    </div>
  );
}
