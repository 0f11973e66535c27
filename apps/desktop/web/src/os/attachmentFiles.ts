// Attachment files on this device: copies of picked or dropped files in the data folder's "attachments" folder,
// recorded with their row in one command, opened with the system's handler, noticed when gone, and deleted only
// once their removal can no longer be undone. Every path the host or the store hands back is checked before use:
// open and reveal act only on a copy this device recorded inside the attachments folder.
import { createStore, produce } from "solid-js/store";
import { kNumber } from "../config/k";
import type { CommandResult } from "../domain/commandResult";
import type { DataState } from "../domain/commandState";
import { CommandRefusedError } from "../domain/errors";
import { isLive, type Attachment, type Id, type Instant } from "../domain/model";
import type { FilesMember, OpenerMember } from "../platform/files";
import { isPlatformError } from "../platform/errors";
import type { Logger } from "../platform/bridge";

const MIB = 1_048_576;

export interface TaskFilesState {
  uploads: { id: string; name: string; ratio: number }[];
  tooLarge: string[];
  missing: string[];
  dropTarget: boolean;
}

/** The last segment of a path. */
const lastSegment = (path: string) => path.split(/[\\/]/).pop() ?? "";

/**
 * Whether a local path is a copy in the attachments folder named for its attachment: "<root>/attachments/<id>-<name>",
 * with no way out of the folder.
 */
export function isAttachmentCopy(path: unknown, attachmentId: string): path is string {
  if (typeof path !== "string" || path.length > 4096 || /[\u0000-\u001f\\]/.test(path)) return false;
  const segments = path.split("/");
  if (segments.some((s) => s === "." || s === "..")) return false;
  return segments.length >= 3 && segments.at(-2) === "attachments" && segments.at(-1)!.startsWith(`${attachmentId}-`);
}

// ---- the commands ----

const empty = (): CommandResult => ({ writes: [], events: [] });

function editableTask(state: DataState, taskId: Id): boolean {
  return state.tasks.some((task) => task.id === taskId && isLive(task));
}

/** The three commands of the desktop's attachment files, for the window's command runner. */
export function attachmentFileCommands(canEdit: (taskId: Id) => boolean) {
  const state = (snapshot: Omit<DataState, "zone">): DataState => snapshot;
  return {
    "desktop.attachment.add": {
      state,
      run(s: DataState, i: { taskId: Id; id: Id; name: string; file: { localPath: string; sizeBytes: number } }, now: Instant): CommandResult {
        if (!editableTask(s, i.taskId) || !canEdit(i.taskId)) throw new CommandRefusedError("task.notFound", "attachment_access_refused");
        const max = kNumber("attachmentMaxMb") * MIB;
        if (!Number.isSafeInteger(i.file.sizeBytes) || i.file.sizeBytes < 0 || i.file.sizeBytes > max) {
          throw new CommandRefusedError("task.notFound", "attachment_add_refused");
        }
        if (!isAttachmentCopy(i.file.localPath, i.id)) throw new CommandRefusedError("task.notFound", "attachment_add_refused");
        return {
          writes: [
            { kind: "attachment.insert", row: { id: i.id, taskId: i.taskId, name: i.name, sizeBytes: i.file.sizeBytes, mime: null, addedBy: null, localPath: i.file.localPath, createdAt: now } },
          ],
          events: [],
        };
      },
      error: () => ({ key: "errors.attachmentAdd" }),
    },
    "desktop.attachment.remove": {
      state,
      run(s: DataState, i: { attachment: Attachment }, now: Instant): CommandResult {
        const { attachment } = i;
        if (!editableTask(s, attachment.taskId) || !canEdit(attachment.taskId)) throw new CommandRefusedError("task.notFound", "attachment_access_refused");
        if (!isLive(attachment)) return empty();
        return {
          writes: [{ kind: "attachment.tombstone", id: attachment.id }],
          events: [],
          undo: { labelKey: "toast.attachmentRemoved", labelParams: { name: attachment.name }, inverse: [{ kind: "attachment.untombstone", id: attachment.id, stamp: now }], fieldExpectations: [] },
        };
      },
      error: () => ({ key: "admin.err.generic" }),
    },
    "desktop.attachment.file-remove": {
      state,
      run: (_s: DataState, i: { id: Id }): CommandResult => ({ writes: [{ kind: "attachmentFile.remove", attachmentId: i.id }], events: [] }),
      error: () => ({ key: "admin.err.generic" }),
    },
  };
}

