// The HTTP core of the fixture: routing to the area modules, CORS, the body limit, armed faults and the log
// of requests. An area module exports routes(context) → [{method, path: RegExp, handle(request)}]; a
// handler returns {status, body} (body is JSON unless `raw` text is given).
import { createServer } from "node:http";
import { createServer as createTlsServer } from "node:https";
import { jsonError } from "./answers.mjs";
import { Faults } from "./faults.mjs";
import * as accounts from "./accounts.mjs";
import * as ai from "./ai.mjs";
import * as health from "./health.mjs";
import * as shares from "./shares.mjs";
import * as sync from "./sync.mjs";
import * as updates from "./updates.mjs";

export const BODY_MAX_BYTES = 4 * 1024 * 1024;
const STALL_MS = 2000;

const AREAS = [health, sync, accounts, ai, updates, shares];

function corsHeaders(request) {
  return {
    "Access-Control-Allow-Origin": request.headers.origin ?? "*",
    "Access-Control-Allow-Methods": "GET, POST, PATCH, DELETE, OPTIONS",
    "Access-Control-Allow-Headers": "Authorization, Content-Type, Accept",
    "Access-Control-Max-Age": "600",
    Vary: "Origin",
  };
}

function readBody(request) {
  return new Promise((resolve) => {
    const chunks = [];
    let size = 0;
    let over = false;
    request.on("data", (chunk) => {
      size += chunk.length;
      if (size > BODY_MAX_BYTES) over = true;
      else chunks.push(chunk);
    });
    request.on("end", () => resolve(over ? null : Buffer.concat(chunks).toString("utf8")));
    request.on("error", () => resolve(null));
  });
}

export function createFixtureServer(options = {}) {
  const context = { pageMax: options.pageMax ?? 5000, auth: options.auth ?? "none", requests: [], faults: new Faults() };
  const routes = AREAS.flatMap((area) => area.routes(context));
  const hanging = new Set();

  const control = [
    { method: "POST", path: /^\/__fixture\/fault$/, handle: (r) => context.faults.arm(r.json) },
    { method: "GET", path: /^\/__fixture\/requests$/, handle: () => ({ status: 200, body: context.requests }) },
    { method: "POST", path: /^\/__fixture\/compact$/, handle: () => sync.compactAll(context) },
    ...accounts.controls(context),
    ...ai.controls(context),
    ...updates.controls(context),
  ];

  // With a certificate and its key (PEM text) the fixture speaks HTTPS, as the program's update server does.
  const serve = async (request, response) => {
    const url = new URL(request.url ?? "/", "http://fixture");
    const path = url.pathname;
    const fault = path.startsWith("/__fixture/") ? null : context.faults.take(path, request.method);
    const cors = fault?.fault === "no_cors" ? {} : corsHeaders(request);
    const send = (answer) => {
      if (response.destroyed) return;
      const text = answer.raw ?? JSON.stringify(answer.body ?? null);
      const type = answer.raw !== undefined ? "text/html" : "application/json";
      response.writeHead(answer.status, { ...cors, "Content-Type": type, ...(answer.headers ?? {}) });
      response.end(text);
    };

    if (request.method === "OPTIONS") {
      if (!path.startsWith("/__fixture/")) {
        const asked = request.headers["access-control-request-headers"] ?? "";
        context.requests.push({ method: "OPTIONS", path, query: Object.fromEntries(url.searchParams), changes: null, bearer: false, asked });
      }
      response.writeHead(204, cors);
      response.end();
      return;
    }
    const body = await readBody(request);
    const entry = {
      method: request.method,
      path,
      query: Object.fromEntries(url.searchParams),
      changes: null,
      bearer: /^Bearer \S+/.test(request.headers.authorization ?? ""),
    };
    if (!path.startsWith("/__fixture/")) context.requests.push(entry);
    if (body === null) return send(jsonError(413, "body_too_large"));
    let json;
    let form = null;
    if (/^application\/x-www-form-urlencoded/i.test(request.headers["content-type"] ?? "")) form = new URLSearchParams(body);
    else {
      try {
        json = body === "" ? null : JSON.parse(body);
      } catch {
        if (request.method === "POST") return send(jsonError(400, "invalid_json"));
      }
    }
    if (Array.isArray(json?.changes)) entry.changes = json.changes.length;
    // The assistant's requests are logged whole, so tests can check exactly what left the program.
    if (path.startsWith("/api/ai/") && json !== undefined) entry.body = json;

    if (fault) {
      const early = earlyFault(fault, url, request, response, hanging, entry);
      if (early === "handled") return;
      if (early) return send(early);
    }
    const route = [...control, ...routes].find((r) => r.method === request.method && r.path.test(path));
    // With accounts, the sync calls need a signed-in user's access token.
    const refused = context.auth === "accounts" && /^\/api\/(?:sync|shares)\b/.test(path) && !accounts.bearerUser(context, request.headers);
    // A share's channel is open to its members only, and to its editors only for pushes.
    const channel = /^\/api\/shares\/([^/]+)\/sync\/(\w+)$/.exec(path);
    const closed = !refused && channel && context.auth === "accounts" ? shares.channelRefusal(context, decodeURIComponentSafe(channel[1]), request.method, channel[2], request.headers) : null;
    let answer = refused
      ? jsonError(401, "unauthorized")
      : closed
        ? closed
        : route
        ? route.handle({ path, match: path.match(route.path), query: url.searchParams, json, form: form ?? new URLSearchParams(), headers: request.headers, fault: fault?.fault })
        : jsonError(404, "not_found");
    if (fault) {
      if (fault.fault === "accept_then_hang") return hang(response, hanging, entry);
      if (fault.fault === "repeat_page" && answer.status === 200 && answer.body && "hasMore" in answer.body) {
        answer = { status: 200, body: { ...answer.body, seq: Number(url.searchParams.get("since") ?? 0), hasMore: true } };
      }
      if (fault.fault === "stall_next") await new Promise((done) => setTimeout(done, fault.ms ?? STALL_MS));
    }
    send(answer);
  };
  const server = options.tls ? createTlsServer({ cert: options.tls.cert, key: options.tls.key }, serve) : createServer(serve);
  const scheme = options.tls ? "https" : "http";

  return {
    context,
    listen(port = 0) {
      return new Promise((resolve) => server.listen(port, "127.0.0.1", () => resolve(`${scheme}://127.0.0.1:${server.address().port}`)));
    },
    close() {
      for (const socket of hanging) socket.destroy();
      server.closeAllConnections?.();
      return new Promise((resolve) => server.close(() => resolve()));
    },
  };
}

