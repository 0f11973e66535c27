// What the main window's shell lends the operating-system services once it has been built: navigation, the
// notices and the overlays. The services start before the shell (a link or a switch can arrive first); work that
// needs the shell waits for it.
import type { Route } from "../domain/route";
import type { MessageParams } from "../i18n/translator";

export interface NoticeAction {
  readonly labelKey: string;
  readonly run: () => void;
}

export interface ShellNotices {
  genericError(group: string): void;
  notice(input: { tone: "info" | "warning" | "error"; key: string; params?: MessageParams; action?: NoticeAction; group: string }): void;
  dismissGroup(group: string): void;
  raiseBanner(kind: string, input: { key: string; params?: MessageParams; tone?: "warning"; action?: NoticeAction }): void;
  clearBanner(kind: string): void;
}

export interface CaptureOverlayPort {
  isOpen(): boolean;
  /** Opens the quick-capture overlay, or focuses its field when it is open. */
  open(): void;
}

export interface ShellPorts {
  readonly notices: ShellNotices;
  navigate(route: Route): void;
  /** The keyboard shortcuts overlay. */
  openHelp(): void;
  /** The "new list" dialog. */
  openNewList(): void;
  /** The keyboard settings with the hot key field targeted. */
  openHotkeySetting(): void;
  /** Opens the Plan with AI overlay with a goal; false while the planner is not available. */
  openAiPlan?(goal: string): boolean;
  readonly captureOverlay: CaptureOverlayPort | null;
  /** Replays the failed writes through the command runner; answers how many are left. */
  replayJournal(): Promise<number>;
  /** Commits the runner still holds back. */
  pendingCommits(): number;
}

export interface ShellSlot {
  /** Lends the shell's ports; answers the function that takes them back. */
  attach(ports: ShellPorts): () => void;
  current(): ShellPorts | null;
  /** Resolves with the ports once the shell has lent them. */
  ready(): Promise<ShellPorts>;
  /** Says that a shell is on its way (the main window reads its data); the answer says it is no longer. */
  expect(): () => void;
  /** Resolves once no shell is on its way: at once when none was said to be. */
  settled(): Promise<void>;
}

export function createShellSlot(): ShellSlot {
  let ports: ShellPorts | null = null;
  let waiting: ((ports: ShellPorts) => void)[] = [];
  let coming = 0;
  let whenSettled: (() => void)[] = [];
  return {
    attach(next) {
      ports = next;
      for (const resolve of waiting.splice(0)) resolve(next);
      return () => {
        if (ports === next) ports = null;
      };
    },
    current: () => ports,
    ready: () => (ports ? Promise.resolve(ports) : new Promise<ShellPorts>((resolve) => waiting.push(resolve))),
    expect() {
      coming++;
      let ended = false;
      return () => {
        if (ended) return;
        ended = true;
        if (--coming === 0) for (const resolve of whenSettled.splice(0)) resolve();
      };
    },
    settled: () => (coming === 0 ? Promise.resolve() : new Promise<void>((resolve) => whenSettled.push(resolve))),
  };
}

/** The generic error of a group: logged always, shown once the shell is there. */
export function reporter(slot: ShellSlot, genericError: (group: string, error: unknown) => void) {
  return (group: string, error: unknown) => {
    genericError(group, error);
    slot.current()?.notices.genericError(group);
  };
}

export const errorText = (error: unknown): string => {
  if (error instanceof Error) return error.message;
  if (typeof error === "string") return error;
  const message = (error as { message?: unknown } | null)?.message;
  return typeof message === "string" ? message : "error";
};
