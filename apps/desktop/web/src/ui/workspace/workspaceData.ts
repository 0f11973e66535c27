// What the list views and the editor read and do: the window's read model and its command runner, with the
// stored view preferences. The main window hands in the real ones (shell/mainData.ts); page tests hand in a
// runner over memory.
import type { SharingShell } from "../../sharing/shell";
import type { AttachmentService } from "../../os/attachmentFiles";
import type { Assistant } from "../../ai/assistant";
import type { SecurityActions, TimerActions } from "../security/securityActions";
import type { Accessor } from "solid-js";
import type { TemplateStore } from "../templates/templateStore";
import type { Attachment, Comment, Dependency, SmartList, TimeEntry } from "../../domain/model";
import type { ReadModel } from "../../domain/readModel";
import type { ActivityRow } from "../../store/repositories/records";
import type { RunResult, UndoOutcome } from "../../runner/commandRunner";

export interface ViewPrefStore {
  lookup(view: string): Record<string, unknown>;
  /** Stores a view's record; answers false when it could not be stored. */
  write(view: string, record: Record<string, unknown>): boolean | void;
  /** Removes a view's record here and in every window; answers the undo that writes the previous document back. */
  forget?(view: string): () => void;
}

/** What the editor reads of one task beyond the read model: its comments, activity, files, time and links. */
export interface TaskExtras {
  comments: Comment[];
  events: ActivityRow[];
  attachments: Attachment[];
  timeEntries: TimeEntry[];
  /** The links this task is part of, and every link (what a new one is checked against). */
  dependencies: Dependency[];
  allDependencies: Dependency[];
}

export interface WorkspaceData {
  readonly model: Accessor<ReadModel>;
  readonly loaded: Accessor<boolean>;
  /** The desktop's attachment files, where the window has them. */
  readonly attachments?: AttachmentService;
  /** Adds a function that saves typed edits before a window closes or the program quits; answers its removal. */
  registerFlush?(flusher: () => Promise<void>): () => void;
  /** Runs a registered command ("createTaskFromQuickAdd", "view.toggleDone", "task.edit", "list.create", ...). */
  run(name: string, input: unknown): Promise<RunResult>;
  undo(): Promise<UndoOutcome>;
  now(): number;
  readonly viewPrefs: ViewPrefStore;
  /** The user's choice of the done group's state per list, or null when none is stored. */
  doneExpanded(listKey: string): boolean | null;
  setDoneExpanded(listKey: string, expanded: boolean): void;
  /** Reads a task's comments, activity, attachments, time entries and dependencies; absent where nothing stores them. */
  readTask?(taskId: string): Promise<TaskExtras>;
  /** Opens a task in a window of its own; absent where windows are not offered. */
  openTaskWindow?(taskId: string): void;
  /** Opens a task ("task") or a list ("list") as a sticky note; absent where windows are not offered. */
  openSticky?(kind: "task" | "list" | "smart", id: string): void;
  /** Puts text on the desktop's clipboard; answers whether it got there. Absent where no clipboard is offered. */
  copyText?(text: string): Promise<boolean>;
  /** The live comments of each task that has any, read in the background; absent where nothing stores them. */
  readCommentCounts?(): Promise<ReadonlyMap<string, number>>;
  /** The link of a task in the program's scheme; absent while links are not offered. */
  taskLink?(taskId: string): string;
  /** The device PIN and list locks; absent where they are not offered. */
  security?: SecurityActions;
  /** Sharing lists and projects; absent where the window offers none. */
  sharing?: SharingShell;
  /** The AI assistant of the window; absent where it is not offered. */
  readonly ai?: Assistant;
  /** The device timer; absent where it is not offered. */
  timer?: TimerActions;
  /** The live smart lists in their order, read again whenever the data changes; absent where none are stored. */
  readonly smartLists?: Accessor<readonly SmartList[]>;
  /** The views' reads beyond the read model; absent where nothing stores them. Views read them again when the model changes. */
  readActivity?(filter: { kinds?: readonly string[] }, page: { limit: number; before?: { at: string; seq: number } }): Promise<ActivityRow[]>;
  readDependencies?(): Promise<Dependency[]>;
  readTimeEntries?(since: string): Promise<TimeEntry[]>;
  /** The newest completion events ("done", "recurrenceRolled"), at most `limit`. */
  readCompletions?(limit: number): Promise<ActivityRow[]>;
  /** Offers a file through the save dialog and writes it; absent where files cannot be saved. */
  saveFile?(name: string, bytes: Uint8Array): Promise<{ status: "cancelled" } | { status: "saved"; path: string }>;
  revealInFolder?(path: string): Promise<void>;
  /** The window's templates; absent where nothing stores them. */
  readonly templates?: TemplateStore;
}
