// Invite codes: eight characters of an alphabet without look-alikes, shown as two groups of four. What a user
// types or pastes (a code in any case, with spaces or dashes, or a join link of any form) is read back to the
// code the remote knows; anything else is no code at all, so nothing is sent for it.
import { ACTION_SCHEMES } from "../notifications/actionLinks";

export const INVITE_CODE_ALPHABET = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
export const INVITE_CODE_LENGTH = 8;
/** Uses a code allows: null = unlimited. */
export const INVITE_CODE_USE_OPTIONS: readonly (number | null)[] = [null, 1, 5, 10];
/** Days a code stays valid after today: null = never. */
export const INVITE_CODE_EXPIRY_OPTIONS: readonly (number | null)[] = [0, 1, 7, 30, null];
export const INVITE_CODE_DEFAULT_EXPIRY_DAYS = 7;

const CODE = new RegExp(`^[${INVITE_CODE_ALPHABET}]{${INVITE_CODE_LENGTH}}$`);
const LEGACY_HEX = /^[0-9a-f]{10}$/;

/** A typed code made canonical, or null when it is none. */
export function normaliseJoinCode(text: string): string | null {
  const bare = text.trim().replace(/[\s-]+/g, "");
  if (LEGACY_HEX.test(bare)) return bare;
  const code = bare.toUpperCase().replace(/[IL]/g, "1").replace(/O/g, "0");
  return CODE.test(code) ? code : null;
}

function decoded(part: string): string | null {
  try {
    return decodeURIComponent(part);
  } catch {
    return null;
  }
}

/** The code of a join link: the last path parts are "join" or "i" and the code. */
function codeOfLink(text: string): string | null {
  let path: string;
  const scheme = /^([a-z][a-z0-9+.-]*):/i.exec(text)?.[1]?.toLowerCase();
  if (scheme !== undefined && ACTION_SCHEMES.includes(scheme)) {
    // nimbra://join/CODE: the host is the first path part
    path = "/" + text.slice(scheme.length + 1).replace(/^\/+/, "");
  } else if (scheme !== undefined) {
    try {
      path = new URL(text).pathname;
    } catch {
      return null;
    }
  } else if (text.startsWith("/")) path = text;
  else return null;
  const parts = path.split(/[?#]/)[0]!.split("/").filter((p) => p !== "");
  if (parts.length < 2) return null;
  const marker = parts[parts.length - 2]!.toLowerCase();
  if (marker !== "join" && marker !== "i") return null;
  const code = decoded(parts[parts.length - 1]!);
  return code === null ? null : normaliseJoinCode(code);
}

/**
 * A code or a join link as the user gave it → the normalised code, or null.
 *
 *     readJoinCode("abcd efgh");                       // "ABCDEFGH"
 *     readJoinCode("https://example.test/join/ABCD-EFGH?x=1"); // "ABCDEFGH"
 */
export function readJoinCode(text: string): string | null {
  const trimmed = text.trim();
  if (trimmed === "") return null;
  if (trimmed.includes("/")) return codeOfLink(trimmed);
  return normaliseJoinCode(trimmed);
}

/** "ABCDEFGH" → "ABCD-EFGH"; any other text is shown as it is. */
export function formatInviteCode(code: string): string {
  return CODE.test(code) ? `${code.slice(0, 4)}-${code.slice(4)}` : code;
}

/** The end (23:59:59.999 local time) of the day `days` after today as ISO text; null = never. */
export function inviteExpiresAt(days: number | null, now: Date): string | null {
  if (days === null) return null;
  const end = new Date(now.getFullYear(), now.getMonth(), now.getDate() + days, 23, 59, 59, 999);
  return end.toISOString();
}

/**
 * A code as it is being typed, shown canonical: upper case, I and L as 1, O as 0, two groups of four joined by
 * "-". Links and legacy hexadecimal codes are left as typed.
 */
export function formatTypedCode(text: string): string {
  if (/[/:]/.test(text)) return text;
  const bare = text.replace(/[\s-]+/g, "");
  if (LEGACY_HEX.test(bare)) return bare;
  const code = bare.toUpperCase().replace(/[IL]/g, "1").replace(/O/g, "0");
  return code.length > 4 && code.length <= INVITE_CODE_LENGTH ? `${code.slice(0, 4)}-${code.slice(4)}` : code;
}
