// The HTTP client of the assistant service on the data source's own server. Each request carries the bearer
// credential in its Authorization header and nowhere else, refreshes it once on a 401, never follows a
// redirect, is bounded in time and in the size of its answer, and is checked against its answer shape. Every
// failure rejects with an AiError; a late answer after a timeout or a cancel is never read.
import { createRefreshGate } from "../account/refreshGate";
import { kNumber } from "../config/k";
import { readPlan, readPriority, readStatus, readSubtasks, readSummary, type PlanAnswer, type PriorityAnswer, type StatusAnswer } from "./answers";
import { AiError } from "./errors";
import type { PlanRequest, PriorityRequest, SubtasksRequest, SummaryRequest } from "./requests";

export type FetchLike = (input: string, init?: RequestInit) => Promise<Response>;

export interface CloudAuth {
  /** The credential at request time: the access token, else the source's API key; null sends none. */
  token(): string | null | Promise<string | null>;
  /** "refreshed" when a new token can be read. */
  refresh(): Promise<string>;
}

export interface Timers {
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export interface CloudClientOptions {
  baseUrl: string;
  fetch: FetchLike;
  auth: CloudAuth;
  /** The bound of the four feature requests (60 s). */
  timeoutMs?: number;
  /** The bound of the status check (the sync request bound, 30 s). */
  statusTimeoutMs?: number;
  timers?: Timers;
}

export interface CloudClient {
  status(signal?: AbortSignal): Promise<StatusAnswer>;
  subtasks(body: SubtasksRequest, signal?: AbortSignal): Promise<string[]>;
  priority(body: PriorityRequest, signal?: AbortSignal): Promise<PriorityAnswer>;
  summary(body: SummaryRequest, signal?: AbortSignal): Promise<string>;
  plan(body: PlanRequest, signal?: AbortSignal): Promise<PlanAnswer>;
}

/** An answer body larger than this is a failed request. */
export const AI_ANSWER_MAX_BYTES = 256 * 1024;
export const AI_REQUEST_TIMEOUT_MS = 60_000;

const defaultTimers: Timers = { setTimeout: (run, ms) => setTimeout(run, ms), clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>) };

/** The error an unsuccessful HTTP status stands for. */
export function errorOfStatus(status: number, body: unknown): AiError {
  const fields = body !== null && typeof body === "object" && !Array.isArray(body) ? (body as Record<string, unknown>) : {};
  const code = typeof fields.error === "string" ? fields.error : null;
  if (status === 429 && code === "ai_quota") {
    const resetsAt = typeof fields.resetsAt === "string" && !Number.isNaN(Date.parse(fields.resetsAt)) ? fields.resetsAt : null;
    return new AiError("quota", resetsAt);
  }
  if (code === "ai_unavailable" || status === 404 || status === 401) return new AiError("unavailable");
  if (code === "ai_provider_unavailable" || status === 503 || status === 504) return new AiError("provider");
  return new AiError("failed");
}

async function readLimited(response: Response): Promise<string | null> {
  const declared = Number(response.headers.get("content-length"));
  if (Number.isFinite(declared) && declared > AI_ANSWER_MAX_BYTES) return null;
  if (!response.body) return response.text();
  const reader = response.body.getReader();
  const chunks: Uint8Array[] = [];
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    size += value.byteLength;
    if (size > AI_ANSWER_MAX_BYTES) {
      await reader.cancel().catch(() => undefined);
      return null;
    }
    chunks.push(value);
  }
  const all = new Uint8Array(size);
  let at = 0;
  for (const chunk of chunks) {
    all.set(chunk, at);
    at += chunk.byteLength;
  }
  return new TextDecoder().decode(all);
}

/**
 * @example
 *   const client = createCloudClient({ baseUrl: source.address, fetch: platform.fetch, auth });
 *   const titles = await client.subtasks(subtasksRequest(task, { lang: "en" }), controller.signal);
 */
