// The assistant's endpoints under /api/ai: the status with its quota, and suggestions, priority, summary and
// plan answers made from the request itself (so tests can predict them). A request needs a bearer: the API
// key set through /__fixture/ai, or a signed-in user's access token. Tests can queue one-shot answers (any
// status and body, or raw text) to play a misbehaving service.
import { jsonError } from "./answers.mjs";
import { bearerUser } from "./accounts.mjs";

function aiState(context) {
  context.ai ??= { apiKey: null, available: true, limit: null, used: 0, resetsAt: null, queued: [] };
  return context.ai;
}

function authorised(context, headers) {
  const s = aiState(context);
  const m = /^Bearer (\S+)$/.exec(headers.authorization ?? "");
  if (!m) return false;
  if (s.apiKey !== null && m[1] === s.apiKey) return true;
  return bearerUser(context, headers) !== null;
}

const cut = (text, max) => [...String(text)].slice(0, max).join("");

function answerFor(path, json, s) {
  switch (path) {
    case "/api/ai/subtasks": {
      const title = cut(json?.task?.title ?? "the task", 150);
      return { subtasks: [`Outline ${title}`, `Do ${title}`, `Check ${title}`] };
    }
    case "/api/ai/priority":
      return { importance: "high", urgency: "medium", reason: "It matters, but it can wait a day." };
    case "/api/ai/summary":
      return { summary: `You finished ${json?.week?.doneThisWeek ?? 0} tasks this week and ${json?.week?.overdue ?? 0} are overdue.` };
    case "/api/ai/plan": {
      const goal = cut(json?.plan?.goal ?? "Goal", 180);
      const existing = Array.isArray(json?.plan?.lists) ? json.plan.lists[0] : undefined;
      return {
        projects: [{ ref: "p1", name: goal, isNew: true }],
        lists: [existing ? { ref: "l1", name: existing, isNew: false, projectRef: null } : { ref: "l1", name: "Steps", isNew: true, projectRef: "p1" }],
        tasks: [
          { ref: "t1", title: `Start ${goal}`, notes: null, importance: "high", urgency: "medium", due: null, start: null, estimateMinutes: 90, listRef: "l1", parentRef: null },
          { ref: "t2", title: "First step", notes: null, importance: "none", urgency: "none", due: null, start: null, estimateMinutes: null, listRef: "l1", parentRef: "t1" },
        ],
      };
    }
    default:
      return null;
  }
}

export function routes(context) {
  const s = aiState(context);
  const quotaUsed = () => s.limit !== null && s.used >= s.limit;
  const guarded = (handle) => (request) => {
    if (!authorised(context, request.headers)) return jsonError(401, "unauthorized");
    const index = s.queued.findIndex((q) => q.path === undefined || q.path === request.path);
    if (index >= 0) {
      const [q] = s.queued.splice(index, 1);
      return q.raw !== undefined ? { status: q.status ?? 200, raw: q.raw } : { status: q.status ?? 200, body: q.body ?? null };
    }
    return handle(request);
  };
  const feature = guarded(({ path, json }) => {
    if (!s.available) return jsonError(503, "ai_provider_unavailable");
    if (quotaUsed()) return jsonError(429, "ai_quota", { resetsAt: s.resetsAt });
    if (json?.consent !== true) return jsonError(400, "consent_required");
    s.used += 1;
    return { status: 200, body: answerFor(path, json, s) };
  });
  return [
    { method: "GET", path: /^\/api\/ai\/status$/, handle: guarded(() => ({ status: 200, body: { available: s.available, limit: s.limit, used: s.used, resetsAt: s.resetsAt } })) },
    { method: "POST", path: /^\/api\/ai\/(?:subtasks|priority|summary|plan)$/, handle: feature },
  ];
}

/** POST /__fixture/ai {apiKey?, available?, limit?, used?, resetsAt?, queue?: [{path?, status?, body?, raw?}]}. */
export function controls(context) {
  const s = aiState(context);
  return [
    {
      method: "POST",
      path: /^\/__fixture\/ai$/,
      handle: ({ json }) => {
        const j = json ?? {};
        if (j.apiKey !== undefined) s.apiKey = typeof j.apiKey === "string" && j.apiKey !== "" ? j.apiKey : null;
        if (typeof j.available === "boolean") s.available = j.available;
        if (j.limit === null || Number.isInteger(j.limit)) s.limit = j.limit;
        if (Number.isInteger(j.used)) s.used = j.used;
        if (j.resetsAt === null || typeof j.resetsAt === "string") s.resetsAt = j.resetsAt;
        if (Array.isArray(j.queue)) s.queued.push(...j.queue.filter((q) => q && typeof q === "object"));
        return { status: 200, body: { ok: true } };
      },
    },
  ];
}
