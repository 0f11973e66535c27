// The smaller native members: tray, system menu, global hot key, idle time, jump list, sign-in, replicas and the
// failed-writes journal.
import * as v from "valibot";
import type { Logger, PageBridge } from "./bridge";
import { callNative, JournalEntrySchema, type TrayModel } from "./commands";
import { invalidArgumentError, invalidResultError } from "./errors";
import { listenNative } from "./events";
import { chordToShortcut } from "./hotkey";

// ---- tray ----

const TrayModelSchema = v.object({
  tooltip: v.string(),
  rtl: v.boolean(),
  dir: v.picklist(["ltr", "rtl"]),
  items: v.pipe(
    v.array(
      v.variant("kind", [
        v.object({ kind: v.literal("separator") }),
        v.object({ kind: v.literal("item"), id: v.string(), label: v.string(), hint: v.optional(v.string()), enabled: v.boolean() }),
        v.object({ kind: v.literal("check"), id: v.string(), label: v.string(), checked: v.boolean(), enabled: v.boolean() }),
      ]),
    ),
    v.minLength(1),
  ),
});

export function createTrayMember(bridge: PageBridge) {
  return {
    async setModel(model: TrayModel) {
      const checked = v.safeParse(TrayModelSchema, model);
      if (!checked.success) throw invalidArgumentError("the tray model is malformed");
      await callNative(bridge, "tray_set_model", { model: checked.output as TrayModel });
    },
    onAction: (callback: (id: string) => void) =>
      listenNative(bridge, "tray:action", ({ id }) => callback(id), "[platform] tray could not listen to tray:action"),
  };
}

// ---- system menu (main only) ----

export function createSystemMenuMember(bridge: PageBridge) {
  const showFailed = new Set<(error: unknown) => void>();
  return {
    async set(model: Record<string, unknown>) {
      await callNative(bridge, "plugin:nimbra-winos|system_menu_set", { model });
    },
    async show(x: number, y: number) {
      try {
        await callNative(bridge, "plugin:nimbra-winos|system_menu_show", { x, y });
      } catch (error) {
        for (const listener of [...showFailed]) listener(error);
        throw error;
      }
    },
    onAction: (callback: (action: "about" | "help" | "quit") => void) =>
      listenNative(bridge, "winos:system-menu", ({ action }) => callback(action), "[platform] winos could not listen to winos:system-menu"),
    onShowFailed(callback: (error: unknown) => void) {
      showFailed.add(callback);
      return () => showFailed.delete(callback);
    },
  };
}

// ---- global hot key ----

export type HotkeyOutcome = { status: "ok" } | { status: "conflict"; reason: string };

export function createHotkeyMember(bridge: PageBridge, log: Logger) {
  let current: string | null = null;
  let queue: Promise<unknown> = Promise.resolve();
  const pressed = new Set<() => void>();
  const shortcut = (cmd: string, value: string) => bridge.invoke(`plugin:global-shortcut|${cmd}`, { shortcut: value });
  const registered = async (value: string) => (await shortcut("is_registered", value)) === true;
  listenNative(
    bridge,
    "global-shortcut://pressed",
    (event) => {
      if ((event.state ?? "Pressed") !== "Pressed" || event.shortcut !== current) return;
      for (const listener of [...pressed]) listener();
    },
    "[platform] hotkey could not listen to global-shortcut://pressed",
  );

  const serially = <T>(job: () => Promise<T>): Promise<T> => {
    const run = queue.then(job, job);
    queue = run.catch(() => undefined);
    return run;
  };

  return {
    /**
     * Registers the stored chord as the global hot key, replacing the previous one.
     *
     *     await hotkey.register("Mod+Shift+K")   // {status: "ok"} once "Control+Shift+K" is grabbed
     */
    register(binding: string): Promise<HotkeyOutcome> {
      return serially(async () => {
        const next = chordToShortcut(binding);
        if (next === null) return { status: "conflict", reason: "invalid chord" } as const;
        try {
          if (current !== null && (await registered(current))) await shortcut("unregister", current);
          if (await registered(next)) await shortcut("unregister", next);
          await shortcut("register", next);
          current = next;
          return { status: "ok" } as const;
        } catch (error) {
          const message = error instanceof Error ? error.message : typeof error === "string" ? error : (error as { message?: unknown })?.message;
          return { status: "conflict", reason: typeof message === "string" && message !== "" ? message : "registration failed" } as const;
        }
      });
    },
    unregister(): Promise<void> {
      return serially(async () => {
        if (current === null) return;
        const value = current;
        current = null;
        await shortcut("unregister", value).catch(() => log("[hotkey] unregister failed"));
      });
    },
    onPressed(callback: () => void) {
      pressed.add(callback);
      return () => pressed.delete(callback);
    },
  };
}

// ---- idle, jump list, sign-in ----

export function createIdleMember(bridge: PageBridge) {
  return { idleSeconds: () => callNative(bridge, "plugin:nimbra-winos|os_idle_seconds", {}) };
}

