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

/** A key press as the window's dispatcher hands it on. */
export interface KeyPressView {
  readonly key: string;
  readonly code?: string;
  readonly ctrlKey: boolean;
  readonly altKey: boolean;
  readonly shiftKey: boolean;
}

/** A key handler as the window's dispatcher calls it (with the G letter or a range's index): true takes the press. */
export type KeyHandler = (event: KeyPressView, arg?: string | number) => boolean;

/** What the keyboard service needs of a window's key dispatcher. */
export interface LentDispatcher {
  on(id: string, handler: KeyHandler): () => void;
}

/**
 * The window's key dispatcher, lent by the shell that runs it. Handlers added here follow the dispatcher: those
 * added before it is lent are bound once it is, and a returned dispatcher takes them along.
 */
export interface KeyboardService {
  /** The dispatcher lent now; null while no shell runs one. */
  current(): LentDispatcher | null;
  /** Lends the window's dispatcher; answers its return. */
  lend(dispatcher: LentDispatcher): () => void;
  /** Adds a handler of a binding id; answers its removal. */
  on(id: string, handler: KeyHandler): () => void;
  dispose?(): void;
}

/** The timer as the notification service watches it for the focus and idle notices (given to the reminders' attach). */
export type { TimerNotices, TimerView } from "../notifications/service";
