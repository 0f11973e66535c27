// Fixtures of the share dialog and the sharing page for the browser tests: the sharing service over a scripted
// remote (answers by "METHOD path", each used once, else 200 with an empty list) that records every request,
// and toasts recorded with their undo.
import { createLayerStack } from "../../src/ui/layers/layerStack";
import { LayerContext } from "../../src/ui/layers/layerContext";
import { ShareDialog } from "../../src/ui/sharing/ShareDialog";
import { SharingPage } from "../../src/ui/sharing/SharingPage";
import { ShareApi, type ShareMember, type ShareInvite, type ShareRole } from "../../src/sharing/api";
import type { CachedShare } from "../../src/sharing/collaboration";
import { HeldRevokes } from "../../src/sharing/revokes";
import { SharingService } from "../../src/sharing/service";
import type { PendingCommit } from "../../src/domain/localRecords";

interface Scripted {
  status: number;
  body?: unknown;
}

export interface ShareFixture {
  role?: ShareRole | null;
  members?: ShareMember[];
  invites?: ShareInvite[];
  answers?: Record<string, Scripted | Scripted[]>;
  local?: boolean;
  code?: string;
}

export function sharingFixtures(mount: (view: () => unknown) => void) {
  const requests: { method: string; path: string; body: unknown; keepalive: boolean }[] = [];
  const toasts: { key: string; params?: unknown }[] = [];
  let undo: (() => void) | null = null;
  let revokes: HeldRevokes | null = null;

  const service = (fixture: ShareFixture) => {
    const answers = new Map(Object.entries(fixture.answers ?? {}).map(([k, v]) => [k, Array.isArray(v) ? [...v] : [v]]));
    const transport = {
      hasToken: async () => true,
      getJson: async () => [] as never,
      exchange: async (path: string, init: RequestInit = {}) => {
        const method = init.method ?? "GET";
        requests.push({ method, path, body: init.body ? JSON.parse(String(init.body)) : null, keepalive: init.keepalive === true });
        const key = `${method} ${path}`;
        if (key.endsWith("/members") && method === "GET" && !answers.has(key)) return { status: 200, text: JSON.stringify(fixture.members ?? []) };
        if (key.endsWith("/invites") && method === "GET" && !answers.has(key)) return { status: 200, text: JSON.stringify(fixture.invites ?? []) };
        const scripted = answers.get(key)?.shift();
        if (scripted?.status === 0) throw new Error("offline");
        return { status: scripted?.status ?? 200, text: JSON.stringify(scripted?.body ?? (method === "GET" ? [] : { ok: true })) };
      },
    };
    const share: CachedShare | null = fixture.role ? { id: "shr_1", entity: "list", entityId: "list_1", title: "Groceries", role: fixture.role, status: "active" } : null;
    const api = new ShareApi(transport);
    const rows = new Map<string, PendingCommit>();
    revokes = new HeldRevokes({
      commits: {
        list: async () => [...rows.values()],
        add: async (row) => void rows.set(row.id, { ...row, attempts: 0 }),
        remove: async (id) => void rows.delete(id),
        markAttempt: async () => undefined,
      },
      revoke: (shareId, code, keepalive) => api.revoke(shareId, code, keepalive),
      clock: { now: () => Date.now(), setTimeout: (fn, ms) => setTimeout(fn, ms), clearTimeout: (h) => clearTimeout(h as number) },
    });
    return new SharingService({
      api,
      collab: {
        shareOf: async () => share,
        cached: async () => share,
        activeShares: async () => (share ? [share] : []),
        publish: async () => undefined,
        closeChannel: async () => undefined,
        dropRows: async () => undefined,
        pushPending: async () => undefined,
      },
      executor: { select: async () => [{ name: "Groceries" }] } as never,
      userId: async () => "u1",
      clock: () => new Date().toISOString(),
    });
  };
  const feedback = {
    toast: (input: { key: string; params?: unknown }) => (toasts.push({ key: input.key, params: input.params }), "t"),
    undoToast: (input: { key: string; params?: unknown; undo: () => void }) => ((undo = input.undo), toasts.push({ key: input.key, params: input.params }), "t"),
  };
  const inLayers = (view: () => unknown) => {
    const layers = createLayerStack();
    mount(() => <LayerContext.Provider value={layers}>{view() as never}</LayerContext.Provider>);
  };
  const reset = () => {
    requests.length = 0;
    toasts.length = 0;
    undo = null;
  };
  return {
    shareRequests: requests,
    shareToasts: toasts,
    shareUndo: () => undo?.(),
    shareQuit: () => revokes?.flush(),
    shareDialog(fixture: ShareFixture) {
      reset();
      const sharing = fixture.local ? null : service(fixture);
      inLayers(() => (
        <ShareDialog
          entity="list"
          entityId="list_1"
          name="Groceries"
          sharing={sharing}
          revokes={revokes}
          feedback={feedback as never}
          copyText={async () => true}
          onSignIn={() => toasts.push({ key: "signIn" })}
          onClose={() => toasts.push({ key: "closed" })}
        />
      ));
    },
    sharingPage(fixture: ShareFixture) {
      reset();
      const sharing = fixture.local ? null : service(fixture);
      inLayers(() => (
        <SharingPage
          sharing={sharing}
          {...(fixture.code ? { code: fixture.code } : {})}
          feedback={feedback as never}
          onSignIn={() => toasts.push({ key: "signIn" })}
          onCreateAccount={() => toasts.push({ key: "createAccount" })}
        />
      ));
    },
  };
}
