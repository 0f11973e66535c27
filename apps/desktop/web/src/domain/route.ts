// The main window's routes and their page addresses: one route per view, printed as a path and query and read
// back from any address a user, a link or the page history hands in. Reading never fails: what it cannot read
// is the `notFound` route, which the view frame shows as "Page not found".
import { daysInMonth } from "./dates";
import { kNumber } from "../config/k";

export interface Panel {
  readonly taskId: string;
  /** Set when the task cannot be shown: the editor shows this state instead. */
  readonly state?: "locked" | "deleted" | "noaccess" | "notfound";
}

export type CalendarPeriod = "month" | "week" | "day";
export type BoardGroup = "status" | "priority" | "importance" | "urgency";
export type TimelineZoom = "days" | "weeks" | "months";
export type DashboardPeriod = 7 | 30 | 90;
/** An Upcoming bucket an address can open: "/upcoming#today". */
export type UpcomingTarget = "overdue" | "today" | "tomorrow" | "week" | "next" | "later" | "none";
export type ActivityKind = "status" | "time" | "edits" | "lists" | "lifecycle" | "comments";
export type SettingsSection =
  | "appearance"
  | "language"
  | "notifications"
  | "focus"
  | "keyboard"
  | "desktop"
  | "ai"
  | "account"
  | "data"
  | "backup"
  | "security"
  | "about";

interface Scoped {
  readonly scope?: string;
}
interface Paneled extends Scoped {
  readonly panel?: Panel;
}

export type Route =
  | ({ readonly view: "workspace"; readonly list: string; readonly smart?: undefined } & Paneled)
  | ({ readonly view: "workspace"; readonly smart: string; readonly list?: undefined } & Paneled)
  | ({ readonly view: "upcoming"; readonly bucket?: UpcomingTarget } & Paneled)
  | ({ readonly view: "matrix" } & Paneled)
  | ({ readonly view: "calendar"; readonly period: CalendarPeriod; readonly date: string } & Paneled)
  | ({ readonly view: "board"; readonly group?: BoardGroup } & Paneled)
  | ({ readonly view: "timeline"; readonly zoom?: TimelineZoom; readonly from?: string } & Paneled)
  | ({ readonly view: "dashboard"; readonly period?: DashboardPeriod } & Paneled)
  | ({ readonly view: "activity"; readonly filter?: "all" | readonly ActivityKind[] } & Paneled)
  | ({ readonly view: "settings"; readonly section: SettingsSection; readonly row?: string } & Scoped)
  | ({ readonly view: "templates" | "sharing" | "about" } & Scoped)
  | { readonly view: "join"; readonly code: string }
  | { readonly view: "task"; readonly taskId: string }
  | { readonly view: "notFound"; readonly path: string };

export type View = Route["view"];

/** The eight list views: they carry a project scope and the editor panel. */
export const LIST_VIEWS = ["workspace", "upcoming", "calendar", "board", "timeline", "matrix", "dashboard", "activity"] as const;
export type ListView = (typeof LIST_VIEWS)[number];
export const isListView = (view: View): view is ListView => (LIST_VIEWS as readonly string[]).includes(view);

export const SETTINGS_SECTIONS: readonly SettingsSection[] = ["appearance", "language", "notifications", "focus", "keyboard", "desktop", "ai", "account", "data", "backup", "security", "about"];
const SETTINGS_ALIASES: Readonly<Record<string, SettingsSection>> = {
  general: "appearance",
  theme: "appearance",
  system: "desktop",
  sources: "data",
  sync: "data",
  pin: "security",
  region: "language",
  shortcuts: "keyboard",
};
const UPCOMING_TARGETS: readonly UpcomingTarget[] = ["overdue", "today", "tomorrow", "week", "next", "later", "none"];
const ACTIVITY_KINDS: readonly ActivityKind[] = ["status", "time", "edits", "lists", "lifecycle", "comments"];
const BOARD_GROUPS: readonly BoardGroup[] = ["status", "priority", "importance", "urgency"];
const ZOOMS: readonly TimelineZoom[] = ["days", "weeks", "months"];
const PERIODS: readonly CalendarPeriod[] = ["month", "week", "day"];
const NOT_FOUND_PATH_MAX = 2048;
const ROW_NAME = /^[A-Za-z][A-Za-z0-9_-]{0,63}$/;

// ---- printing ----

const segment = (text: string) => encodeURIComponent(text);
// "," stays literal in query values, so that an activity filter reads "status,time".
const queryValue = (text: string) => encodeURIComponent(text).replace(/%2C/gi, ",");

/**
 * The page address of a route.
 *
 *     formatAddress({ view: "workspace", list: "all", panel: { taskId: "task_1" } })   // "/workspace/all?task=task_1"
 */
