// Requests that carry credentials (sign-in, refresh, sign-out, the account endpoints): JSON both ways, never
// redirected, never cached. The answer is {status, JSON body or null}; a request that could not be made throws.
export type FetchLike = (input: string, init?: RequestInit) => Promise<Response>;

export interface JsonAnswer {
  status: number;
  body: unknown;
}

/**
 * The source's address as requests use it: http or https with a host, trimmed, without trailing slashes; null
 * when the text is no such address.
 *
 *     sourceAddress(" https://tasks.example.org/ ")   // "https://tasks.example.org"
 */
export function sourceAddress(origin: string | null | undefined): string | null {
  if (typeof origin !== "string") return null;
  const trimmed = origin.trim().replace(/\/+$/, "");
  try {
    const url = new URL(trimmed);
    if ((url.protocol !== "http:" && url.protocol !== "https:") || url.hostname === "" || url.username || url.password) return null;
    return trimmed;
  } catch {
    return null;
  }
}

/** Whether an address sends credentials over plain HTTP to another machine (the dialog then warns). */
export function insecureAddress(address: string): boolean {
  try {
    const url = new URL(address);
    if (url.protocol !== "http:") return false;
    const host = url.hostname.toLowerCase();
    return !(host === "localhost" || host === "127.0.0.1" || host === "[::1]" || host.endsWith(".localhost"));
  } catch {
    return false;
  }
}

export async function requestJson(
  fetchFn: FetchLike,
  url: string,
  method: string,
  body: unknown,
  options: { bearer?: string; signal?: AbortSignal } = {},
): Promise<JsonAnswer> {
  const headers: Record<string, string> = { accept: "application/json" };
  if (body !== undefined) headers["content-type"] = "application/json";
  if (options.bearer) headers.authorization = `Bearer ${options.bearer}`;
  const response = await fetchFn(url, {
    method,
    headers,
    body: body === undefined ? undefined : JSON.stringify(body),
    credentials: "same-origin",
    redirect: "error",
    cache: "no-store",
    signal: options.signal,
  });
  let parsed: unknown = null;
  try {
    const text = await response.text();
    parsed = text === "" ? null : JSON.parse(text);
  } catch {
    parsed = null;
  }
  return { status: response.status, body: parsed };
}

/** The `error` code of an answer's body when it is a well-formed code. */
export function errorCode(body: unknown): string | null {
  const code = body !== null && typeof body === "object" ? (body as { error?: unknown }).error : undefined;
  return typeof code === "string" && /^[a-z][a-z0-9_]{0,63}$/.test(code) ? code : null;
}
