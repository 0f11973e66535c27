// The share API of a remote with accounts: shares, members, e-mail invitations, invite codes and joining. Calls
// go through the remote's sync transport, so they carry its bearer token, refresh it once on a 401, never
// follow a redirect and are bounded in time. Dialog and page calls answer {status, JSON body or null} and
// throw ShareRequestFailed when no answer came; the tick's listing reads its answer by the sync API's rules.
import { ParseError } from "../sync/errors";
import type { SyncTransport } from "../sync/transport";
import type { ShareAnswer } from "./failures";

export type ShareEntity = "list" | "project";
export type ShareRole = "owner" | "editor" | "viewer";
export type InviteRole = "editor" | "viewer";
export type Gender = "masculine" | "feminine" | "unspecified";

export interface SharePerson {
  displayName: string | null;
  email: string | null;
  grammaticalGender: Gender;
}

export interface RemoteShare {
  id: string;
  entity: ShareEntity;
  entityId: string;
  title: string;
  role: ShareRole;
  owner: SharePerson & { userId: string };
  memberCount?: number;
  inviteCodeCount?: number | null;
}

export interface ShareMember {
  userId: string;
  email: string | null;
  displayName: string | null;
  username: string;
  role: ShareRole;
  grammaticalGender: Gender;
}

export interface ShareInvite {
  code: string;
  kind: "code" | "email";
  role: InviteRole;
  email: string | null;
  maxUses: number | null;
  uses: number;
  expiresAt: string | null;
  accountExists?: boolean;
}

export interface Invitation {
  code: string;
  entity: ShareEntity;
  title: string;
  role: InviteRole;
  inviter: SharePerson;
  invitedAt: string;
}

export interface CodeRequest {
  role: InviteRole;
  maxUses: number | null;
  expiresAt: string | null;
  email?: string;
}

export class ShareRequestFailed extends Error {
  constructor() {
    super("share request failed");
    this.name = "ShareRequestFailed";
  }
}

// ---- answer shapes ----

type Json = Record<string, unknown>;
const isObject = (v: unknown): v is Json => v !== null && typeof v === "object" && !Array.isArray(v);
const isText = (v: unknown): v is string => typeof v === "string";
const isTextOrNull = (v: unknown): v is string | null => v === null || typeof v === "string";
const isCount = (v: unknown): v is number => typeof v === "number" && Number.isInteger(v) && v >= 0;
const GENDERS: readonly unknown[] = ["masculine", "feminine", "unspecified"];
const ROLES: readonly unknown[] = ["owner", "editor", "viewer"];
const gender = (v: unknown): Gender => (GENDERS.includes(v) ? (v as Gender) : "unspecified");

function readPerson(v: unknown): SharePerson | null {
  if (!isObject(v) || !isTextOrNull(v.displayName ?? null) || !isTextOrNull(v.email ?? null)) return null;
  return { displayName: (v.displayName as string | null) ?? null, email: (v.email as string | null) ?? null, grammaticalGender: gender(v.grammaticalGender) };
}

export function readShare(v: unknown): RemoteShare | null {
  if (!isObject(v) || !isText(v.id) || v.id === "" || (v.entity !== "list" && v.entity !== "project") || !isText(v.entityId) || v.entityId === "") return null;
  if (!isText(v.title) || !ROLES.includes(v.role)) return null;
  const owner = readPerson(v.owner);
  if (owner === null || !isObject(v.owner) || !isText(v.owner.userId)) return null;
  return {
    id: v.id,
    entity: v.entity,
    entityId: v.entityId,
    title: v.title,
    role: v.role as ShareRole,
    owner: { ...owner, userId: v.owner.userId },
    ...(isCount(v.memberCount) ? { memberCount: v.memberCount } : {}),
    ...(isCount(v.inviteCodeCount) || v.inviteCodeCount === null ? { inviteCodeCount: v.inviteCodeCount as number | null } : {}),
  };
}

export function readMember(v: unknown): ShareMember | null {
  if (!isObject(v) || !isText(v.userId) || !isText(v.username) || !ROLES.includes(v.role)) return null;
  if (!isTextOrNull(v.email ?? null) || !isTextOrNull(v.displayName ?? null)) return null;
  return {
    userId: v.userId,
    email: (v.email as string | null) ?? null,
    displayName: (v.displayName as string | null) ?? null,
    username: v.username,
    role: v.role as ShareRole,
    grammaticalGender: gender(v.grammaticalGender),
  };
}