export function formatAddress(route: Route): string {
  const query: [string, string][] = [];
  let path: string;
  switch (route.view) {
    case "workspace":
      path = route.smart !== undefined ? `/workspace/smart/${segment(route.smart)}` : route.list === "all" ? "/workspace/all" : `/workspace/lists/${segment(route.list)}`;
      break;
    case "calendar":
      path = `/calendar/${route.period}/${route.date}`;
      break;
    case "board":
      path = "/board";
      if (route.group) query.push(["group", route.group]);
      break;
    case "timeline":
      path = "/timeline";
      if (route.zoom) query.push(["zoom", route.zoom]);
      if (route.from) query.push(["from", route.from]);
      break;
    case "dashboard":
      path = "/dashboard";
      if (route.period) query.push(["period", String(route.period)]);
      break;
    case "activity":
      path = "/activity";
      if (route.filter) query.push(["filter", route.filter === "all" ? "all" : route.filter.join(",")]);
      break;
    case "settings":
      path = `/settings/${route.section}`;
      break;
    case "join":
      return `/join/${segment(route.code)}`;
    case "task":
      return `/tasks/${segment(route.taskId)}`;
    case "notFound":
      return route.path;
    default:
      path = `/${route.view}`;
  }
  if ("scope" in route && route.scope !== undefined) query.push(["project", route.scope]);
  if ("panel" in route && route.panel !== undefined) query.push(["task", route.panel.taskId]);
  const search = query.map(([key, value]) => `${key}=${queryValue(value)}`).join("&");
  const address = search ? `${path}?${search}` : path;
  if (route.view === "upcoming" && route.bucket) return `${address}#${route.bucket}`;
  return route.view === "settings" && route.row ? `${address}#${route.row}` : address;
}

// ---- reading ----

/** What reading an address gives: the route, and whether it is a bare view that opens its remembered place. */
export interface ParsedAddress {
  readonly route: Route;
  /** "/calendar" and "/workspace" alone: the router opens the view's remembered place (keeping scope and panel). */
  readonly remembered?: "calendar" | "workspace";
  /** The address was an alias or a bare form and is rewritten to the route's own address. */
  readonly rewritten?: boolean;
}

const notFound = (address: string): ParsedAddress => ({ route: { view: "notFound", path: address.slice(0, NOT_FOUND_PATH_MAX) } });

function decodeSegment(text: string): string | null {
  try {
    return decodeURIComponent(text);
  } catch {
    return null;
  }
}

const validId = (id: string) => id !== "" && id !== "." && id !== "..";

function realDate(text: string | null): text is string {
  if (text === null) return false;
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (!match) return false;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  return month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month);
}

function inviteCode(code: string): boolean {
  if (!/^[A-Za-z0-9]+(?:-[A-Za-z0-9]+)?$/.test(code)) return false;
  return code.replace("-", "").length === kNumber("inviteCodeLen");
}

/**
 * Reads a page address (a path with an optional query and fragment) into a route.
 *
 *     parseAddress("/calendar/month/2028-02-29").route   // { view: "calendar", period: "month", date: "2028-02-29" }
 *     parseAddress("/calendar/month/2026-02-29").route   // { view: "notFound", path: "/calendar/month/2026-02-29" }
 */
