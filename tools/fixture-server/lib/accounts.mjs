// Accounts: sign-in (password, two-step with real time-based codes, recovery codes, sign-up, the browser flow
// through /authorize and /token with PKCE), refresh and sign-out, and the account calls. Access tokens are
// JWT-shaped (signed with this run's key) and name the user (sub, username); a refresh token is a session.
import { createHash, createHmac, randomBytes, timingSafeEqual } from "node:crypto";
import { jsonError } from "./answers.mjs";
import { base32, totpValid } from "./totp.mjs";

const LOCK_AFTER = 5;
const LOCK_SEC = 90;
const MFA_TOKEN_SEC = 300;
const CODE_SEC = 120;

const b64url = (buf) => Buffer.from(buf).toString("base64url");
const random = (n = 24) => b64url(randomBytes(n));
const isoNow = () => new Date().toISOString();

function hashPassword(password, salt = random(12)) {
  return { salt, hash: createHash("sha256").update(salt + "\0" + password).digest("base64") };
}

function passwordMatches(user, password) {
  if (typeof password !== "string") return false;
  const a = Buffer.from(hashPassword(password, user.password.salt).hash);
  const b = Buffer.from(user.password.hash);
  return a.length === b.length && timingSafeEqual(a, b);
}

const looksLikeEmail = (text) => typeof text === "string" && text.length <= 254 && /^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(text);

export function accountsState(context) {
  context.accounts ??= {
    key: randomBytes(32),
    users: new Map(), // id -> user
    sessions: new Map(), // refresh token -> session
    mfa: new Map(), // mfa token -> {userId, until}
    codes: new Map(), // authorization code -> {userId, challenge, redirect, until}
    tokenLifeSec: 900,
    lastCreated: null,
    signupsOpen: true,
    loggedOut: [], // refresh tokens sent to logout, for tests that check a sign-out revoked its token
    nextId: 1,
  };
  return context.accounts;
}

function record(user) {
  return {
    id: user.id,
    username: user.username,
    email: user.email,
    role: user.role,
    status: user.status,
    displayName: user.displayName,
    mfaEnabled: user.totp !== null,
    createdAt: user.createdAt,
    updatedAt: user.updatedAt,
    passwordChangedAt: user.passwordChangedAt,
    lastSignedInAt: user.lastSignedInAt,
    emailVerifiedAt: user.emailVerifiedAt,
    recoveryCodesLeft: user.recovery.length,
    passkeyCount: user.passkeys.length,
    grammaticalGender: user.grammaticalGender,
    locale: user.locale,
    digits: "latn",
    notifySharingEmails: true,
  };
}

// `username` (fixture control only) names the user as some servers do, by the full e-mail
export function createUser(context, { email, password, displayName = null, locale = "en", username = null }) {
  const s = accountsState(context);
  if (!looksLikeEmail(email) || typeof password !== "string" || password.length < 8) return jsonError(400, "weak_password");
  if ([...s.users.values()].some((u) => u.email.toLowerCase() === email.toLowerCase())) return jsonError(409, "email_taken");
  const now = isoNow();
  const user = {
    id: `u${s.nextId++}`,
    username: typeof username === "string" && username !== "" ? username : email.split("@")[0],
    email,
    role: "user",
    status: "active",
    displayName,
    password: hashPassword(password),
    totp: null,
    pendingTotp: null,
    recovery: [],
    passkeys: [],
    createdAt: now,
    updatedAt: now,
    passwordChangedAt: null,
    lastSignedInAt: null,
    emailVerifiedAt: null,
    grammaticalGender: "unspecified",
    locale: locale === "ar" ? "ar" : "en",
    failures: 0,
    lockedUntil: 0,
  };
  s.users.set(user.id, user);
  s.lastCreated = user.id;
  return { status: 201, body: { user: record(user) } };
}

