// Faults armed by tests: each one hits the next `times` requests to `path` (every path but the fixture's own
// when none is given), in the order they were armed.
export const FAULTS = [
  "unauthorized",
  "server_error",
  "hang",
  "accept_then_hang",
  "not_json",
  "bad_shape",
  "empty_list",
  "repeat_page",
  "stall_next",
  "cursor_expired",
  "read_only",
  "share_ended",
  "proto1",
  "redirect",
  "drop",
  "no_cors",
  "ai_quota",
  "service_unavailable",
  "big_body",
];

export class Faults {
  armed = [];

  arm(request) {
    const { fault, path, times = 1, ms } = request ?? {};
    if (!FAULTS.includes(fault)) return { status: 400, body: { error: "unknown_fault" } };
    if (path !== undefined && (typeof path !== "string" || !path.startsWith("/"))) return { status: 400, body: { error: "bad_path" } };
    if (!Number.isInteger(times) || times < 1) return { status: 400, body: { error: "bad_times" } };
    if (ms !== undefined && (!Number.isInteger(ms) || ms < 0)) return { status: 400, body: { error: "bad_ms" } };
    this.armed.push({ fault, path, times, ms });
    return { status: 200, body: { armed: fault } };
  }

  /** The fault that hits this request, if any (used up once). A preflight only meets no_cors. */
  take(path, method) {
    const index = this.armed.findIndex((f) => (f.path === undefined || f.path === path) && (method !== "OPTIONS" || f.fault === "no_cors"));
    if (index < 0) return null;
    const fault = this.armed[index];
    if (--fault.times === 0) this.armed.splice(index, 1);
    return fault;
  }
}
