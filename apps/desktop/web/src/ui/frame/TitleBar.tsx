// The main window's title bar: the product mark and name, then the window buttons (outside the tab order), which
// call the window service. A failed operation logs "<prefix> the <operation> command failed".
import type { JSX } from "solid-js";
import type { Logger } from "../../platform/bridge";
import { Icon } from "../../theme/Icon";
import { useTexts } from "../language";
import { ProductMark } from "./ProductMark";

export interface TitleBarWindowOps {
  minimize(): Promise<void>;
  toggleMaximize(): Promise<void>;
  close(): Promise<void>;
}

export interface TitleBarProps {
  /** The window operations; none hides the buttons. */
  windows: TitleBarWindowOps | null;
  /** "[boot]" or "[crash]", the log prefix of the panel it heads. */
  logPrefix: string;
  log: Logger;
  /** What follows the product's name (the main window's back and forward). */
  children?: JSX.Element;
  /** True while the window is maximized: the button then restores it. */
  maximized?: () => boolean;
}

export function TitleBar(props: TitleBarProps) {
  const t = useTexts();
  const run = (operation: "minimize" | "toggleMaximize" | "close") => () => {
    props.windows?.[operation]().catch(() => props.log(`${props.logPrefix} the ${operation} command failed`));
  };
  return (
    <header class="titlebar">
      <ProductMark />
      <span class="titlebar__name">{t()("app.name")}</span>
      {props.children}
      {props.children ? null : <span class="titlebar__spacer" />}
      {props.windows && (
        <div class="titlebar__buttons">
          <button type="button" class="window-button" tabIndex={-1} aria-label={t()("win.minimize")} onClick={run("minimize")}>
            <Icon name="win.minimize" size="sm" />
          </button>
          <button type="button" class="window-button" tabIndex={-1} aria-label={t()(props.maximized?.() ? "win.restore" : "win.maximize")} onClick={run("toggleMaximize")}>
            <Icon name="win.maximize" size="sm" />
          </button>
          <button type="button" class="window-button window-button--close" tabIndex={-1} aria-label={t()("win.close")} onClick={run("close")}>
            <Icon name="win.close" size="sm" />
          </button>
        </div>
      )}
    </header>
  );
}
