import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Attachment } from "../domain/model";
import { PlatformError } from "../platform/errors";
import type { FileDrag } from "../platform/files";
import { createAttachmentService, isAttachmentCopy, type AttachmentServiceOptions } from "./attachmentFiles";

beforeEach(() => void vi.useFakeTimers());
afterEach(() => void vi.useRealTimers());

const ROOT = "/home/u/.local/share/nimbra/attachments";
const storeError = (code: string) => new PlatformError({ code: "internal", nativeCode: code, message: code });

/** A folder of copies and a table of rows, with scripted failures per source path. */
function setup(opts: { failing?: Record<string, string>; hang?: string[] } = {}) {
  const copies = new Set<string>();
  const rows = new Map<string, { taskId: string; live: boolean }>();
  const commands: string[] = [];
  const notices: string[] = [];
  const opened: string[] = [];
  const hanging = new Map<string, () => void>();
  let n = 0;
  const drags: ((drag: FileDrag) => void)[] = [];
  const options: AttachmentServiceOptions = {
    files: {
      pick: async () => [],
      async import(source, id) {
        const code = opts.failing?.[source];
        if (code) throw storeError(code);
        if (opts.hang?.includes(source)) await new Promise<void>((resolve) => hanging.set(id, resolve));
        const path = `${ROOT}/${id}-${source.split("/").pop()}`;
        copies.add(path);
        return { localPath: path, sizeBytes: 10 };
      },
      stat: async (path) => (copies.has(path) ? 10 : null),
      async open(path) {
        if (!copies.has(path)) return "missing";
        opened.push(path);
        return "opened";
      },
      remove: async (path) => void copies.delete(path),
      sweep: async () => undefined,
      cancel: async (id) => hanging.get(id)?.(),
      writeBytes: async () => "",
      onProgress: () => () => undefined,
      onDrag: (listener) => {
        drags.push(listener);
        return () => undefined;
      },
    },
    opener: { revealInFolder: async () => undefined },
    async run(name, input) {
      commands.push(name);
      const i = input as { id?: string; taskId?: string; attachment?: Attachment };
      if (name === "desktop.attachment.add") rows.set(i.id!, { taskId: i.taskId!, live: true });
      if (name === "desktop.attachment.remove") rows.get(i.attachment!.id)!.live = false;
      if (name === "desktop.attachment.file-remove") rows.delete(i.id!);
      return true;
    },
    canEdit: (taskId) => taskId !== "viewer-task",
    liveAttachmentIds: async (taskId) => [...rows].filter(([, r]) => r.taskId === taskId && r.live).map(([id]) => id),
    localFiles: async () => new Map(),
    newId: () => `att_00000000-0000-4000-8000-00000000000${(n += 1)}`,
    allowReveal: () => undefined,
    notices: { error: (key, group) => void notices.push(`${key}:${group}`) },
    log: () => undefined,
  };
  const service = createAttachmentService(options);
  const attachment = (id: string, localPath: string | null): Attachment =>
    ({ id, taskId: "t1", name: "a.txt", sizeBytes: 10, mime: null, addedBy: null, localPath, createdAt: "", updatedAt: "", deletedAt: null }) as unknown as Attachment;
  const drag = (d: Partial<FileDrag> & Pick<FileDrag, "type">) => drags.forEach((listener) => listener({ x: 0, y: 0, paths: [], ...d }));
  return { service, copies, rows, commands, notices, opened, hanging, attachment, drag };
}

describe("adding files", () => {
  it("adds the first and third of three files when the second cannot be read, with one generic error", async () => {
    const { service, rows, copies, notices } = setup({ failing: { "/src/b.txt": "not_found" } });
    await service.add("t1", ["/src/a.txt", "/src/b.txt", "/src/c.txt"]);
    expect(rows.size).toBe(2);
    expect([...copies].map((p) => p.split("-").pop())).toEqual(["a.txt", "c.txt"]);
    expect(notices).toEqual(["errors.attachmentAdd:desktop.files"]);
    expect(service.state("t1").uploads).toEqual([]);
  });

  it("lists a file over the limit as too large, with no row, no copy and no error", async () => {
    const { service, rows, copies, notices } = setup({ failing: { "/src/big.bin": "too_large" } });
    await service.add("t1", ["/src/big.bin"]);
    expect(service.state("t1").tooLarge).toEqual(["big.bin"]);
    expect([rows.size, copies.size, notices]).toEqual([0, 0, []]);
  });

  it("a cancelled copy leaves no row, no copy and no notice", async () => {
    const { service, rows, copies, notices, commands } = setup({ hang: ["/src/a.txt"] });
    const adding = service.add("t1", ["/src/a.txt"]);
    await vi.advanceTimersByTimeAsync(0);
    const [upload] = service.state("t1").uploads;
    await service.cancel(upload!.id);
    await adding;
    expect([rows.size, copies.size, notices, commands]).toEqual([0, 0, [], []]);
  });

  it("adds nothing to a task the user may only view", async () => {
    const { service, commands } = setup();
    await service.add("viewer-task", ["/src/a.txt"]);
    expect(commands).toEqual([]);
  });
});