function decodeURIComponentSafe(text) {
  try {
    return decodeURIComponent(text);
  } catch {
    return "";
  }
}

/** Keeps the request open; the log entry says when the client closed the connection. */
function hang(response, hanging, entry) {
  const socket = response.socket;
  if (socket) {
    hanging.add(socket);
    socket.on("close", () => {
      hanging.delete(socket);
      if (entry) entry.closedByClient = true;
    });
  }
  return "handled";
}

/** Faults that answer before (or instead of) the route; null lets the route run. */
function earlyFault(armed, url, request, response, hanging, entry) {
  const fault = armed.fault;
  switch (fault) {
    case "unauthorized":
      return jsonError(401, "unauthorized");
    case "server_error":
      return jsonError(500, "internal");
    case "cursor_expired":
      return jsonError(409, "cursor_expired");
    case "read_only":
      return jsonError(403, "read_only");
    case "share_ended":
      return jsonError(410, "share_ended");
    case "not_json":
      return { status: 200, raw: "<html><body>maintenance</body></html>" };
    case "bad_shape":
      return { status: 200, body: { unexpected: true } };
    case "empty_list":
      return { status: 200, body: [] };
    case "redirect":
      return { status: 307, body: null, headers: { Location: `http://127.0.0.1:${request.socket.localPort}/health` } };
    case "hang":
      return hang(response, hanging, entry);
    case "ai_quota":
      return jsonError(429, "ai_quota", { resetsAt: "2030-01-01T00:00:00.000Z" });
    case "service_unavailable":
      return jsonError(503, "unavailable");
    case "big_body":
      return { status: 200, raw: JSON.stringify({ summary: "x".repeat(300 * 1024) }) };
    case "drop":
      request.socket.destroy();
      return "handled";
    default:
      return null;
  }
}
