// Links of the program's own scheme ("nimbra://lists/<id>", "nimbra://join/<code>"). They come from outside the
// program, so every part is checked before anything opens: length, control characters, the scheme, each path
// segment and query part after decoding, and finally the router's own reading of the place.
import { parseAddress, type Route } from "../domain/route";

export type DeepLinkRejection = "too-long" | "malformed" | "scheme" | "traversal" | "action-token" | "action-invalid" | "unknown-route";

export type DeepLink =
  | { kind: "navigate"; entry: Route }
  | { kind: "join"; code: string; entry: Route }
  | { kind: "action"; actionId: string; taskId: string; n: number }
  | { kind: "reject"; reason: DeepLinkRejection };

export interface DeepLinkOptions {
  /** "nimbra", "nimbra-dev" or "nimbra-e2e", by the build's identity. */
  scheme: string;
  /** The token of this program's activation links; without it every activation link is refused. */
  actionToken?: string;
  allowedActions?: readonly string[];
}

const MAX_LINK_CHARS = 2048;
const CONTROL = /[\u0000-\u001f\u007f]/;
const INVITE_ALPHABET = /^[0-9ABCDEFGHJKMNPQRSTVWXYZ]{8}$/;
const INVITE_HEX = /^[0-9a-f]{10}$/;

class Rejected extends Error {
  constructor(readonly reason: DeepLinkRejection) {
    super(reason);
  }
}

const reject = (reason: DeepLinkRejection): never => {
  throw new Rejected(reason);
};

/**
 * An invitation code as typed, pasted or linked, in its one stored form; null when it is not a code.
 *
 *     normaliseInviteCode(" abcd efgh ")  // "ABCDEFGH"
 *     normaliseInviteCode("ioL0-2345")    // "10102345"
 */
export function normaliseInviteCode(text: string): string | null {
  const bare = text.trim().replace(/[\s-]/g, "");
  if (INVITE_HEX.test(bare)) return bare;
  const code = bare.toUpperCase().replace(/[IL]/g, "1").replace(/O/g, "0");
  return INVITE_ALPHABET.test(code) ? code : null;
}

function decoded(text: string): string {
  let value: string;
  try {
    value = decodeURIComponent(text);
  } catch {
    return reject("malformed");
  }
  if (CONTROL.test(value)) reject("malformed");
  return value;
}

/** Equal texts, compared without an early exit so a token cannot be guessed a character at a time. */
function sameToken(a: string, b: string): boolean {
  let differ = a.length ^ b.length;
  for (let i = 0; i < Math.max(a.length, b.length); i += 1) differ |= (a.charCodeAt(i) | 0) ^ (b.charCodeAt(i) | 0);
  return differ === 0;
}

function parse(link: string, options: DeepLinkOptions): DeepLink {
  // 1.
  if (link.length > MAX_LINK_CHARS) reject("too-long");
  if (CONTROL.test(link)) reject("malformed");
  // 2.
  const prefix = `${options.scheme.toLowerCase()}://`;
  if (!link.toLowerCase().startsWith(prefix)) reject("scheme");
  let rest = link.slice(prefix.length);
  if (rest === "") reject("malformed");
  const hashAt = rest.indexOf("#");
  if (hashAt >= 0) rest = rest.slice(0, hashAt);
  if (rest === "") reject("malformed");
  // 3.
  const queryAt = rest.indexOf("?");
  const path = queryAt >= 0 ? rest.slice(0, queryAt) : rest;
  const query = queryAt >= 0 ? rest.slice(queryAt + 1) : null;
  if (path === "" || /\\|%5c/i.test(rest)) reject("malformed");
  // 4.
  const segments = path.split("/");
  for (const segment of segments) {
    if (segment === "." || segment === "..") reject("traversal");
    const value = decoded(segment);
    if (value === "." || value === ".." || value.includes("\\")) reject("traversal");
  }
  // 5.
  const params = new Map<string, string>();
  for (const part of query === null ? [] : query.split("&")) {
    const eq = part.indexOf("=");
    const name = eq >= 0 ? part.slice(0, eq) : part;
    const value = eq >= 0 ? part.slice(eq + 1) : "";
    const [n, v] = [name === "" ? "" : decoded(name), value === "" ? "" : decoded(value)];
    if (n.includes("\\") || v.includes("\\")) reject("malformed");
    if (!params.has(n)) params.set(n, v);
  }
  // 6.
  const head = segments[0]!.toLowerCase();
  if (head === "join") {
    const tail = segments.slice(1);
    if (tail.length === 2 && tail[1] === "") tail.pop();
    if (tail.length !== 1 || tail[0] === "") return reject("malformed");
    const code = normaliseInviteCode(decoded(tail[0]!));
    if (code === null) return reject("malformed");
    return { kind: "join", code, entry: { view: "join", code } };
  }
  // 8. Activation links of notifications.
  if (head === "action") {
    const token = params.get("k") ?? "";
    if (token === "" || options.actionToken === undefined || !sameToken(token, options.actionToken)) return reject("action-token");
    const actionId = decoded(segments.slice(1).join("/"));
    const taskId = params.get("task") ?? "";
    const digits = params.get("n") ?? "";
    const n = Number(digits);
    if (!(options.allowedActions ?? []).includes(actionId) || taskId === "" || !/^\d+$/.test(digits) || !Number.isSafeInteger(n)) {
      return reject("action-invalid");
    }
    return { kind: "action", actionId, taskId, n };
  }
  // 7. and 9.
  const address = (head === "lists" ? `/workspace/${path}` : `/${path}`) + (query !== null ? `?${query}` : "");
  const { route } = parseAddress(address);
  if (route.view === "notFound") return reject("unknown-route");
  if (route.view === "join") return { kind: "join", code: route.code, entry: route };
  return { kind: "navigate", entry: route };
}

/**
 * Reads a link of the program's scheme; anything unexpected is a rejection with its reason, never an exception.
 *
 *     parseDeepLink("nimbra://lists/list_1", { scheme: "nimbra" })   // { kind: "navigate", entry: { view: "workspace", list: "list_1" } }
 *     parseDeepLink("nimbra://lists/%2e%2e", { scheme: "nimbra" })   // { kind: "reject", reason: "traversal" }
 */
export function parseDeepLink(link: string, options: DeepLinkOptions): DeepLink {
  try {
    if (typeof link !== "string") return { kind: "reject", reason: "malformed" };
    return parse(link, options);
  } catch (error) {
    return { kind: "reject", reason: error instanceof Rejected ? error.reason : "malformed" };
  }
}
