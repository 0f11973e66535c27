// The `fetch` member: HTTPS anywhere, plain HTTP only to this machine or a private network. The page's own fetch goes
// first; a network failure (not an abort) is repeated once through the framework's HTTP plug-in.
import type { Logger, PageBridge } from "./bridge";

function ipv4Allowed(host: string): boolean {
  const m = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/.exec(host);
  if (!m) return false;
  const [a, b] = [Number(m[1]), Number(m[2])];
  if ([a, b, Number(m[3]), Number(m[4])].some((n) => n > 255)) return false;
  return a === 127 || a === 10 || (a === 172 && b >= 16 && b <= 31) || (a === 192 && b === 168) || (a === 169 && b === 254);
}

function ipv6Allowed(host: string): boolean {
  const h = host.toLowerCase();
  if (h === "::1") return true;
  const mapped = /^::ffff:(\d+\.\d+\.\d+\.\d+)$/.exec(h);
  if (mapped) return ipv4Allowed(mapped[1]!);
  const hex = /^::ffff:([0-9a-f]{1,4}):([0-9a-f]{1,4})$/.exec(h);
  if (hex) {
    const hi = parseInt(hex[1]!, 16);
    const lo = parseInt(hex[2]!, 16);
    return ipv4Allowed(`${hi >> 8}.${hi & 255}.${lo >> 8}.${lo & 255}`);
  }
  const first = parseInt(h.split(":")[0] || "0", 16);
  return (first & 0xfe00) === 0xfc00 || (first & 0xffc0) === 0xfe80;
}

/** Whether plain HTTP may go to this host name (as a URL's `hostname` gives it). */
export function cleartextAllowed(hostname: string): boolean {
  const host = hostname.toLowerCase();
  if (host === "localhost" || host.endsWith(".localhost") || host.endsWith(".local")) return true;
  if (host.startsWith("[") && host.endsWith("]")) return ipv6Allowed(host.slice(1, -1));
  return ipv4Allowed(host);
}

function cleartextRefused(): Error {
  const error = new Error("cleartext_not_allowed");
  error.name = "CleartextNotAllowed";
  return error;
}

export type PlatformFetch = (input: string | URL | Request, init?: RequestInit) => Promise<Response>;

export function createPlatformFetch(bridge: PageBridge, log: Logger, pageFetch: PlatformFetch = (i, o) => fetch(i, o)): PlatformFetch {
  return async (input, init) => {
    const request = new Request(input, init);
    const url = new URL(request.url);
    if (url.protocol !== "https:" && url.protocol !== "http:") throw cleartextRefused();
    if (url.protocol === "http:" && !cleartextAllowed(url.hostname)) throw cleartextRefused();
    const body = request.body === null ? null : new Uint8Array(await request.clone().arrayBuffer());
    try {
      return await pageFetch(request.clone());
    } catch (first) {
      if (!(first instanceof TypeError) || request.signal.aborted) throw first;
      log("[platform] HTTP transport fallback");
      try {
        const answer = (await bridge.invoke("plugin:http|fetch", {
          url: request.url,
          method: request.method,
          headers: Object.fromEntries(request.headers.entries()),
          ...(body !== null ? { body: { bytes: [...body] } } : {}),
          followRedirects: false,
        })) as { status: number; headers?: Record<string, string>; body?: { bytes?: number[] } | null };
        const bytes = answer.body?.bytes;
        const content = Array.isArray(bytes) ? new Uint8Array(bytes) : null;
        return new Response(content, { status: answer.status, headers: answer.headers ?? {} });
      } catch {
        throw first;
      }
    }
  };
}