// ---- the service ----

export interface AttachmentServiceOptions {
  files: FilesMember["attachments"];
  opener: Pick<OpenerMember, "revealInFolder">;
  /** Runs a command quietly; true when it succeeded. */
  run(name: string, input: unknown): Promise<boolean>;
  canEdit(taskId: Id): boolean;
  /** The live attachments of a task, as stored now. */
  liveAttachmentIds(taskId: Id): Promise<Id[]>;
  /** Every attachment with a local file, deleted ones too; all or nothing. */
  localFiles(): Promise<Map<Id, Attachment>>;
  newId(): Id;
  /** The ids of every attachment with a file in the other data sources' stores; rejects when one cannot be read. */
  otherSourcesIds?(): Promise<Id[]>;
  /** Marks a recorded copy as one the opener may reveal. */
  allowReveal(path: string): void;
  notices: { error(key: string, group: string): void };
  timers?: { setTimeout(fn: () => void, ms: number): unknown; clearTimeout(handle: unknown): void };
  now?: () => number;
  log: Logger;
}

export interface AttachmentService {
  state(taskId: Id): TaskFilesState;
  add(taskId: Id, paths: readonly string[]): Promise<void>;
  pick(taskId: Id): Promise<void>;
  cancel(uploadId: string): Promise<void>;
  check(taskId: Id, attachments: readonly Attachment[]): Promise<void>;
  open(attachment: Attachment): Promise<void>;
  reveal(attachment: Attachment): Promise<void>;
  /** Removes an attachment with undo; its file goes once the undo time has passed. */
  remove(attachment: Attachment): Promise<void>;
  sweep(): Promise<void>;
  /** Deletes the files of attachments removed at least the undo time ago. */
  reconcile(): Promise<void>;
  setDropTarget(taskId: Id | null): void;
  /**
   * The files section of the task this window shows, where dropped files go; answers the function that takes
   * it back. A drag elsewhere in the page marks nothing and adds nothing.
   */
  dropZone(taskId: Id, element: HTMLElement): () => void;
  dispose(): void;
}

const realTimers = {
  setTimeout: (fn: () => void, ms: number) => globalThis.setTimeout(fn, ms),
  clearTimeout: (h: unknown) => globalThis.clearTimeout(h as ReturnType<typeof setTimeout>),
};