export function createJumpListMember(bridge: PageBridge) {
  return {
    async set(model: Record<string, unknown>) {
      await callNative(bridge, "plugin:nimbra-winos|jump_list_set", { model });
    },
  };
}

export interface SignInRequest {
  authorizeUrl?: string;
  tokenUrl?: string;
  clientId?: string;
  codeVerifier?: string;
  state?: string;
  issuer?: string;
  lang?: string;
  theme?: string;
  timeoutMin?: number;
  lateGraceMin?: number;
  inlinePage?: { lang: string; dir: string };
  onLink?: (url: string) => void;
  onLaunchFailed?: () => void;
}

export function createAuthMember(bridge: PageBridge) {
  const text = (value: unknown) => (typeof value === "string" ? value : "");
  return {
    available: true,
    async signIn(request: SignInRequest) {
      const { onLink, onLaunchFailed } = request;
      const req = {
        authorizeUrl: text(request.authorizeUrl),
        tokenUrl: text(request.tokenUrl),
        clientId: text(request.clientId),
        codeVerifier: text(request.codeVerifier),
        state: text(request.state),
        issuer: text(request.issuer),
        lang: request.lang === "ar" ? "ar" : "en",
        theme: request.theme === "dark" ? "dark" : "light",
        timeoutMin: Number(request.timeoutMin),
        lateGraceMin: Number(request.lateGraceMin),
        inlinePage: request.inlinePage ?? { lang: "en", dir: "ltr" },
      };
      const stop =
        onLink || onLaunchFailed
          ? listenNative(
              bridge,
              "oauth:link",
              (link) => {
                if (link.state !== req.state) return;
                onLink?.(link.url);
                if (link.launched === false) onLaunchFailed?.();
              },
              "[auth] oauth:link listener failed",
            )
          : null;
      try {
        return await callNative(bridge, "oauth_flow", { req });
      } finally {
        stop?.();
      }
    },
    async cancel() {
      await callNative(bridge, "oauth_cancel", {});
    },
  };
}

// ---- secrets (main only) ----

export type KeyringState = "available" | "locked" | "unavailable";

/** Named secrets in the desktop's keyring; what it cannot keep stays in the host's memory for this run. */
export function createSecretsMember(bridge: PageBridge) {
  return {
    get: (name: string) => callNative(bridge, "plugin:nimbra-secrets|get", { name }),
    set: async (name: string, value: string) => (await callNative(bridge, "plugin:nimbra-secrets|set", { name, value })).persisted,
    remove: async (name: string) => {
      await callNative(bridge, "plugin:nimbra-secrets|remove", { name });
    },
    names: (prefix: string) => callNative(bridge, "plugin:nimbra-secrets|names", { prefix }),
    state: (): Promise<KeyringState> => callNative(bridge, "plugin:nimbra-secrets|state", {}),
  };
}
export type SecretsMember = ReturnType<typeof createSecretsMember>;

// ---- replicas and journal ----

const REPLICA_SOURCE = /^(?:online|ds_[a-z0-9]{1,13})$/;
const PENDING_COUNT_SQL = "SELECT (SELECT COUNT(*) FROM sync_outbox) + (SELECT COUNT(*) FROM pending_commits) AS n";

export function createReplicasMember(bridge: PageBridge) {
  const check = (sourceId: string) => {
    if (!REPLICA_SOURCE.test(sourceId)) throw invalidArgumentError("invalid replica source");
  };
  return {
    async pendingCount(sourceId: string): Promise<number | null> {
      check(sourceId);
      let db: string | null = null;
      try {
        db = (await callNative(bridge, "plugin:nimbra-db|open", { name: `nimbra-src-${sourceId}.db`, readOnly: true })).db;
        const rows = await callNative(bridge, "plugin:nimbra-db|select", { db, sql: PENDING_COUNT_SQL, params: [] });
        const n = rows[0]?.n;
        return typeof n === "number" && Number.isSafeInteger(n) && n >= 0 ? n : null;
      } catch {
        return null;
      } finally {
        if (db !== null) await callNative(bridge, "plugin:nimbra-db|close", { db }).catch(() => undefined);
      }
    },
    async remove(sourceId: string) {
      check(sourceId);
      await callNative(bridge, "plugin:nimbra-db|remove_replica", { sourceId });
    },
  };
}

export function createJournalMember(bridge: PageBridge) {
  const list = async () => {
    const entries = await callNative(bridge, "plugin:nimbra-db|journal_read", {});
    if (!entries.every((e) => v.is(JournalEntrySchema, e))) throw invalidResultError("nimbra-db returned an invalid journal entry");
    return entries as v.InferOutput<typeof JournalEntrySchema>[];
  };
  return {
    async append(entry: Record<string, unknown>) {
      await callNative(bridge, "plugin:nimbra-db|journal_append", { entry });
    },
    list,
    async remove(id: string) {
      await callNative(bridge, "plugin:nimbra-db|journal_compact", { removeIds: [id] });
    },
    count: async () => (await list()).length,
  };
}
