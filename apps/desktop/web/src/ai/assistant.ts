// The window's assistant: which provider the features use, the cloud availability (checked once per window and
// updated by every answer), and the checks before each request (not configured, consent, offline). The cloud
// requests go through here so that their answers keep the availability current.
import type { PriorityAnswer, PlanAnswer } from "./answers";
import { quotaUsedUp } from "./answers";
import { createCloudClient, type CloudClient, type FetchLike, type Timers } from "./cloudClient";
import { AiError, toAiError } from "./errors";
import type { PlanRequest, PriorityRequest, SubtasksRequest, SummaryRequest } from "./requests";
import type { AiSyncPort } from "./source";

export type AiProviderId = "off" | "demo" | "local" | "cloud";
export type CloudAvailability = "needsSource" | "unknown" | "checking" | "available" | "unavailable";

export interface AvailabilityState {
  availability: CloudAvailability;
  quotaResetsAt: string | null;
}

/** What stops a request before it is sent, or "ready". */
export type Preflight = "off" | "demo" | "notConfigured" | "consent" | "offline" | "ready";

export interface AiPrefs {
  provider(): AiProviderId;
  consentAt(): string | null;
  setConsent(at: string | null): void;
}

export interface AssistantOptions {
  prefs: AiPrefs;
  /** Absent until the window has a data source port: the cloud provider then needs a source. */
  port?: AiSyncPort | null;
  fetch: FetchLike;
  now: () => number;
  timers?: Timers;
  /** A test may make the client (bounds of its own). */
  client?: (address: string) => CloudClient;
}

export interface Assistant {
  provider(): AiProviderId;
  /** The name features show for the provider: a text key ("app.online", "ai.demoName") or a server's label. */
  providerName(): { key: string } | { label: string };
  state(): AvailabilityState;
  subscribe(listener: (state: AvailabilityState) => void): () => void;
  /** The availability check, once per window (a later call waits for or reuses it). */
  check(): Promise<AvailabilityState>;
  /** What happens if a feature asks now. The cloud check runs first when nothing is known yet. */
  preflight(): Promise<Preflight>;
  allow(): void;
  subtasks(body: SubtasksRequest, signal?: AbortSignal): Promise<string[]>;
  priority(body: PriorityRequest, signal?: AbortSignal): Promise<PriorityAnswer>;
  summary(body: SummaryRequest, signal?: AbortSignal): Promise<string>;
  plan(body: PlanRequest, signal?: AbortSignal): Promise<PlanAnswer>;
}

/**
 * @example
 *   const ai = createAssistant({ prefs, port, fetch: platform.fetch, now: platform.clock.now });
 *   if ((await ai.preflight()) === "ready") titles = await ai.subtasks(body, signal);
 */
export function createAssistant(options: AssistantOptions): Assistant {
  let state: AvailabilityState = { availability: "unknown", quotaResetsAt: null };
  const listeners = new Set<(state: AvailabilityState) => void>();
  const set = (next: Partial<AvailabilityState>) => {
    state = { ...state, ...next };
    for (const listener of [...listeners]) listener(state);
  };
  let checking: Promise<AvailabilityState> | null = null;
  let checked = false;
  let client: CloudClient | null = null;
  let clientAddress: string | null = null;

  const clientFor = (address: string): CloudClient => {
    if (client && clientAddress === address) return client;
    const port = options.port!;
    clientAddress = address;
    client = options.client
      ? options.client(address)
      : createCloudClient({
          baseUrl: address,
          fetch: options.fetch,
          auth: { token: () => port.credential(), refresh: () => port.refresh() },
          ...(options.timers ? { timers: options.timers } : {}),
        });
    return client;
  };

  const address = async (): Promise<string | null> => {
    const port = options.port;
    if (!port) return null;
    const source = port.source();
    if (source.kind === "device" && !(await port.hasOnlineTokens().catch(() => false))) return null;
    return source.address;
  };

  const check = (): Promise<AvailabilityState> => {
    if (checked && !checking) return Promise.resolve(state);
    checking ??= (async () => {
      const target = await address();
      if (!target) {
        set({ availability: "needsSource" });
        return state;
      }
      set({ availability: "checking" });
      try {
        const status = await clientFor(target).status();
        set({ availability: status.available ? "available" : "unavailable", quotaResetsAt: quotaUsedUp(status) ? status.resetsAt : null });
      } catch {
        set({ availability: "unavailable" });
      }
      return state;
    })().finally(() => {
      checked = true;
      checking = null;
    });
    return checking;
  };

  // Every answer keeps the availability current.
  const track = async <T>(send: (client: CloudClient) => Promise<T>): Promise<T> => {
    const target = await address();
    if (!target) throw new AiError("unavailable");
    try {
      const value = await send(clientFor(target));
      if (state.quotaResetsAt !== null) set({ quotaResetsAt: null });
      return value;
    } catch (error) {
      const failure = toAiError(error);
      if (failure.kind === "quota") set({ quotaResetsAt: failure.resetsAt ?? state.quotaResetsAt });
      if (failure.kind === "unavailable") set({ availability: "unavailable" });
      throw failure;
    }
  };

  const provider = () => options.prefs.provider();
  return {
    provider,
    providerName() {
      if (provider() === "demo") return { key: "ai.demoName" };
      const source = options.port?.source();
      return source?.kind === "server" && source.label ? { label: source.label } : { key: "app.online" };
    },
    state: () => state,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    check,
    async preflight() {
      const chosen = provider();
      if (chosen === "off") return "off";
      if (chosen === "demo") return "demo";
      if (chosen === "local") return "notConfigured";
      // Nothing is sent while offline, not even the check.
      if ((state.availability === "unknown" || state.availability === "checking") && !options.port?.offline()) await check();
      if (state.availability !== "available" && state.availability !== "unknown") return "notConfigured";
      if (!options.prefs.consentAt()) return "consent";
      if (options.port?.offline()) return "offline";
      if (state.availability !== "available") return "notConfigured";
      return "ready";
    },
    allow() {
      options.prefs.setConsent(new Date(options.now()).toISOString());
    },
    subtasks: (body, signal) => track((c) => c.subtasks(body, signal)),
    priority: (body, signal) => track((c) => c.priority(body, signal)),
    summary: (body, signal) => track((c) => c.summary(body, signal)),
    plan: (body, signal) => track((c) => c.plan(body, signal)),
  };
}