export function createAttachmentService(options: AttachmentServiceOptions): AttachmentService {
  const { files, log } = options;
  const timers = options.timers ?? realTimers;
  const now = options.now ?? (() => Date.now());
  const undoMs = kNumber("toastUndoMs");
  const [states, setStates] = createStore<Record<Id, TaskFilesState>>({});
  const cancelled = new Set<string>();
  const importing = new Set<string>();
  const removals = new Map<Id, unknown>();
  let disposed = false;
  const blank = (): TaskFilesState => ({ uploads: [], tooLarge: [], missing: [], dropTarget: false });
  const edit = (taskId: Id, change: (s: TaskFilesState) => void) =>
    setStates(
      produce((all) => {
        all[taskId] ??= blank();
        change(all[taskId]!);
      }),
    );
  const generic = (group: string) => options.notices.error("admin.err.generic", group);

  // Every drag event clears the marks; "over" inside the shown task's files section marks it, "drop" there adds.
  let zone: { taskId: Id; element: HTMLElement } | null = null;
  const inside = (element: HTMLElement, x: number, y: number) => {
    const box = element.getBoundingClientRect();
    return x >= box.left && x <= box.right && y >= box.top && y <= box.bottom;
  };
  const stopDrags = files.onDrag(({ type, x, y, paths }) => {
    service.setDropTarget(null);
    if (type === "leave" || zone === null || !zone.element.isConnected || !inside(zone.element, x, y)) return;
    if (type === "over") service.setDropTarget(zone.taskId);
    else if (paths.length > 0) void service.add(zone.taskId, paths);
  });

  const stopProgress = files.onProgress(({ attachmentId, copied, total }) => {
    importing.add(attachmentId);
    const ratio = total > 0 ? Math.min(1, Math.max(0, copied / total)) : 0;
    setStates(
      produce((all) => {
        for (const s of Object.values(all)) for (const u of s.uploads) if (u.id === attachmentId) u.ratio = ratio;
      }),
    );
  });

  const deleteCopy = (path: string) => files.remove(path).catch(() => log("[attachments] a copy could not be deleted"));

  const addOne = async (taskId: Id, path: string) => {
    const id = options.newId();
    const name = lastSegment(path);
    edit(taskId, (s) => void s.uploads.push({ id, name, ratio: 0 }));
    importing.add(id);
    let copy: { localPath: string; sizeBytes: number } | null = null;
    try {
      copy = await files.import(path, id);
      if (!isAttachmentCopy(copy.localPath, id)) throw new Error("invalid attachment copy");
      if (cancelled.has(id) || disposed || !options.canEdit(taskId)) {
        await deleteCopy(copy.localPath);
        return;
      }
      if (!(await options.run("desktop.attachment.add", { taskId, id, name, file: copy }))) throw new Error("the attachment was refused");
      options.allowReveal(copy.localPath);
    } catch (error) {
      if (copy) await deleteCopy(copy.localPath);
      const code = isPlatformError(error) ? error.nativeCode : "";
      if (code === "too_large") edit(taskId, (s) => void s.tooLarge.push(name));
      else if (code !== "cancelled" && !cancelled.has(id)) {
        log("[attachments] a file could not be added");
        options.notices.error("errors.attachmentAdd", "desktop.files");
      }
    } finally {
      importing.delete(id);
      cancelled.delete(id);
      edit(taskId, (s) => void (s.uploads = s.uploads.filter((u) => u.id !== id)));
    }
  };

  const cleanUp = async (attachment: Attachment) => {
    if (!attachment.localPath) return;
    if (isAttachmentCopy(attachment.localPath, attachment.id)) await files.remove(attachment.localPath);
    if ((await files.stat(attachment.localPath).catch(() => 0)) !== null) {
      log("[attachments] a deleted attachment could not be cleaned up");
      return;
    }
    await options.run("desktop.attachment.file-remove", { id: attachment.id });
  };

  const service: AttachmentService = {
    state: (taskId) => states[taskId] ?? blank(),
    async add(taskId, paths) {
      if (!options.canEdit(taskId)) return;
      edit(taskId, (s) => void (s.tooLarge = []));
      for (const path of paths) {
        if (disposed || !options.canEdit(taskId)) return;
        await addOne(taskId, path);
      }
    },
    async pick(taskId) {
      try {
        const paths = await files.pick();
        await this.add(taskId, paths);
      } catch {
        options.notices.error("errors.attachmentAdd", "desktop.files");
      }
    },
    async cancel(uploadId) {
      cancelled.add(uploadId);
      await files.cancel(uploadId).catch(() => log("[attachments] the copy could not be cancelled"));
    },
    async check(taskId, attachments) {
      const missing: string[] = [];
      for (const attachment of attachments) {
        if (!attachment.localPath || !isAttachmentCopy(attachment.localPath, attachment.id)) {
          missing.push(attachment.id);
          continue;
        }
        try {
          if ((await files.stat(attachment.localPath)) === null) missing.push(attachment.id);
          else options.allowReveal(attachment.localPath);
        } catch {
          missing.push(attachment.id);
          generic("desktop.files");
        }
      }
      edit(taskId, (s) => void (s.missing = missing));
    },
    async open(attachment) {
      // A path outside the attachments folder (a row written by another program) is never opened.
      if (!isAttachmentCopy(attachment.localPath, attachment.id)) {
        generic("desktop.files");
        return;
      }
      try {
        if ((await files.open(attachment.localPath)) === "missing") edit(attachment.taskId, (s) => void s.missing.push(attachment.id));
      } catch {
        generic("desktop.files");
      }
    },
    async reveal(attachment) {
      try {
        if (!isAttachmentCopy(attachment.localPath, attachment.id)) throw new Error("outside the attachments folder");
        await options.opener.revealInFolder(attachment.localPath);
      } catch {
        generic("desktop.reveal");
      }
    },
    async remove(attachment) {
      // A row whose path is not one of this device's copies (another program wrote it) is left alone.
      if (attachment.localPath !== null && !isAttachmentCopy(attachment.localPath, attachment.id)) {
        generic("desktop.files");
        return;
      }
      if (!(await options.run("desktop.attachment.remove", { attachment }))) return;
      const previous = removals.get(attachment.id);
      if (previous !== undefined) timers.clearTimeout(previous);
      removals.set(
        attachment.id,
        timers.setTimeout(() => {
          removals.delete(attachment.id);
          if (disposed) return;
          void (async () => {
            try {
              if ((await options.liveAttachmentIds(attachment.taskId)).includes(attachment.id)) return;
              await cleanUp(attachment);
            } catch {
              generic("desktop.files");
            }
          })();
        }, undoMs),
      );
    },
    async sweep() {
      const all = await options.localFiles();
      // One folder serves every data source: without the other stores' ids nothing is swept.
      const others = options.otherSourcesIds ? await options.otherSourcesIds().catch(() => null) : null;
      // A removal still inside its undo time keeps its file; the reconcile after it takes the file.
      const kept = (a: Attachment) => a.deletedAt === null || now() - Date.parse(a.deletedAt) < undoMs;
      if (others !== null) {
        const keep = [...all.values()].filter(kept).map((a) => a.id);
        await files.sweep([...keep, ...others, ...importing]);
      }
      const elsewhere = new Set(others ?? []);
      for (const attachment of all.values()) {
        if (kept(attachment) || elsewhere.has(attachment.id) || !attachment.localPath) continue;
        if (!isAttachmentCopy(attachment.localPath, attachment.id)) continue;
        try {
          if ((await files.stat(attachment.localPath)) === null) await options.run("desktop.attachment.file-remove", { id: attachment.id });
          else log("[attachments] a deleted attachment could not be cleaned up");
        } catch {
          log("[attachments] a deleted attachment could not be cleaned up");
        }
      }
    },
    async reconcile() {
      const all = await options.localFiles();
      for (const attachment of all.values()) {
        if (attachment.deletedAt === null || removals.has(attachment.id) || importing.has(attachment.id)) continue;
        if (now() - Date.parse(attachment.deletedAt) < undoMs) continue;
        await cleanUp(attachment).catch(() => log("[attachments] a deleted attachment could not be cleaned up"));
      }
    },
    setDropTarget(taskId) {
      setStates(
        produce((all) => {
          for (const s of Object.values(all)) s.dropTarget = false;
          if (taskId !== null) (all[taskId] ??= blank()).dropTarget = true;
        }),
      );
    },
    dropZone(taskId, element) {
      const mine = { taskId, element };
      zone = mine;
      return () => {
        if (zone === mine) zone = null;
      };
    },
    dispose() {
      if (disposed) return;
      disposed = true;
      stopDrags();
      stopProgress();
      for (const id of importing) void files.cancel(id).catch(() => undefined);
      for (const handle of removals.values()) timers.clearTimeout(handle);
      removals.clear();
    },
  };
  return service;
}
