// The `files` and `opener` members: attachment files through the store plug-in, backups and saved files through the
// framework's dialogs and file access, and links and folders through the system opener.
import * as v from "valibot";
import { kNumber } from "../config/k";
import type { PageBridge } from "./bridge";
import { callNative, safeSize } from "./commands";
import { bindingError, invalidResultError, mapNativeError, PlatformError } from "./errors";
import { listenNative } from "./events";
import { safeFileName } from "./safeName";

const MIB = 1_048_576;
const lastSegment = (path: string) => path.split(/[\\/]/).pop() ?? "";

/** A file drag over the window: "over" and "drop" at a point of the page (logical pixels), "leave". */
export interface FileDrag {
  type: "over" | "leave" | "drop";
  x: number;
  y: number;
  paths: string[];
}

export interface FilesMember {
  readonly attachments: {
    pick(): Promise<string[]>;
    import(sourcePath: string, attachmentId: string): Promise<{ localPath: string; sizeBytes: number }>;
    stat(localPath: string): Promise<number | null>;
    open(localPath: string): Promise<"missing" | "opened">;
    remove(localPath: string): Promise<void>;
    sweep(liveIds: readonly string[]): Promise<void>;
    cancel(attachmentId: string): Promise<void>;
    writeBytes(attachmentId: string, name: string, bytes: Uint8Array): Promise<string>;
    onProgress(callback: (progress: { attachmentId: string; copied: number; total: number }) => void): () => void;
    /** Files dragged over this window: the pointer's place in the page, and for a drop the paths. */
    onDrag(callback: (drag: FileDrag) => void): () => void;
  };
  saveBackup(name: string, bytes: Uint8Array): Promise<{ status: "cancelled" } | { status: "saved"; path: string }>;
  saveFile(name: string, mimeType: string, bytes: Uint8Array): Promise<{ status: "cancelled" } | { status: "saved"; path: string }>;
  openBackup(): Promise<{ name: string; bytes: Uint8Array } | null>;
  canReveal(path: string): boolean;
  /** Lets the opener reveal a copy in the attachments folder that this device recorded. */
  allowReveal(path: string): void;
}

export interface OpenerMember {
  openExternal(url: string): Promise<void>;
  openSettings(page: "notifications"): Promise<void>;
  revealInFolder(path: string): Promise<void>;
}

