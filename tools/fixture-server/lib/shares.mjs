// Shares: a list or a project shared by its owner with editors and viewers, e-mail invitations and invite
// codes, joining, leaving and stopping. The remote decides who may do what: only the owner manages members,
// invites and the share; a viewer's push to the share's channel is refused with read_only; the channel of a
// stopped share, or of one the user no longer belongs to, answers share_ended.
import { randomBytes, randomUUID } from "node:crypto";
import { jsonError } from "./answers.mjs";
import { accountsState, bearerUser } from "./accounts.mjs";

const CODE_ALPHABET = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
const ROLES = new Set(["editor", "viewer"]);
const looksLikeEmail = (text) => typeof text === "string" && text.length <= 254 && /^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(text);
const ok = (body = { ok: true }, status = 200) => ({ status, body });

function sharesState(context) {
  context.shares ??= { byId: new Map() };
  return context.shares;
}

function newCode(state) {
  for (;;) {
    const bytes = randomBytes(8);
    const code = [...bytes].map((b) => CODE_ALPHABET[b % CODE_ALPHABET.length]).join("");
    if (![...state.byId.values()].some((share) => share.invites.has(code))) return code;
  }
}

const person = (user) => ({ displayName: user.displayName, email: user.email, grammaticalGender: user.grammaticalGender });

function shareRecord(context, share, userId) {
  const owner = accountsState(context).users.get(share.ownerId);
  const role = share.members.get(userId)?.role;
  return {
    id: share.id,
    entity: share.entity,
    entityId: share.entityId,
    title: share.title,
    role,
    status: "active",
    owner: { userId: share.ownerId, ...person(owner) },
    memberCount: share.members.size,
    inviteCodeCount: role === "owner" ? [...share.invites.values()].filter((i) => i.kind === "code").length : null,
  };
}

function memberRecord(context, userId, role) {
  const user = accountsState(context).users.get(userId);
  return { userId, email: user.email, displayName: user.displayName, username: user.username, role, status: "active", grammaticalGender: user.grammaticalGender };
}

const inviteRecord = (invite) => ({
  code: invite.code,
  kind: invite.kind,
  role: invite.role,
  email: invite.email,
  maxUses: invite.maxUses,
  uses: invite.uses,
  expiresAt: invite.expiresAt,
  ...(invite.accountExists !== undefined ? { accountExists: invite.accountExists } : {}),
});

const usable = (invite) => (invite.maxUses === null || invite.uses < invite.maxUses) && (invite.expiresAt === null || Date.parse(invite.expiresAt) > Date.now());

/** The share a member may see: 404 when it is unknown or stopped, 403 when the user is not (or no longer) in it. */
function reachable(state, id, user) {
  const share = state.byId.get(id);
  if (!share || share.stopped) return { refused: jsonError(404, "not_found") };
  if (!share.members.has(user.id)) return { refused: jsonError(403, "forbidden") };
  return { share };
}

function owned(state, id, user) {
  const found = reachable(state, id, user);
  if (found.refused) return found;
  if (found.share.ownerId !== user.id) return { refused: jsonError(403, "forbidden") };
  return found;
}

function inviteByCode(state, code) {
  for (const share of state.byId.values()) {
    const invite = share.invites.get(code);
    if (invite) return { share, invite };
  }
  return null;
}

function addMember(share, userId, role) {
  share.members.set(userId, { role });
}

/** The answer refusing a share channel's call, or null when the user may make it. */
export function channelRefusal(context, shareId, method, suffix, headers) {
  const who = bearerUser(context, headers);
  if (!who) return jsonError(401, "unauthorized");
  const share = sharesState(context).byId.get(shareId);
  const member = share?.members.get(who.user.id);
  if (!share || share.stopped || !member) return jsonError(410, "share_ended");
  if (method === "POST" && suffix === "push" && member.role === "viewer") return jsonError(403, "read_only");
  return null;
}