export function createCloudClient(options: CloudClientOptions): CloudClient {
  const base = options.baseUrl.replace(/\/+$/, "");
  const timers = options.timers ?? defaultTimers;
  const featureTimeout = options.timeoutMs ?? AI_REQUEST_TIMEOUT_MS;
  const statusTimeout = options.statusTimeoutMs ?? kNumber("syncRequestTimeoutSec") * 1000;
  const refresh = createRefreshGate(() => options.auth.token(), () => options.auth.refresh(), "refreshed");

  async function request<T>(path: string, body: unknown, read: (v: unknown) => T | null, timeoutMs: number, signal?: AbortSignal): Promise<T> {
    if (signal?.aborted) throw new AiError("cancelled");
    const controller = new AbortController();
    let timedOut = false;
    let settle: ((error: AiError) => void) | null = null;
    // Rejects at once on a cancel or at the time limit, whatever the fetch is doing.
    const stopped = new Promise<never>((_, reject) => (settle = reject));
    const stop = (error: AiError) => {
      controller.abort();
      settle?.(error);
    };
    const onAbort = () => stop(new AiError("cancelled"));
    signal?.addEventListener("abort", onAbort);
    const timer = timers.setTimeout(() => {
      timedOut = true;
      stop(new AiError("failed"));
    }, timeoutMs);
    stopped.catch(() => undefined);

    const attempt = async (token: string | null) => {
      const headers: Record<string, string> = { Accept: "application/json" };
      if (body !== undefined) headers["Content-Type"] = "application/json";
      if (token) headers.Authorization = `Bearer ${token}`;
      return options.fetch(`${base}${path}`, {
        method: body === undefined ? "GET" : "POST",
        headers,
        body: body === undefined ? undefined : JSON.stringify(body),
        redirect: "error",
        credentials: "omit",
        cache: "no-store",
        signal: controller.signal,
      });
    };
    const run = async (): Promise<T> => {
      let response: Response;
      try {
        const sent = await options.auth.token();
        response = await attempt(sent);
        if (response.status === 401) {
          await response.body?.cancel().catch(() => undefined);
          const outcome = await refresh(sent);
          if (outcome !== "refreshed") throw new AiError("unavailable");
          response = await attempt(await options.auth.token());
        }
      } catch (error) {
        if (error instanceof AiError) throw error;
        throw new AiError(timedOut ? "failed" : signal?.aborted ? "cancelled" : "failed");
      }
      // A redirect is refused: the credential goes to the source's own address only.
      if (response.type === "opaqueredirect" || (response.status >= 300 && response.status < 400)) throw new AiError("failed");
      let textBody: string | null;
      try {
        textBody = await readLimited(response);
      } catch {
        throw new AiError(signal?.aborted ? "cancelled" : "failed");
      }
      if (textBody === null) throw new AiError("failed");
      let parsed: unknown = null;
      try {
        parsed = JSON.parse(textBody);
      } catch {
        parsed = undefined;
      }
      if (response.status < 200 || response.status >= 300) throw errorOfStatus(response.status, parsed);
      const value = parsed === undefined ? null : read(parsed);
      if (value === null) throw new AiError("failed");
      return value;
    };
    try {
      const running = run();
      running.catch(() => undefined);
      return await Promise.race([running, stopped]);
    } finally {
      timers.clearTimeout(timer);
      signal?.removeEventListener("abort", onAbort);
      settle = null;
    }
  }

  return {
    status: (signal) => request("/api/ai/status", undefined, readStatus, statusTimeout, signal),
    subtasks: (body, signal) => request("/api/ai/subtasks", body, readSubtasks, featureTimeout, signal),
    priority: (body, signal) => request("/api/ai/priority", body, readPriority, featureTimeout, signal),
    summary: (body, signal) => request("/api/ai/summary", body, readSummary, featureTimeout, signal),
    plan: (body, signal) => request("/api/ai/plan", body, readPlan, featureTimeout, signal),
  };
}
