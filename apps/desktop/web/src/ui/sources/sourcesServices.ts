// What the data settings page and the source dialogs need, built over the main window's container (or scripted by
// the page tests). The parts that belong to the sync service and the replica binding come in through the small
// ports below and are absent until those exist; the page then leaves their controls out.
import type { Accessor } from "solid-js";
import type { DeviceStorage } from "../../platform/storage";
import type { ProbeOutcome } from "../../sync/sources/probe";
import type { ServerEditPorts } from "../../sync/sources/serverDialog";
import type { SourceSwitcher } from "../../sync/sources/switcher";
import type { SyncState } from "../../sync/syncState";
import type { SignInDialogProps } from "../account/SignInDialog";

/** The open source's sync status, as the page shows it. */
export interface SourceSyncView {
  readonly state: SyncState;
  readonly pending: number;
  readonly lastSyncedAt: number | null;
}

/** What binding this device, removing a server and resync are, from the replica binding. */
export interface SourceBindingPorts {
  /** Opens the bind dialog of this device for the server. */
  bind(serverId: string): void;
  /** Opens the unbind dialog of this device. */
  unbind(): void;
  /** Opens the remove dialog of the server. */
  remove(serverId: string): void;
  /** Opens the resync dialog of the open source. */
  resync(): void;
}

export interface SourcesServices {
  readonly storage: DeviceStorage;
  /** The open source's id. */
  readonly current: string;
  /** The server this device's store syncs with, when this device is open and bound. */
  readonly boundTarget: string | null;
  readonly now: () => number;
  probe(url: string, signal: AbortSignal): Promise<ProbeOutcome>;
  readonly switcher: SourceSwitcher;
  /** The open source's sync status; null where no sync service runs. */
  readonly status: Accessor<SourceSyncView | null>;
  /** Sync now; null where no sync service runs. */
  readonly syncNow: (() => Promise<{ ok: boolean }>) | null;
  /** The e-mail signed in to the online service, when known. */
  readonly onlineEmail: Accessor<string | null>;
  /** Saving an edited address that moved to another origin. */
  readonly edit: ServerEditPorts;
  /** Changes of a source not yet synced; null when they cannot be counted. */
  pendingOf(id: string): Promise<number | null>;
  /** "app:reload" to every window, then relaunch. */
  restart(): void;
  readonly binding: SourceBindingPorts | null;
  /** Formats the last-synced time. */
  formatTime(epochMs: number): string;
  /** A sign-in the switcher waits for, while one is asked. */
  readonly signInRequest: Accessor<SignInRequest | null>;
  /** Asks for the sign-in dialog of a source (`ended`: its session ended, with the account's e-mail); resolves when
   *  it closes. */
  requestSignIn(id: string, ended?: SessionEnded, signUp?: boolean): Promise<void>;
  /** The sign-in dialog for the request; null where no sign-in can run (its request then ends at once). */
  signInDialog(request: SignInRequest): SignInDialogProps | null;
}

/** The page shows the sign-in dialog for `id` and calls `done` when it closes. */
export interface SignInRequest {
  readonly id: string;
  readonly ended?: SessionEnded;
  /** The dialog opens on its "Create account" step. */
  readonly signUp?: boolean;
  done(): void;
}

/** The session of the source ended: the dialog says so and fills in the account's e-mail. */
export interface SessionEnded {
  readonly email: string | null;
}