export function parseAddress(address: string): ParsedAddress {
  // 1. The fragment names a settings row or an Upcoming bucket at most; back-slashes are no separators; exactly one leading "/".
  const hashAt = address.indexOf("#");
  const fragment = hashAt >= 0 ? address.slice(hashAt + 1) : "";
  let text = (hashAt >= 0 ? address.slice(0, hashAt) : address).replace(/\\/g, "%5C");
  text = "/" + text.replace(/^\/+/, "");
  const queryAt = text.indexOf("?");
  let path = queryAt >= 0 ? text.slice(0, queryAt) : text;
  const query = new URLSearchParams(queryAt >= 0 ? text.slice(queryAt + 1) : "");
  if (path.length > 1 && path.endsWith("/")) path = path.slice(0, -1);
  const raw = path === "/" ? [] : path.slice(1).split("/");
  const segments: string[] = [];
  for (const piece of raw) {
    const decoded = piece === "" ? null : decodeSegment(piece);
    if (decoded === null) return notFound(text);
    segments.push(decoded);
  }
  const scoped = (): Scoped => {
    const project = query.get("project");
    return project !== null && validId(project) ? { scope: project } : {};
  };
  const paneled = (): Paneled => {
    const taskId = query.get("task");
    return { ...scoped(), ...(taskId !== null && validId(taskId) ? { panel: { taskId } } : {}) };
  };
  // 2.
  const bucket = (): { bucket?: UpcomingTarget } => ((UPCOMING_TARGETS as readonly string[]).includes(fragment) ? { bucket: fragment as UpcomingTarget } : {});
  if (segments.length === 0) return { route: { view: "upcoming", ...bucket(), ...paneled() } };
  if (segments.length > 3) return notFound(text);
  const [head, second, third] = segments as [string, string?, string?];
  const alone = segments.length === 1;
  // 3.
  switch (head) {
    case "upcoming":
      return alone ? { route: { view: head, ...bucket(), ...paneled() } } : notFound(text);
    case "matrix":
      return alone ? { route: { view: head, ...paneled() } } : notFound(text);
    case "board": {
      if (!alone) return notFound(text);
      const group = query.get("group") as BoardGroup | null;
      return { route: { view: "board", ...(group && BOARD_GROUPS.includes(group) ? { group } : {}), ...paneled() } };
    }
    case "timeline": {
      if (!alone) return notFound(text);
      const zoom = query.get("zoom") as TimelineZoom | null;
      const from = query.get("from");
      return { route: { view: "timeline", ...(zoom && ZOOMS.includes(zoom) ? { zoom } : {}), ...(realDate(from) ? { from } : {}), ...paneled() } };
    }
    case "dashboard": {
      if (!alone) return notFound(text);
      const period = Number(query.get("period"));
      return { route: { view: "dashboard", ...(period === 7 || period === 30 || period === 90 ? { period } : {}), ...paneled() } };
    }
    case "activity": {
      if (!alone) return notFound(text);
      return { route: { view: "activity", ...activityFilter(query.get("filter")), ...paneled() } };
    }
    case "calendar": {
      if (alone) return { route: { view: "upcoming", ...paneled() }, remembered: "calendar", rewritten: true };
      if (segments.length !== 3 || !PERIODS.includes(second as CalendarPeriod) || !realDate(third ?? null)) return notFound(text);
      return { route: { view: "calendar", period: second as CalendarPeriod, date: third!, ...paneled() } };
    }
    case "workspace": {
      if (alone) return { route: { view: "workspace", list: "all", ...paneled() }, remembered: "workspace", rewritten: true };
      if (second === "all" && segments.length === 2) return { route: { view: "workspace", list: "all", ...paneled() } };
      if (segments.length === 3 && validId(third!) && second === "lists") return { route: { view: "workspace", list: third!, ...paneled() } };
      if (segments.length === 3 && validId(third!) && second === "smart") return { route: { view: "workspace", smart: third!, ...paneled() } };
      return notFound(text);
    }
    case "tasks":
      return segments.length === 2 && validId(second!) ? { route: { view: "task", taskId: second! } } : notFound(text);
    case "settings": {
      if (segments.length > 2) return notFound(text);
      const asked = second ?? "appearance";
      const section = (SETTINGS_SECTIONS as readonly string[]).includes(asked) ? (asked as SettingsSection) : SETTINGS_ALIASES[asked];
      if (!section) return notFound(text);
      const row = ROW_NAME.test(fragment) ? { row: fragment } : {};
      return { route: { view: "settings", section, ...row, ...scoped() }, ...(section !== second ? { rewritten: true } : {}) };
    }
    case "join":
      return segments.length === 2 && inviteCode(second!) ? { route: { view: "join", code: second! } } : notFound(text);
    case "templates":
    case "sharing":
    case "about":
      return alone ? { route: { view: head, ...scoped() } } : notFound(text);
    default:
      return notFound(text);
  }
}

function activityFilter(value: string | null): { filter?: "all" | readonly ActivityKind[] } {
  if (value === null) return {};
  if (value === "all") return { filter: "all" };
  const asked = new Set(value.split(","));
  const kinds = ACTIVITY_KINDS.filter((kind) => asked.has(kind));
  return kinds.length > 0 ? { filter: kinds } : {};
}

/**
 * A route in its normal form: an empty activity filter is "all", a panel only on list views and only when it
 * names a task.
 */
export function normaliseRoute(route: Route): Route {
  let next = route;
  if (next.view === "activity" && next.filter !== undefined && next.filter !== "all" && next.filter.length === 0) next = { ...next, filter: "all" };
  if ("panel" in next && next.panel !== undefined && (!isListView(next.view) || !next.panel.taskId)) {
    const { panel: _panel, ...rest } = next as Paneled & { view: View };
    next = rest as Route;
  }
  return next;
}

/** The route without its editor panel. */
export function withoutPanel(route: Route): Route {
  if (!("panel" in route) || route.panel === undefined) return route;
  const { panel: _panel, ...rest } = route as Paneled & { view: View };
  return rest as Route;
}

/** The route's project scope, if it has one. */
export const scopeOf = (route: Route): string | undefined => ("scope" in route ? route.scope : undefined);
/** The route's panel, if it has one. */
export const panelOf = (route: Route): Panel | undefined => ("panel" in route ? route.panel : undefined);