export function createFilesMember(bridge: PageBridge, revealable: Set<string>): FilesMember {
  const maxAttachmentBytes = kNumber("attachmentMaxMb") * MIB;
  const maxBackupBytes = kNumber("serverRestoreBodyMaxMb") * MIB;
  const plugin = async (cmd: string, args: Record<string, unknown>) => {
    try {
      return await bridge.invoke(cmd, args);
    } catch (rejected) {
      throw mapNativeError("host", rejected);
    }
  };
  const dialogPath = (answer: unknown): string | null => {
    if (answer === null) return null;
    if (typeof answer === "string" && answer !== "") return answer;
    throw invalidResultError("invalid dialog path");
  };
  const save = async (name: string, bytes: Uint8Array, filters: unknown[]) => {
    const path = dialogPath(await plugin("plugin:dialog|save", { defaultPath: name, filters }));
    if (path === null) return { status: "cancelled" } as const;
    const answer = await plugin("plugin:fs|write_file", { path, contents: [...bytes] });
    if (answer !== null) throw invalidResultError("file operation was not confirmed");
    revealable.add(path);
    return { status: "saved", path } as const;
  };

  return {
    attachments: {
      async pick() {
        const answer = await plugin("plugin:dialog|open", { multiple: true, directory: false });
        if (answer === null) return [];
        const list = Array.isArray(answer) ? answer : [answer];
        if (!list.every((p) => typeof p === "string" && p !== "")) throw invalidResultError("invalid attachment selection");
        return list as string[];
      },
      async import(sourcePath, attachmentId) {
        const originalName = lastSegment(sourcePath);
        const copy = await callNative(bridge, "plugin:nimbra-db|attachment_import", {
          sourcePath,
          attachmentId,
          originalName,
          maxBytes: maxAttachmentBytes,
        });
        const expected = `${attachmentId}-${safeFileName(originalName)}`;
        if (lastSegment(copy.localPath) !== expected || !v.is(safeSize, copy.sizeBytes) || copy.sizeBytes > maxAttachmentBytes) {
          throw invalidResultError("invalid attachment copy", copy);
        }
        return { localPath: copy.localPath, sizeBytes: copy.sizeBytes };
      },
      async stat(localPath) {
        const size = await callNative(bridge, "plugin:nimbra-db|attachment_stat", { localPath });
        if (size !== null && !v.is(safeSize, size)) throw invalidResultError("invalid attachment size", size);
        return size;
      },
      async open(localPath) {
        if ((await this.stat(localPath)) === null) return "missing";
        await plugin("plugin:opener|open_path", { path: localPath });
        return "opened";
      },
      async remove(localPath) {
        await callNative(bridge, "plugin:nimbra-db|attachment_remove", { localPath });
      },
      async sweep(liveIds) {
        await callNative(bridge, "plugin:nimbra-db|attachment_sweep", { liveIds: [...liveIds] });
      },
      async cancel(attachmentId) {
        await callNative(bridge, "plugin:nimbra-db|attachment_cancel", { attachmentId });
      },
      async writeBytes(attachmentId, name, bytes) {
        if (bytes.length > maxAttachmentBytes) throw bindingError("store", "too_large");
        const written = await callNative(bridge, "plugin:nimbra-db|attachment_write_bytes", { attachmentId, name, bytes: [...bytes] });
        if (written.path === "" || written.sizeBytes !== bytes.length) throw invalidResultError("invalid attachment write", written);
        return written.path;
      },
      onProgress: (callback) =>
        listenNative(bridge, "attach:progress", (p) => callback({ attachmentId: p.attachmentId, copied: p.copied, total: p.total }), "[files] attach:progress listener failed"),
      onDrag: (callback) =>
        listenNative(bridge, "window:file-drag", (d) => callback({ type: d.type, x: d.position.x, y: d.position.y, paths: d.paths }), "[files] window:file-drag listener failed"),
    },
    saveBackup: (name, bytes) => save(name, bytes, [{ name: "JSON", extensions: ["json"] }]),
    saveFile: (name, _mimeType, bytes) => save(name, bytes, []),
    async openBackup() {
      const path = dialogPath(await plugin("plugin:dialog|open", { multiple: false, directory: false, filters: [{ name: "JSON", extensions: ["json"] }] }));
      if (path === null) return null;
      const stat = (await plugin("plugin:fs|stat", { path })) as { size?: unknown } | null;
      const size = stat?.size;
      if (typeof size !== "number" || !Number.isFinite(size) || size < 0) throw invalidResultError("invalid backup stat");
      if (size > maxBackupBytes) throw bindingError("store", "too_large");
      const text = await plugin("plugin:fs|read_text_file", { path });
      if (typeof text !== "string") throw invalidResultError("invalid backup read");
      const bytes = new TextEncoder().encode(text);
      if (text.length > maxBackupBytes || bytes.length > maxBackupBytes) throw bindingError("store", "too_large");
      return { name: lastSegment(path), bytes };
    },
    canReveal: (path) => revealable.has(path),
    allowReveal(path) {
      const segments = path.split("/");
      if (segments.at(-2) === "attachments" && !segments.includes("..") && !segments.includes(".")) revealable.add(path);
    },
  };
}

export function createOpenerMember(bridge: PageBridge, revealable: ReadonlySet<string>): OpenerMember {
  const opener = async (cmd: string, args: Record<string, unknown>) => {
    try {
      return await bridge.invoke(`plugin:opener|${cmd}`, args);
    } catch (rejected) {
      throw mapNativeError("host", rejected);
    }
  };
  return {
    async openExternal(url) {
      let scheme = "";
      try {
        scheme = new URL(url).protocol;
      } catch {
        scheme = "";
      }
      if (scheme !== "https:" && scheme !== "http:" && scheme !== "mailto:") {
        throw new PlatformError({ code: "unsupported_scheme", nativeCode: "unsupported_scheme", message: "only https, http and mailto links open" });
      }
      const page = window.open(url, "_blank", "noopener");
      // With "noopener" a browser answers null even when it opened the page; the host decides what opens.
      void page;
    },
    async openSettings(page) {
      await opener("open_url", { url: `ms-settings:${page}` });
    },
    async revealInFolder(path) {
      if (!revealable.has(path)) throw new PlatformError({ code: "permission_blocked", nativeCode: "outside_scope", message: "outside_scope" });
      const answer = await opener("reveal_item_in_dir", { path });
      if (answer !== null) throw new PlatformError({ code: "internal", nativeCode: "reveal_failed", message: "reveal_failed" });
    },
  };
}
