// The data sources page's services for the page tests: the real registry, dialogs and switcher over this page's
// storage, with a scripted probe (an answer per URL, a network failure for the rest) and a recorded restart.
import { createSignal } from "solid-js";
import type { DesktopPlatform } from "../../src/platform";
import type { ProbeOutcome } from "../../src/sync/sources/probe";
import { readServers } from "../../src/sync/sources/registry";
import { createSourceSwitcher } from "../../src/sync/sources/switcher";
import type { SourcesServices, SourceSyncView } from "../../src/ui/sources/sourcesServices";

export interface SourcesFixture {
  /** The open source's id ("local" when absent). */
  current?: string;
  /** Servers stored before the page opens. */
  servers?: { id: string; label: string; url: string }[];
  /** Answers of "/health" by the address asked: a server's auth, or an HTTP status. */
  answers?: Record<string, { auth: string; service?: string } | number>;
  status?: SourceSyncView;
}

export interface SourcesRecord {
  probed: string[];
  events: string[];
}

export function scriptedSources(platform: DesktopPlatform, fixture: SourcesFixture, record: SourcesRecord): SourcesServices {
  const storage = platform.storage;
  if (fixture.servers) storage.write("nimbra.pref.dataSources", fixture.servers.map((server) => ({ ...server, kind: "server" })));
  const current = fixture.current ?? "local";
  const answers = fixture.answers ?? {};
  const probe = async (url: string): Promise<ProbeOutcome> => {
    record.probed.push(url);
    const answer = answers[url];
    if (answer === undefined) return { error: "network" };
    if (typeof answer === "number") return { status: answer, body: "" };
    return { status: 200, body: JSON.stringify({ service: answer.service ?? "nimbra-server", auth: answer.auth }) };
  };
  const [status] = createSignal<SourceSyncView | null>(fixture.status ?? null);
  const switcher = createSourceSwitcher({
    storage,
    current,
    pendingCount: async () => 0,
    syncNow: async () => ({ ok: true }),
    addressOf: (id) => readServers(storage).find((server) => server.id === id)?.url ?? null,
    probe,
    hasTokens: async () => false,
    signIn: async (id) => void record.events.push(`sign-in ${id}`),
    drafts: () => [],
    announceReload: () => void record.events.push("app:reload"),
    relaunch: () => void record.events.push("relaunch"),
  });
  return {
    storage,
    current,
    boundTarget: null,
    now: () => Date.now(),
    probe,
    switcher,
    status,
    syncNow: null,
    onlineEmail: () => null,
    edit: {
      openOrBound: (id) => id === current,
      stopTransport: async (id) => void record.events.push(`stop ${id}`),
      forgetCredentials: async (id) => void record.events.push(`forget ${id}`),
    },
    pendingOf: async () => 2,
    restart: () => void record.events.push("restart"),
    binding: null,
    formatTime: (at) => new Date(at).toISOString(),
    signInRequest: () => null,
    requestSignIn: async (id) => void record.events.push(`sign-in ${id}`),
    signInDialog: () => null,
  };
}