function accessToken(s, user, session) {
  const header = b64url(JSON.stringify({ alg: "HS256", typ: "JWT" }));
  const exp = Math.floor(Date.now() / 1000) + s.tokenLifeSec;
  const payload = b64url(JSON.stringify({ sub: user.id, username: user.username, sid: session.id, exp }));
  const sig = b64url(createHmac("sha256", s.key).update(`${header}.${payload}`).digest());
  return `${header}.${payload}.${sig}`;
}

function issue(s, user, client = {}) {
  const session = {
    id: `s${random(6)}`,
    userId: user.id,
    app: typeof client.app === "string" ? client.app : "other",
    createdAt: isoNow(),
    lastUsedAt: isoNow(),
    refresh: random(),
  };
  s.sessions.set(session.refresh, session);
  user.lastSignedInAt = isoNow();
  return tokensFor(s, user, session);
}

function tokensFor(s, user, session) {
  return {
    access_token: accessToken(s, user, session),
    token_type: "Bearer",
    expires_in: s.tokenLifeSec,
    refresh_token: session.refresh,
    user: record(user),
  };
}

/** The user and session of a request's bearer token, or null. */
export function bearerUser(context, headers) {
  const s = accountsState(context);
  const m = /^Bearer (\S+)$/.exec(headers.authorization ?? "");
  if (!m) return null;
  const [header, payload, sig] = m[1].split(".");
  if (!header || !payload || !sig) return null;
  const expected = b64url(createHmac("sha256", s.key).update(`${header}.${payload}`).digest());
  if (sig.length !== expected.length || !timingSafeEqual(Buffer.from(sig), Buffer.from(expected))) return null;
  let claims;
  try {
    claims = JSON.parse(Buffer.from(payload, "base64url").toString());
  } catch {
    return null;
  }
  if (typeof claims.exp !== "number" || claims.exp * 1000 <= Date.now()) return null;
  const session = [...s.sessions.values()].find((x) => x.id === claims.sid);
  const user = s.users.get(claims.sub);
  if (!session || !user || user.status !== "active") return null;
  session.lastUsedAt = isoNow();
  return { user, session };
}

function recoveryCodes() {
  return Array.from({ length: 10 }, () => {
    const digits = randomBytes(5).toString("hex");
    return `${digits.slice(0, 5)}-${digits.slice(5)}`;
  });
}

function useCode(user, code) {
  if (typeof code !== "string") return false;
  const text = code.trim();
  if (user.totp && /^\d{6}$/.test(text) && totpValid(user.totp, text)) return true;
  const i = user.recovery.indexOf(text.toLowerCase());
  if (i < 0) return false;
  user.recovery.splice(i, 1);
  return true;
}

function login(s, json) {
  const identifier = typeof json?.identifier === "string" ? json.identifier.trim().toLowerCase() : "";
  const user = [...s.users.values()].find((u) => u.email.toLowerCase() === identifier);
  if (user && user.lockedUntil > Date.now()) {
    return jsonError(429, "locked", { retry_after: Math.ceil((user.lockedUntil - Date.now()) / 1000) });
  }
  if (!user || !passwordMatches(user, json?.password)) {
    if (user && ++user.failures >= LOCK_AFTER) {
      user.failures = 0;
      user.lockedUntil = Date.now() + LOCK_SEC * 1000;
      return jsonError(429, "locked", { retry_after: LOCK_SEC });
    }
    return jsonError(401, "invalid_credentials");
  }
  if (user.status !== "active") return jsonError(403, "account_disabled");
  user.failures = 0;
  if (user.totp) {
    const token = random();
    s.mfa.set(token, { userId: user.id, until: Date.now() + MFA_TOKEN_SEC * 1000 });
    return { status: 200, body: { mfa_required: true, mfa_token: token } };
  }
  return { status: 200, body: issue(s, user, json.client) };
}

function loginTotp(s, json) {
  const pending = typeof json?.mfa_token === "string" ? s.mfa.get(json.mfa_token) : undefined;
  if (!pending || pending.until < Date.now()) return jsonError(401, "invalid_mfa_token");
  const user = s.users.get(pending.userId);
  if (!user || !useCode(user, json.code)) return jsonError(400, "invalid_code");
  s.mfa.delete(json.mfa_token);
  return { status: 200, body: issue(s, user, json.client) };
}

