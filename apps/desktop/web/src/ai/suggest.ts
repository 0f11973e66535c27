// The flow of one feature request, the same for the editor's suggestions, the week summary and the plan: the
// checks before it (locked, not configured, consent, offline), thinking with cancel, and the end state. A
// newer request or a cancel makes any earlier answer stale: it is dropped, never shown.
import { demoPriority, demoSubtasks, initialPicks } from "./demo";
import type { PriorityAnswer } from "./answers";
import type { Assistant, Preflight } from "./assistant";
import { toAiError } from "./errors";
import type { AiLang } from "./requests";

export type FlowState<R> =
  | { kind: "idle" }
  | { kind: "thinking" }
  | { kind: "consent" }
  | { kind: "offline" }
  | { kind: "locked" }
  | { kind: "notConfigured" }
  | { kind: "off" }
  | { kind: "quota"; resetsAt: string | null }
  | { kind: "provider" }
  | { kind: "error" }
  | { kind: "done"; result: R };

export interface FlowRequest<R> {
  /** Whether what would be sent is kept from the assistant (a task of a locked list). */
  locked?: () => boolean;
  /** The demo's answer, when the demo offers this feature; otherwise the demo counts as not configured. */
  demo?: () => R;
  /** The cloud request. */
  cloud: (signal: AbortSignal) => Promise<R>;
}

export interface Flow<R> {
  state(): FlowState<R>;
  subscribe(listener: (state: FlowState<R>) => void): () => void;
  /** Starts (or restarts) the request; after consent it is started again by allow(). */
  start(request: FlowRequest<R>): Promise<void>;
  /** Consent given: stores it and sends the waiting request. */
  allow(): Promise<void>;
  /** Back to idle at once; the answer of the running request is dropped. */
  cancel(): void;
  reset(): void;
}

export function createFlow<R>(assistant: Assistant): Flow<R> {
  let state: FlowState<R> = { kind: "idle" };
  const listeners = new Set<(state: FlowState<R>) => void>();
  let generation = 0;
  let controller: AbortController | null = null;
  let waiting: FlowRequest<R> | null = null;
  const set = (next: FlowState<R>) => {
    state = next;
    for (const listener of [...listeners]) listener(state);
  };
  const stopRunning = () => {
    generation++;
    controller?.abort();
    controller = null;
  };

  const start = async (request: FlowRequest<R>) => {
    stopRunning();
    const mine = generation;
    // A provider that sends text never sees a locked task, not even as a status check; the demo still answers.
    if (assistant.provider() === "cloud" && request.locked?.()) return set({ kind: "locked" });
    const preflight: Preflight = await assistant.preflight();
    if (mine !== generation) return;
    if (preflight === "off") return set({ kind: "off" });
    if (preflight === "demo") {
      if (!request.demo) return set({ kind: "notConfigured" });
      return set({ kind: "done", result: request.demo() });
    }
    if (preflight === "consent") {
      waiting = request;
      return set({ kind: "consent" });
    }
    if (preflight !== "ready") return set({ kind: preflight });
    controller = new AbortController();
    const signal = controller.signal;
    set({ kind: "thinking" });
    try {
      const result = await request.cloud(signal);
      if (mine === generation) set({ kind: "done", result });
    } catch (error) {
      if (mine !== generation) return;
      const failure = toAiError(error);
      if (failure.kind === "cancelled") set({ kind: "idle" });
      else if (failure.kind === "quota") set({ kind: "quota", resetsAt: failure.resetsAt ?? assistant.state().quotaResetsAt });
      else if (failure.kind === "unavailable") set({ kind: "notConfigured" });
      else if (failure.kind === "provider") set({ kind: "provider" });
      else set({ kind: "error" });
    } finally {
      if (mine === generation) controller = null;
    }
  };

  return {
    state: () => state,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    start,
    async allow() {
      const request = waiting;
      waiting = null;
      assistant.allow();
      if (request) await start(request);
    },
    cancel() {
      stopRunning();
      waiting = null;
      set({ kind: "idle" });
    },
    reset() {
      stopRunning();
      waiting = null;
      set({ kind: "idle" });
    },
  };
}

/** Suggested sub-tasks with their picks. */
export interface Picks {
  titles: string[];
  picked: boolean[];
}

export const withPicks = (titles: string[]): Picks => ({ titles, picked: initialPicks(titles.length) });

/** The demo answers of the editor's two features. */
export function demoAnswers(task: { title: string; notes: string | null; status: "todo" | "in_progress" | "done"; dueDate: string | null }, lang: AiLang, today: string) {
  return {
    subtasks: (): Picks => withPicks(demoSubtasks(task, { lang })),
    priority: (): PriorityAnswer => demoPriority(task, { lang, today }),
  };
}