export function routes(context) {
  const state = sharesState(context);
  const users = () => accountsState(context).users;
  const signedIn = (handle) => (request) => {
    const who = bearerUser(context, request.headers);
    return who ? handle(who.user, request) : jsonError(401, "unauthorized");
  };
  const ID = "([^/]+)";
  const route = (method, path, handle) => ({ method, path: new RegExp(`^/api/shares${path}$`), handle: signedIn(handle) });
  const decode = (part) => {
    try {
      return decodeURIComponent(part);
    } catch {
      return "";
    }
  };
  return [
    route("GET", "", (user) =>
      ok(
        [...state.byId.values()].filter((s) => !s.stopped && s.members.has(user.id)).map((s) => shareRecord(context, s, user.id)),
      ),
    ),
    route("POST", "", (user, { json }) => {
      const { entity, entityId, title } = json ?? {};
      if ((entity !== "list" && entity !== "project") || typeof entityId !== "string" || entityId === "" || typeof title !== "string") {
        return jsonError(400, "invalid_body");
      }
      const share = { id: `shr_${randomUUID()}`, entity, entityId, title, ownerId: user.id, stopped: false, members: new Map(), invites: new Map() };
      addMember(share, user.id, "owner");
      state.byId.set(share.id, share);
      return ok(shareRecord(context, share, user.id), 201);
    }),
    route("GET", "/invitations", (user) => {
      const mine = [];
      for (const share of state.byId.values()) {
        if (share.stopped || share.members.has(user.id)) continue;
        for (const invite of share.invites.values()) {
          if (invite.kind !== "email" || invite.declined || invite.email.toLowerCase() !== user.email.toLowerCase()) continue;
          mine.push({ code: invite.code, entity: share.entity, title: share.title, role: invite.role, inviter: person(users().get(share.ownerId)), invitedAt: invite.createdAt });
        }
      }
      return ok(mine);
    }),
    route("POST", "/join", (user, { json }) => {
      const found = typeof json?.code === "string" ? inviteByCode(state, json.code) : null;
      if (!found || found.share.stopped || found.invite.kind !== "code") return jsonError(404, "not_found");
      if (found.share.members.has(user.id)) return jsonError(409, "already_member");
      if (!usable(found.invite)) return jsonError(409, "code_exhausted");
      found.invite.uses++;
      addMember(found.share, user.id, found.invite.role);
      return ok({ title: found.share.title, shareId: found.share.id });
    }),
    route("POST", `/invites/${ID}/(accept|decline|undecline)`, (user, { match }) => {
      const found = inviteByCode(state, decode(match[1]));
      if (!found || found.share.stopped || found.invite.kind !== "email" || found.invite.email.toLowerCase() !== user.email.toLowerCase()) {
        return jsonError(404, "not_found");
      }
      const { share, invite } = found;
      if (match[2] === "decline") invite.declined = true;
      else if (match[2] === "undecline") invite.declined = false;
      else {
        if (!share.members.has(user.id)) addMember(share, user.id, invite.role);
        share.invites.delete(invite.code);
      }
      return ok();
    }),
    route("DELETE", `/${ID}`, (user, { match }) => {
      const found = owned(state, decode(match[1]), user);
      if (found.refused) return found.refused;
      found.share.stopped = true;
      return ok();
    }),
    route("GET", `/${ID}/members`, (user, { match }) => {
      const found = reachable(state, decode(match[1]), user);
      if (found.refused) return found.refused;
      const all = [...found.share.members.entries()].map(([id, m]) => memberRecord(context, id, m.role));
      return ok(all.sort((a, b) => (a.role === "owner" ? -1 : b.role === "owner" ? 1 : 0)));
    }),
    route("POST", `/${ID}/members`, (user, { match, json }) => {
      const found = owned(state, decode(match[1]), user);
      if (found.refused) return found.refused;
      const { email, role } = json ?? {};
      if (!looksLikeEmail(email) || !ROLES.has(role)) return jsonError(400, "invalid_body");
      const lower = email.toLowerCase();
      const { share } = found;
      if ([...share.members.keys()].some((id) => users().get(id)?.email.toLowerCase() === lower)) return jsonError(409, "already_member");
      if ([...share.invites.values()].some((i) => i.kind === "email" && i.email.toLowerCase() === lower)) return jsonError(409, "already_invited");
      const accountExists = [...users().values()].some((u) => u.email.toLowerCase() === lower);
      const invite = { code: newCode(state), kind: "email", role, email, maxUses: 1, uses: 0, expiresAt: null, accountExists, createdAt: new Date().toISOString() };
      share.invites.set(invite.code, invite);
      return ok({ kind: "pending", email, code: invite.code, role, expiresAt: null, accountExists }, 201);
    }),
    route("PATCH", `/${ID}/members/${ID}`, (user, { match, json }) => {
      const found = owned(state, decode(match[1]), user);
      if (found.refused) return found.refused;
      const member = found.share.members.get(decode(match[2]));
      if (!member || member.role === "owner") return jsonError(404, "not_found");
      if (!ROLES.has(json?.role)) return jsonError(400, "invalid_body");
      member.role = json.role;
      return ok();
    }),
    route("DELETE", `/${ID}/members/${ID}`, (user, { match }) => {
      const found = reachable(state, decode(match[1]), user);
      if (found.refused) return found.refused;
      const target = decode(match[2]);
      const { share } = found;
      const leaving = target === user.id;
      if (!leaving && share.ownerId !== user.id) return jsonError(403, "forbidden");
      if (target === share.ownerId) return jsonError(409, "owner_cannot_leave");
      if (!share.members.delete(target)) return jsonError(404, "not_found");
      return ok();
    }),
    route("GET", `/${ID}/invites`, (user, { match }) => {
      const found = owned(state, decode(match[1]), user);
      return found.refused ?? ok([...found.share.invites.values()].filter((i) => !i.declined).map(inviteRecord));
    }),
    route("POST", `/${ID}/invites`, (user, { match, json }) => {
      const found = owned(state, decode(match[1]), user);
      if (found.refused) return found.refused;
      const { role, maxUses = null, expiresAt = null, email } = json ?? {};
      const validUses = maxUses === null || (Number.isInteger(maxUses) && maxUses > 0);
      const validExpiry = expiresAt === null || (typeof expiresAt === "string" && Number.isFinite(Date.parse(expiresAt)));
      if (!ROLES.has(role) || !validUses || !validExpiry || (email !== undefined && email !== null && !looksLikeEmail(email))) return jsonError(400, "invalid_body");
      const invite = { code: newCode(state), kind: "code", role, email: email ?? null, maxUses, uses: 0, expiresAt, createdAt: new Date().toISOString() };
      found.share.invites.set(invite.code, invite);
      return ok(inviteRecord(invite), 201);
    }),
    route("DELETE", `/${ID}/invites/${ID}`, (user, { match }) => {
      const found = owned(state, decode(match[1]), user);
      if (found.refused) return found.refused;
      return found.share.invites.delete(decode(match[2])) ? ok() : jsonError(404, "not_found");
    }),
  ];
}
