// The data-location step over the data sources: a server's address is checked and saved through the add-server
// dialog's model, and the switch (which signs in where the place asks it, then reloads) is the source switcher's.
import { normaliseServerAddress } from "../../sync/sources/address";
import type { ProbeOutcome } from "../../sync/sources/probe";
import { readServers } from "../../sync/sources/registry";
import { createServerDialog, type ServerDialog } from "../../sync/sources/serverDialog";
import type { SourcesServices } from "../sources/sourcesServices";
import type { DataChoice, DataLocationFlow, ServerCheck } from "./dataLocation";

/** The longest version text shown from a server's answer. */
const VERSION_MAX = 40;

/** The version a server names in its health answer; "" when it names none that can be shown. */
export function healthVersion(body: string | undefined): string {
  if (body === undefined) return "";
  try {
    const version = (JSON.parse(body) as { version?: unknown } | null)?.version;
    return typeof version === "string" && version.length <= VERSION_MAX && /^[\w.+-]+$/.test(version) ? version : "";
  } catch {
    return "";
  }
}

type Sources = Pick<SourcesServices, "storage" | "probe" | "now" | "switcher" | "signInRequest" | "signInDialog">;

/**
 *     const flow = createSourcesLocation(sources, onlineServiceAddress(storage));
 *     await flow.check("nas.local:8787");                          // {ok: true, version: "2.4.0"}
 *     const prepared = await flow.prepare({ kind: "server", address: "nas.local:8787" });
 *     await prepared?.commit();                                     // signs in if asked, then reloads
 */
export function createSourcesLocation(sources: Sources, onlineAddress: string | null): DataLocationFlow {
  const bodies = new Map<string, string>();
  const probe = async (url: string, signal: AbortSignal): Promise<ProbeOutcome> => {
    const outcome = await sources.probe(url, signal);
    if ("body" in outcome) bodies.set(url, outcome.body);
    return outcome;
  };
  // A server saved by an earlier try of this setup answers for its address.
  const saved = (address: string) => {
    const candidates = new Set(normaliseServerAddress(address).candidates);
    return readServers(sources.storage).find((server) => normaliseServerAddress(server.url).candidates.some((url) => candidates.has(url))) ?? null;
  };
  const tested = async <T>(address: string, use: (dialog: ServerDialog) => Promise<T>): Promise<T> => {
    const dialog = createServerDialog({ storage: sources.storage, probe, now: sources.now });
    try {
      dialog.setAddress(address);
      await dialog.test();
      return await use(dialog);
    } finally {
      dialog.dispose();
    }
  };
  const switchTo = async (sourceId: string) => {
    await sources.switcher.open(sourceId);
    if (!(await sources.switcher.accept())) {
      sources.switcher.cancel();
      throw new Error("the data source could not be switched");
    }
  };
  const serverId = (address: string) =>
    tested(address, async (dialog) => {
      const phase = dialog.state().phase;
      if (phase === "duplicate") return saved(address)?.id ?? null;
      if (phase !== "ok") return null;
      const connected = await dialog.connect();
      return connected.ok ? connected.entry.id : null;
    });
  return {
    offers: { online: onlineAddress !== null, server: true },
    check: (address) =>
      tested(address, async (dialog): Promise<ServerCheck> => {
        const state = dialog.state();
        if (state.phase === "ok") return { ok: true, version: healthVersion(bodies.get(state.resolved ?? "")) };
        const known = state.phase === "duplicate" ? saved(address) : null;
        return known ? { ok: true, version: "" } : { ok: false, key: "onb.data.checkFailed" };
      }),
    async prepare(choice: DataChoice) {
      if (choice.kind === "device") return null;
      const sourceId = choice.kind === "online" ? (onlineAddress === null ? null : "online") : await serverId(choice.address);
      if (sourceId === null) throw new Error("the place cannot be reached");
      return { sourceId, commit: () => switchTo(sourceId) };
    },
    signIn: { request: sources.signInRequest, dialog: sources.signInDialog },
  };
}