function signup(context, s, json) {
  if (!s.signupsOpen) return jsonError(403, "signups_disabled");
  if (typeof json?.password !== "string" || json.password.length < 8) return jsonError(400, "weak_password");
  if (!looksLikeEmail(json.email)) return jsonError(400, "invalid_email");
  const created = createUser(context, { email: json.email, password: json.password, displayName: json.displayName ?? null, locale: json.locale });
  if (created.status !== 201) return created;
  return { status: 200, body: issue(s, s.users.get(created.body.user.id), json.client) };
}

function refresh(s, json) {
  const session = typeof json?.refresh_token === "string" ? s.sessions.get(json.refresh_token) : undefined;
  const user = session && s.users.get(session.userId);
  if (!session || !user) return jsonError(401, "invalid_refresh");
  s.sessions.delete(session.refresh);
  session.refresh = random();
  s.sessions.set(session.refresh, session);
  const { access_token, refresh_token, expires_in } = tokensFor(s, user, session);
  return { status: 200, body: { access_token, refresh_token, expires_in } };
}

function endSessions(s, user, keep) {
  let n = 0;
  for (const [token, session] of s.sessions) {
    if (session.userId === user.id && session !== keep) {
      s.sessions.delete(token);
      n++;
    }
  }
  return n;
}

function sessionRecord(session, current) {
  return {
    id: session.id,
    userId: session.userId,
    app: session.app,
    appVersion: null,
    clientName: null,
    clientVersion: null,
    os: "Linux",
    device: null,
    userAgent: null,
    createdAt: session.createdAt,
    lastUsedAt: session.lastUsedAt,
    expiresAt: new Date(Date.now() + 30 * 86400_000).toISOString(),
    current: session === current,
  };
}

function authorize(s, query) {
  const redirect = query.get("redirect_uri") ?? "";
  let target;
  try {
    target = new URL(redirect);
  } catch {
    return { status: 400, raw: "<p>bad redirect</p>" };
  }
  if (target.protocol !== "http:" || target.hostname !== "127.0.0.1") return { status: 400, raw: "<p>redirect must be loopback</p>" };
  const user = s.lastCreated && s.users.get(s.lastCreated);
  if (!user || query.get("code_challenge_method") !== "S256" || !query.get("code_challenge") || query.get("client_id") !== "nimbra-desktop") {
    target.searchParams.set("error", "invalid_request");
  } else {
    const code = random();
    s.codes.set(code, { userId: user.id, challenge: query.get("code_challenge"), redirect, until: Date.now() + CODE_SEC * 1000 });
    target.searchParams.set("code", code);
  }
  target.searchParams.set("state", query.get("state") ?? "");
  return { status: 302, body: null, headers: { Location: target.href } };
}

function token(s, form) {
  const code = form.get("code") ?? "";
  const grant = s.codes.get(code);
  s.codes.delete(code);
  if (form.get("grant_type") !== "authorization_code" || !grant || grant.until < Date.now()) return jsonError(400, "invalid_grant");
  if (form.get("redirect_uri") !== grant.redirect) return jsonError(400, "invalid_grant");
  const verifier = form.get("code_verifier") ?? "";
  if (b64url(createHash("sha256").update(verifier).digest()) !== grant.challenge) return jsonError(400, "invalid_grant");
  const user = s.users.get(grant.userId);
  const t = issue(s, user, { app: "desktop" });
  return { status: 200, body: { access_token: t.access_token, token_type: "Bearer", expires_in: t.expires_in, refresh_token: t.refresh_token } };
}

const RESULT_PAGE = (name) => `<!doctype html><meta charset="utf-8"><title>${name}</title><p>${name}</p>`;

