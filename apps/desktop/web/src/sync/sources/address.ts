// What the user types as a server's address, made into the URLs to test. Nothing here reaches the network.
//
// 1. The text is trimmed; empty is `empty`; white space, "@", "?", "#" or a backslash anywhere is `invalid`
//    (no credentials, queries or fragments ever ride in an address).
// 2. A typed scheme must be http or https.
// 3. The rest is host[:port][/path]; the path loses its trailing slashes and may not hold "//"; the port is 1-65535.
// 4. The host is a bracketed IPv6 address (shortest form), a dotted IPv4 address (no leading zeros), or a host
//    name (NFC, lower case, non-ASCII labels in punycode, each label 1-63 of [a-z0-9-], no "-" at either end,
//    the last label not all digits).
// 5. Without a typed scheme a public host gets https; a local host (this machine or a private network) gets
//    http, with its https form tested first.
// 6. The URL omits the scheme's default port.

export type AddressPhase = "empty" | "invalid" | "typed";

export interface NormalisedAddress {
  readonly phase: AddressPhase;
  /** The URLs to test, in order; empty unless `typed`. */
  readonly candidates: readonly string[];
}

const EMPTY: NormalisedAddress = Object.freeze({ phase: "empty", candidates: [] });
const INVALID: NormalisedAddress = Object.freeze({ phase: "invalid", candidates: [] });
const FORBIDDEN = /[\s@?#\\]/u;
const LABEL = /^(?!-)[a-z0-9-]{1,63}(?<!-)$/;
const DEFAULT_PORT: Readonly<Record<string, number>> = { http: 80, https: 443 };

interface Host {
  readonly text: string;
  readonly local: boolean;
}

function ipv4Parts(text: string): number[] | null {
  const parts = text.split(".");
  if (parts.length !== 4 || !parts.every((part) => /^(?:0|[1-9][0-9]{0,2})$/.test(part))) return null;
  const numbers = parts.map(Number);
  return numbers.every((n) => n <= 255) ? numbers : null;
}

/** Loopback, private (10/8, 172.16/12, 192.168/16) and link-local (169.254/16) IPv4 addresses. */
function privateIpv4([a, b]: readonly number[]): boolean {
  return a === 127 || a === 10 || (a === 172 && b! >= 16 && b! <= 31) || (a === 192 && b === 168) || (a === 169 && b === 254);
}

/** The bracketed IPv6 address in its shortest form, or null. The URL parser does the compression. */
function ipv6Host(inner: string): Host | null {
  if (!/^[0-9a-fA-F:.]+$/.test(inner)) return null;
  let text: string;
  try {
    text = new URL(`http://[${inner}]/`).hostname;
  } catch {
    return null;
  }
  const bare = text.slice(1, -1);
  const groups = expandIpv6(bare);
  const first = groups[0]!;
  const mapped = groups.slice(0, 5).every((g) => g === 0) && groups[5] === 0xffff;
  const local =
    bare === "::1" || (first & 0xfe00) === 0xfc00 || (mapped && privateIpv4([groups[6]! >> 8, groups[6]! & 255]));
  return { text, local };
}

function expandIpv6(text: string): number[] {
  const [head, tail] = text.includes("::") ? text.split("::") : [text, null];
  const read = (part: string | null | undefined) => (part ? part.split(":").map((g) => parseInt(g, 16)) : []);
  const before = read(head);
  const after = read(tail);
  return [...before, ...new Array<number>(8 - before.length - after.length).fill(0), ...after];
}

/** A host name label in ASCII: punycode for a non-ASCII label (the URL parser's IDNA), else itself. */
function asciiLabel(label: string): string | null {
  if (/^[\x00-\x7f]*$/.test(label)) return label;
  try {
    return new URL(`http://${label}.example/`).hostname.slice(0, -".example".length);
  } catch {
    return null;
  }
}

function hostName(text: string): Host | null {
  const labels = text.normalize("NFC").toLowerCase().split(".").map(asciiLabel);
  if (labels.some((label) => label === null || !LABEL.test(label))) return null;
  if (/^[0-9]+$/.test(labels.at(-1)!)) return null;
  const name = labels.join(".");
  return { text: name, local: name === "localhost" || name.endsWith(".localhost") || name.endsWith(".local") };
}

function parseHost(text: string): Host | null {
  if (text.startsWith("[")) return text.endsWith("]") ? ipv6Host(text.slice(1, -1)) : null;
  const ipv4 = ipv4Parts(text);
  if (ipv4) return { text, local: privateIpv4(ipv4) };
  return hostName(text);
}

/**
 * Normalises a typed server address into the URLs to test, in order.
 *
 *     normaliseServerAddress("nas.local:8787")                  // typed: ["https://nas.local:8787", "http://nas.local:8787"]
 *     normaliseServerAddress("https://tasks.example.org:443/")  // typed: ["https://tasks.example.org"]
 *     normaliseServerAddress("ftp://x.org")                     // invalid
 */
export function normaliseServerAddress(typed: string): NormalisedAddress {
  const text = typed.trim();
  if (text === "") return EMPTY;
  if (FORBIDDEN.test(text)) return INVALID;
  // 2. The scheme, when one is typed.
  let scheme: string | null = null;
  let rest = text;
  const marker = text.indexOf("://");
  if (marker >= 0) {
    scheme = text.slice(0, marker).toLowerCase();
    if (scheme !== "http" && scheme !== "https") return INVALID;
    rest = text.slice(marker + 3);
  }
  // 3. Authority and path.
  const slash = rest.indexOf("/");
  const authority = slash < 0 ? rest : rest.slice(0, slash);
  const path = slash < 0 ? "" : rest.slice(slash).replace(/\/+$/, "");
  if (path.includes("//")) return INVALID;
  const close = authority.startsWith("[") ? authority.indexOf("]") : -1;
  const colon = authority.indexOf(":", close + 1);
  const hostText = colon < 0 ? authority : authority.slice(0, colon);
  let port: number | null = null;
  if (colon >= 0) {
    const digits = authority.slice(colon + 1);
    if (!/^[0-9]{1,5}$/.test(digits)) return INVALID;
    port = Number(digits);
    if (port < 1 || port > 65535) return INVALID;
  }
  // 4. The host.
  const host = hostText === "" ? null : parseHost(hostText);
  if (!host) return INVALID;
  // 5-6. The candidates.
  const url = (s: string) => `${s}://${host.text}${port === null || port === DEFAULT_PORT[s] ? "" : `:${port}`}${path}`;
  const schemes = scheme !== null ? [scheme] : host.local ? ["https", "http"] : ["https"];
  return { phase: "typed", candidates: schemes.map(url) };
}

/** The scheme, host and port of a normalised URL: two URLs of one origin share it. */
export function originOf(url: string): string | null {
  try {
    return new URL(url).origin;
  } catch {
    return null;
  }
}