describe("dropping files", () => {
  /** The files section of the shown task, at x 100-300 and y 200-260 of the page. */
  const section = { isConnected: true, getBoundingClientRect: () => ({ left: 100, right: 300, top: 200, bottom: 260 }) } as unknown as HTMLElement;

  it("marks the section while a drag is over it, clears the mark on every other event and adds what is dropped there", async () => {
    const { service, rows, drag } = setup();
    const stop = service.dropZone("t1", section);
    drag({ type: "over", x: 150, y: 230 });
    expect(service.state("t1").dropTarget).toBe(true);
    drag({ type: "over", x: 50, y: 230 });
    expect(service.state("t1").dropTarget).toBe(false);
    drag({ type: "over", x: 150, y: 230 });
    drag({ type: "leave" });
    expect(service.state("t1").dropTarget).toBe(false);
    drag({ type: "drop", x: 310, y: 230, paths: ["/src/outside.txt"] });
    drag({ type: "drop", x: 120, y: 250, paths: ["/src/a.txt"] });
    await vi.waitFor(() => expect(rows.size).toBe(1));
    expect(service.state("t1").dropTarget).toBe(false);
    stop();
    drag({ type: "drop", x: 120, y: 250, paths: ["/src/b.txt"] });
    await Promise.resolve();
    expect(rows.size).toBe(1);
  });
});

describe("removing a file", () => {
  it("keeps the file when the removal is undone within 8 s, and deletes file and row after 8 s otherwise", async () => {
    const { service, rows, copies, attachment } = setup();
    await service.add("t1", ["/src/a.txt", "/src/b.txt"]);
    const [kept, gone] = [...rows.keys()].map((id) => attachment(id, [...copies].find((p) => p.includes(id))!));
    await service.remove(kept!);
    await service.remove(gone!);
    rows.get(kept!.id)!.live = true; // undone
    await vi.advanceTimersByTimeAsync(7_999);
    expect(copies.size).toBe(2);
    await vi.advanceTimersByTimeAsync(1);
    expect([...rows.keys()]).toEqual([kept!.id]);
    expect(copies.has(kept!.localPath!)).toBe(true);
    expect(copies.has(gone!.localPath!)).toBe(false);
  });

  it("refuses to open, reveal or remove a row whose path is not one of this device's copies", async () => {
    const { service, commands, notices, opened, attachment } = setup();
    for (const path of ["/home/u/.local/share/nimbra/nimbra.db", `${ROOT}/../nimbra.db`, `${ROOT}/att_other-a.txt`]) {
      const row = attachment("att_1", path);
      await service.open(row);
      await service.reveal(row);
      await service.remove(row);
    }
    expect(commands).toEqual([]);
    expect(opened).toEqual([]);
    expect(new Set(notices)).toEqual(new Set(["admin.err.generic:desktop.files", "admin.err.generic:desktop.reveal"]));
  });

  it("marks a file deleted outside the program as missing when opened", async () => {
    const { service, attachment } = setup();
    await service.open(attachment("att_9", `${ROOT}/att_9-a.txt`));
    expect(service.state("t1").missing).toEqual(["att_9"]);
  });
});

describe("isAttachmentCopy", () => {
  it.each([
    [`${ROOT}/att_1-a.txt`, true],
    [`${ROOT}/att_1-_con.txt`, true],
    [`${ROOT}/att_2-a.txt`, false],
    [`${ROOT}/sub/att_1-a.txt`, false],
    [`${ROOT}/../att_1-a.txt`, false],
    [`${ROOT}/att_1-a\u0000.txt`, false],
    ["C:\\x\\attachments\\att_1-a.txt", false],
    [42, false],
  ])("%j → %s", (path, ok) => {
    expect(isAttachmentCopy(path, "att_1")).toBe(ok);
  });
});
