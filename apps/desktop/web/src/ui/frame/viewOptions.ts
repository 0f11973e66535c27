// The stored options of a list view and the state its body shows. A stored value of the wrong type reads as
// its default; keys a view keeps for itself (its period, grouping, capacity) are left as they are.
export type FrameView = "upcoming" | "calendar" | "board" | "timeline" | "matrix" | "dashboard" | "activity";
export type TimelineGroup = "project" | "list" | "none";

export interface ViewOptions {
  showDone: boolean;
  spans: boolean;
  tlGroup: TimelineGroup;
  showSub: boolean;
  upClosed: Readonly<Record<string, boolean>>;
  noneOpen: boolean;
}

const bool = (value: unknown, fallback: boolean) => (typeof value === "boolean" ? value : fallback);

/** The options of a view's stored record. */
export function readViewOptions(record: Readonly<Record<string, unknown>>): ViewOptions {
  const closed = record.upClosed;
  const upClosed =
    closed !== null && typeof closed === "object" && !Array.isArray(closed)
      ? Object.fromEntries(Object.entries(closed as Record<string, unknown>).filter(([, value]) => typeof value === "boolean")) as Record<string, boolean>
      : {};
  return {
    showDone: bool(record.showDone, false),
    spans: bool(record.spans, false),
    tlGroup: record.tlGroup === "project" || record.tlGroup === "list" || record.tlGroup === "none" ? record.tlGroup : "project",
    showSub: bool(record.showSub, false),
    upClosed,
    noneOpen: bool(record.noneOpen, false),
  };
}

/** The switches the View options popover offers on a view, in order. */
export function optionRows(view: FrameView, boardGroup?: string): ("tlGroup" | "showDone" | "spans" | "showSub" | "expandAll")[] {
  const rows: ("tlGroup" | "showDone" | "spans" | "showSub" | "expandAll")[] = [];
  if (view === "timeline") rows.push("tlGroup");
  if (!(view === "board" && (boardGroup ?? "status") === "status")) rows.push("showDone");
  if (view === "calendar") rows.push("spans");
  if (view === "timeline") rows.push("showSub");
  if (view === "upcoming") rows.push("expandAll");
  return rows;
}

export const DATED_BUCKETS = ["overdue", "today", "tomorrow", "laterThisWeek", "nextWeek", "later"] as const;

/** True while any of Upcoming's dated buckets or "No date" is open: the popover then offers "Collapse all". */
export function anyBucketOpen(options: ViewOptions): boolean {
  return options.noneOpen || DATED_BUCKETS.some((bucket) => options.upClosed[bucket] !== true);
}

export type BodyState = "lockedScope" | "error" | "loading" | "empty" | "scopedEmpty" | "filteredEmpty" | "content";

export interface BodyFacts {
  scopeLocked: boolean;
  failed: boolean;
  loading: boolean;
  /** No task anywhere and no locked list. */
  noTasks: boolean;
  /** Tasks exist, none in the scope. */
  noneInScope: boolean;
  /** The view's own filter hides every entry (Activity). */
  filteredOut: boolean;
}

/** The first state that applies, in the frame's order. */
export function bodyState(facts: BodyFacts): BodyState {
  if (facts.scopeLocked) return "lockedScope";
  if (facts.failed) return "error";
  if (facts.loading) return "loading";
  if (facts.noTasks) return "empty";
  if (facts.noneInScope) return "scopedEmpty";
  if (facts.filteredOut) return "filteredEmpty";
  return "content";
}
