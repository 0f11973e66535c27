// Where over a target a pointer drops: thirds of a row (before, into, after) where nesting is allowed, halves
// (before, after) elsewhere; and the keyboard walk's slots over the rows left when the dragged sub-tree is out.

export type DropPosition = "before" | "after" | "into" | "on";

/** The drop position at `offset` pixels from the row's top edge. */
export function zoneAt(offset: number, height: number, nesting: boolean): "before" | "into" | "after" {
  if (!nesting) return offset < height / 2 ? "before" : "after";
  if (offset < height / 3) return "before";
  if (offset >= (height * 2) / 3) return "after";
  return "into";
}

export interface WalkRow {
  id: string;
  depth: number;
  parentId: string | null;
  title: string;
}

/** A keyboard slot: before the first row, or after (or into) the row at `index` of the rows without the dragged sub-tree. */
export interface WalkSlot {
  /** 1-based, counted over every row the dragged row could take the place of. */
  position: number;
  total: number;
  targetId: string;
  zone: "before" | "after" | "into";
  /** The row the dragged row would become a sub-task of, for the announcement. */
  parentId: string | null;
}

/** The rows the dragged row can move among: every row but the row itself and its sub-tree. */
export function walkRows(rows: readonly WalkRow[], sourceId: string): WalkRow[] {
  const start = rows.findIndex((row) => row.id === sourceId);
  if (start < 0) return [...rows];
  let end = start + 1;
  while (end < rows.length && rows[end]!.depth > rows[start]!.depth) end++;
  return [...rows.slice(0, start), ...rows.slice(end)];
}

/**
 * The slot at `position` (1..others+1), at the dragged row's depth (`deeper` false) or one level into the row
 * above it (`deeper` true, when there is a row above).
 */
export function slotAt(others: readonly WalkRow[], position: number, deeper: boolean): WalkSlot {
  const total = others.length + 1;
  const p = Math.min(Math.max(position, 1), total);
  const above = p >= 2 ? others[p - 2]! : null;
  if (deeper && above) return { position: p, total, targetId: above.id, zone: "into", parentId: above.id };
  if (!above) return { position: p, total, targetId: others[0]?.id ?? "", zone: "before", parentId: null };
  return { position: p, total, targetId: above.id, zone: "after", parentId: above.parentId };
}