export function readInvite(v: unknown): ShareInvite | null {
  if (!isObject(v) || !isText(v.code) || (v.kind !== "code" && v.kind !== "email") || (v.role !== "editor" && v.role !== "viewer")) return null;
  if (!isTextOrNull(v.email ?? null) || !(v.maxUses === null || v.maxUses === undefined || isCount(v.maxUses)) || !isTextOrNull(v.expiresAt ?? null)) return null;
  return {
    code: v.code,
    kind: v.kind,
    role: v.role,
    email: (v.email as string | null) ?? null,
    maxUses: (v.maxUses as number | null | undefined) ?? null,
    uses: isCount(v.uses) ? v.uses : 0,
    expiresAt: (v.expiresAt as string | null) ?? null,
    ...(typeof v.accountExists === "boolean" ? { accountExists: v.accountExists } : {}),
  };
}

export function readInvitation(v: unknown): Invitation | null {
  if (!isObject(v) || !isText(v.code) || (v.entity !== "list" && v.entity !== "project") || !isText(v.title)) return null;
  if ((v.role !== "editor" && v.role !== "viewer") || !isText(v.invitedAt)) return null;
  const inviter = readPerson(v.inviter);
  return inviter === null ? null : { code: v.code, entity: v.entity, title: v.title, role: v.role, inviter, invitedAt: v.invitedAt };
}

/** Every item read, or null when the value is not a list of readable items. */
export function readList<T>(value: unknown, read: (item: unknown) => T | null): T[] | null {
  if (!Array.isArray(value)) return null;
  const out: T[] = [];
  for (const item of value) {
    const read1 = read(item);
    if (read1 === null) return null;
    out.push(read1);
  }
  return out;
}

// ---- the client ----

const seg = (part: string) => encodeURIComponent(part);

export class ShareApi {
  constructor(private readonly transport: Pick<SyncTransport, "exchange" | "getJson" | "hasToken">) {}

  /** The shares this user belongs to, read by the sync API's rules; null without a token (nothing was sent). */
  async listShares(): Promise<RemoteShare[] | null> {
    if (!(await this.transport.hasToken())) return null;
    return this.transport.getJson("/api/shares", (value) => {
      const shares = readList(value, readShare);
      if (shares === null) throw new ParseError("/api/shares");
      return shares;
    });
  }

  list = () => this.call("GET", "/api/shares");
  create = (entity: ShareEntity, entityId: string, title: string) => this.call("POST", "/api/shares", { entity, entityId, title });
  stop = (shareId: string) => this.call("DELETE", `/api/shares/${seg(shareId)}`);
  members = (shareId: string) => this.call("GET", `/api/shares/${seg(shareId)}/members`);
  invite = (shareId: string, email: string, role: InviteRole) => this.call("POST", `/api/shares/${seg(shareId)}/members`, { email, role });
  setRole = (shareId: string, userId: string, role: InviteRole) => this.call("PATCH", `/api/shares/${seg(shareId)}/members/${seg(userId)}`, { role });
  removeMember = (shareId: string, userId: string) => this.call("DELETE", `/api/shares/${seg(shareId)}/members/${seg(userId)}`);
  invites = (shareId: string) => this.call("GET", `/api/shares/${seg(shareId)}/invites`);
  createCode = (shareId: string, request: CodeRequest) => this.call("POST", `/api/shares/${seg(shareId)}/invites`, { ...request });
  revoke = (shareId: string, code: string, keepalive = false) => this.call("DELETE", `/api/shares/${seg(shareId)}/invites/${seg(code)}`, undefined, keepalive);
  invitations = () => this.call("GET", "/api/shares/invitations");
  accept = (code: string) => this.call("POST", `/api/shares/invites/${seg(code)}/accept`);
  decline = (code: string) => this.call("POST", `/api/shares/invites/${seg(code)}/decline`);
  undecline = (code: string) => this.call("POST", `/api/shares/invites/${seg(code)}/undecline`);
  join = (code: string) => this.call("POST", "/api/shares/join", { code });

  private async call(method: string, path: string, body?: unknown, keepalive = false): Promise<ShareAnswer> {
    const init: RequestInit = {
      method,
      credentials: "same-origin",
      ...(body !== undefined ? { headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) } : {}),
      ...(keepalive ? { keepalive: true } : {}),
    };
    let answer: { status: number; text: string };
    try {
      answer = await this.transport.exchange(path, init);
    } catch {
      throw new ShareRequestFailed();
    }
    let json: unknown = null;
    try {
      json = answer.text === "" ? null : JSON.parse(answer.text);
    } catch {
      json = null;
    }
    return { status: answer.status, body: json };
  }
}

/** The answer of a call, or null when it threw: what the failure kinds read. */
export async function answerOf(call: Promise<ShareAnswer>): Promise<ShareAnswer | null> {
  try {
    return await call;
  } catch {
    return null;
  }
}
