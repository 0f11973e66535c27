// The sync calls (push, pull, deletions, count) on /api/sync and /api/shares/{id}/sync. Each scope keeps one
// ordered history that every client reads, so clients that replay it converge. Compaction keeps each row's
// winning version at its latest position and moves deleted rows to the deletions feed; cursors behind the
// compaction point are then refused with cursor_expired.
import { jsonError } from "./answers.mjs";
import { bearerUser } from "./accounts.mjs";
import { changeProblem, replaces } from "./wire.mjs";

const scopes = new WeakMap();

function historyOf(context, scope) {
  let all = scopes.get(context);
  if (!all) scopes.set(context, (all = new Map()));
  let history = all.get(scope);
  if (!history) all.set(scope, (history = { entries: [], head: 0, compactedAt: 0, deletions: [], issued: new Set() }));
  return history;
}

function readCount(query, name, fallback) {
  const text = query.get(name);
  if (text === null) return fallback;
  return /^\d{1,15}$/.test(text) ? Number(text) : NaN;
}

function firstAfter(list, since) {
  let lo = 0;
  let hi = list.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (list[mid].seq <= since) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

function push(history, json) {
  const changes = json?.changes;
  if (!Array.isArray(changes)) return jsonError(400, "invalid_body");
  for (let i = 0; i < changes.length; i++) {
    const problem = changeProblem(changes[i]);
    if (problem) return jsonError(400, "invalid_change", { index: i, detail: problem });
  }
  const at = new Date().toISOString();
  for (const change of changes) {
    const { entity, id, op, data, updatedAt, origin } = change;
    history.entries.push({ seq: ++history.head, at, change: { entity, id, op, data, updatedAt, origin } });
  }
  return { status: 200, body: { seq: history.head, accepted: changes.length, ignored: 0 } };
}

function pull(history, query, pageMax) {
  const since = readCount(query, "since", 0);
  const limit = Math.min(readCount(query, "limit", pageMax), pageMax);
  if (!Number.isFinite(since) || !Number.isFinite(limit) || limit < 1) return jsonError(400, "invalid_query");
  // a cursor from before the compaction is behind what is kept; one this history gave out since is not
  if (since > 0 && since < history.compactedAt && !history.issued.has(since)) return jsonError(409, "cursor_expired");
  const start = firstAfter(history.entries, since);
  const page = history.entries.slice(start, start + limit);
  const seq = page.length > 0 ? page[page.length - 1].seq : Math.max(since, history.head);
  if (history.compactedAt > 0) history.issued.add(seq);
  return { status: 200, body: { changes: page.map((e) => e.change), seq, hasMore: start + limit < history.entries.length } };
}

function deletions(history, query) {
  const since = readCount(query, "since", 0);
  const limit = Math.min(readCount(query, "limit", 1000), 5000);
  if (!Number.isFinite(since) || !Number.isFinite(limit) || limit < 1) return jsonError(400, "invalid_query");
  const start = firstAfter(history.deletions, since);
  const page = history.deletions.slice(start, start + limit);
  const more = start + limit < history.deletions.length;
  return { status: 200, body: { records: page, next: more ? page[page.length - 1].seq : null } };
}

function count(history, query) {
  const since = readCount(query, "since", 0);
  if (!Number.isFinite(since)) return jsonError(400, "invalid_query");
  const after = history.entries.slice(firstAfter(history.entries, since));
  const tasks = new Set(after.filter((e) => e.change.entity === "task" && e.change.op === "put").map((e) => e.change.id));
  return { status: 200, body: { changes: after.length, tasks: tasks.size } };
}

function isDeleted(change) {
  return change.op === "delete" || (change.data !== null && change.data.deleted_at !== null && change.data.deleted_at !== undefined);
}

function compact(history) {
  const rows = new Map();
  for (const entry of history.entries) {
    const key = `${entry.change.entity}\u0000${entry.change.id}`;
    const row = rows.get(key);
    if (!row) rows.set(key, { winner: entry, last: entry.seq });
    else {
      row.last = entry.seq;
      if (replaces(entry.change, row.winner.change)) row.winner = entry;
    }
  }
  const kept = [];
  for (const { winner, last } of rows.values()) {
    const c = winner.change;
    if (isDeleted(c)) {
      const stamp = typeof c.data?.deleted_at === "string" ? c.data.deleted_at : c.updatedAt || winner.at;
      history.deletions.push({ entity: c.entity, id: c.id, deletedAt: stamp, seq: last });
    } else kept.push({ seq: last, at: winner.at, change: c });
  }
  history.entries = kept.sort((a, b) => a.seq - b.seq);
  history.deletions.sort((a, b) => a.seq - b.seq);
  history.compactedAt = history.head;
  history.issued.clear();
}

export function compactAll(context) {
  for (const history of scopes.get(context)?.values() ?? []) compact(history);
  return { status: 200, body: { compacted: true } };
}

export function routes(context) {
  // with accounts, each user's personal data is a history of its own, as on a real server
  const personal = (headers) => (context.auth === "accounts" ? `personal:${bearerUser(context, headers)?.user.id ?? ""}` : "personal");
  const scopeOf = (match, headers) => (match[1] === undefined ? personal(headers) : `share:${decodeURIComponent(match[1])}`);
  const base = "^(?:/api/sync|/api/shares/([^/]+)/sync)";
  const route = (method, suffix, handle) => ({
    method,
    path: new RegExp(`${base}/${suffix}$`),
    handle: (r) => handle(historyOf(context, scopeOf(r.match, r.headers)), r),
  });
  return [
    route("POST", "push", (h, r) => (r.query.get("proto") === "2" ? push(h, r.json) : jsonError(400, "proto_unsupported"))),
    route("GET", "pull", (h, r) => pull(h, r.query, context.pageMax)),
    route("GET", "deletions", (h, r) => deletions(h, r.query)),
    route("GET", "count", (h, r) => count(h, r.query)),
  ];
}
