// The container members whose services are built by their own parts of the front end. The container holds each
// of them by this interface and leaves it out until its service exists; the README lists which are not there.
import type { LockStore } from "../security/lockStore";

/** The read model of the open store: what every view shows. */
export interface ReadModelService {
  load(): Promise<void>;
  loaded(): boolean;
  dispose?(): void;
}

/** The data store over the repositories. */
export interface DataService {
  dispose?(): void;
}

/** Navigation of the main window: routes, history and the view's title. */
export interface RouterService {
  title(): string;
  dispose?(): void;
}

/** The command runner with its undo history. */
export interface CommandRunnerService {
  /** Commits waiting for the store, counted by the quit service. */
  pendingCount?(): number;
  dispose?(): void;
}

export interface UndoHistoryService {
  dispose?(): void;
}

/** Toasts, banners, section and window errors. */
export interface FeedbackService {
  genericError(group: string): void;
  dispose?(): void;
}

/** The PIN lock of the session: this window's lock store, kept equal with the other windows' over the bus. */
export interface LockService {
  readonly store: LockStore;
  dispose?(): void;
}

/** The sync façade of the open source. */
export type { SyncFacade } from "../sync/facade";

/** Shortcut tables and their dispatchers. */
export interface KeyboardService {
  dispose?(): void;
}

/** The timer as the notification service watches it for the focus and idle notices (given to the reminders' attach). */
export type { TimerNotices, TimerView } from "../notifications/service";