export function routes(context) {
  const s = accountsState(context);
  // A call that needs a signed-in user: the handler gets {user, session}.
  const signedIn = (handle) => (request) => {
    const who = bearerUser(context, request.headers);
    return who ? handle(who, request) : jsonError(401, "unauthorized");
  };
  return [
    { method: "POST", path: /^\/api\/auth\/login$/, handle: ({ json }) => login(s, json) },
    { method: "POST", path: /^\/api\/auth\/login\/totp$/, handle: ({ json }) => loginTotp(s, json) },
    { method: "POST", path: /^\/api\/auth\/signup$/, handle: ({ json }) => signup(context, s, json) },
    { method: "POST", path: /^\/api\/auth\/refresh$/, handle: ({ json }) => refresh(s, json) },
    {
      method: "POST",
      path: /^\/api\/auth\/logout$/,
      handle: ({ json }) => {
        if (typeof json?.refresh_token === "string") {
          s.loggedOut.push(json.refresh_token);
          s.sessions.delete(json.refresh_token);
        }
        return { status: 204, body: null };
      },
    },
    { method: "GET", path: /^\/api\/auth\/me$/, handle: signedIn(({ user }) => ({ status: 200, body: { user: record(user) } })) },
    {
      method: "PATCH",
      path: /^\/api\/auth\/profile$/,
      handle: signedIn(({ user }, { json }) => {
        if (json?.email !== undefined && json.email !== user.email) {
          if (!passwordMatches(user, json.password)) return jsonError(400, "invalid_password");
          if (!looksLikeEmail(json.email)) return jsonError(400, "invalid_email");
          if ([...s.users.values()].some((u) => u !== user && u.email.toLowerCase() === json.email.toLowerCase())) return jsonError(409, "email_taken");
          user.email = json.email;
          user.emailVerifiedAt = null;
        }
        if (typeof json?.displayName === "string") user.displayName = json.displayName.trim() === "" ? null : json.displayName.trim();
        if (["masculine", "feminine", "unspecified"].includes(json?.grammaticalGender)) user.grammaticalGender = json.grammaticalGender;
        user.updatedAt = isoNow();
        return { status: 200, body: { user: record(user) } };
      }),
    },
    {
      method: "POST",
      path: /^\/api\/auth\/password$/,
      handle: signedIn(({ user, session }, { json }) => {
        if (!passwordMatches(user, json?.currentPassword)) return jsonError(400, "invalid_password");
        if (typeof json?.newPassword !== "string" || json.newPassword.length < 8) return jsonError(400, "weak_password");
        user.password = hashPassword(json.newPassword);
        user.passwordChangedAt = isoNow();
        const revokedSessions = endSessions(s, user, session);
        return { status: 200, body: { ok: true, passwordChangedAt: user.passwordChangedAt, revokedSessions } };
      }),
    },
    {
      method: "POST",
      path: /^\/api\/auth\/totp\/enroll$/,
      handle: signedIn(({ user }) => {
        if (user.totp) return jsonError(409, "already_enabled");
        user.pendingTotp = base32(randomBytes(20));
        const label = encodeURIComponent(`Nimbra:${user.email}`);
        return { status: 200, body: { secret: user.pendingTotp, uri: `otpauth://totp/${label}?secret=${user.pendingTotp}&issuer=Nimbra` } };
      }),
    },
    {
      method: "POST",
      path: /^\/api\/auth\/totp\/activate$/,
      handle: signedIn(({ user }, { json }) => {
        if (!user.pendingTotp) return jsonError(409, "not_enrolled");
        if (typeof json?.code !== "string" || !totpValid(user.pendingTotp, json.code.trim())) return jsonError(400, "invalid_code");
        user.totp = user.pendingTotp;
        user.pendingTotp = null;
        user.recovery = recoveryCodes();
        return { status: 200, body: { recoveryCodes: [...user.recovery] } };
      }),
    },
    {
      method: "POST",
      path: /^\/api\/auth\/totp\/disable$/,
      handle: signedIn(({ user }, { json }) => {
        if (!user.totp || !useCode(user, json?.code)) return jsonError(400, "invalid_code");
        user.totp = null;
        user.recovery = [];
        return { status: 200, body: { ok: true } };
      }),
    },
    {
      method: "POST",
      path: /^\/api\/auth\/totp\/recovery-codes$/,
      handle: signedIn(({ user }) => {
        if (!user.totp) return jsonError(409, "not_enabled");
        user.recovery = recoveryCodes();
        return { status: 200, body: { recoveryCodes: [...user.recovery] } };
      }),
    },
    {
      method: "POST",
      path: /^\/api\/auth\/email\/verify\/send$/,
      handle: signedIn(({ user }) => ({ status: 200, body: user.emailVerifiedAt ? { alreadyVerified: true } : { sent: true } })),
    },
    {
      method: "GET",
      path: /^\/api\/auth\/sessions$/,
      handle: signedIn(({ user, session }) => ({
        status: 200,
        body: { sessions: [...s.sessions.values()].filter((x) => x.userId === user.id).map((x) => sessionRecord(x, session)) },
      })),
    },
    {
      method: "POST",
      path: /^\/api\/auth\/sessions\/revoke-others$/,
      handle: signedIn(({ user, session }) => ({ status: 200, body: { ok: true, revoked: endSessions(s, user, session) } })),
    },
    {
      method: "DELETE",
      path: /^\/api\/auth\/sessions\/([^/]+)$/,
      handle: signedIn(({ user }, { match }) => {
        const id = decodeURIComponent(match[1]);
        const found = [...s.sessions.entries()].find(([, x]) => x.id === id && x.userId === user.id);
        if (!found) return jsonError(404, "not_found");
        s.sessions.delete(found[0]);
        return { status: 204, body: null };
      }),
    },
    { method: "GET", path: /^\/api\/auth\/passkeys$/, handle: signedIn(({ user }) => ({ status: 200, body: { passkeys: user.passkeys } })) },
    {
      method: "DELETE",
      path: /^\/api\/auth\/passkeys\/([^/]+)$/,
      handle: signedIn(({ user }, { match }) => {
        const before = user.passkeys.length;
        user.passkeys = user.passkeys.filter((p) => p.id !== decodeURIComponent(match[1]));
        return before === user.passkeys.length ? jsonError(404, "not_found") : { status: 204, body: null };
      }),
    },
    {
      method: "POST",
      path: /^\/api\/account\/delete$/,
      handle: signedIn(({ user }, { json }) => {
        if (typeof json?.confirm !== "string" || json.confirm.trim().toLowerCase() !== user.email.toLowerCase()) return jsonError(400, "confirmation_mismatch");
        if (!passwordMatches(user, json.password)) return jsonError(400, "invalid_password");
        if (user.totp && !useCode(user, json.code)) return jsonError(400, "invalid_code");
        endSessions(s, user, null);
        s.users.delete(user.id);
        return { status: 200, body: { ok: true, deleted: true } };
      }),
    },
    { method: "GET", path: /^\/authorize$/, handle: ({ query }) => authorize(s, query) },
    { method: "POST", path: /^\/token$/, handle: ({ form }) => token(s, form) },
    { method: "GET", path: /^\/desktop\/([a-z-]+)$/, handle: ({ match }) => ({ status: 200, raw: RESULT_PAGE(match[1]) }) },
  ];
}

/** Control calls: create a user; set the life of new access tokens; open or close sign-ups. */
export function controls(context) {
  const s = accountsState(context);
  return [
    { method: "POST", path: /^\/__fixture\/users$/, handle: ({ json }) => createUser(context, json ?? {}) },
    {
      method: "POST",
      path: /^\/__fixture\/token-life$/,
      handle: ({ json }) => {
        if (!Number.isInteger(json?.seconds) || json.seconds < 1) return jsonError(400, "invalid_seconds");
        s.tokenLifeSec = json.seconds;
        return { status: 200, body: { ok: true } };
      },
    },
    { method: "GET", path: /^\/__fixture\/logouts$/, handle: () => ({ status: 200, body: s.loggedOut }) },
    {
      method: "POST",
      path: /^\/__fixture\/signups$/,
      handle: ({ json }) => {
        s.signupsOpen = json?.open !== false;
        return { status: 200, body: { ok: true } };
      },
    },
  ];
}
