// Unsaved texts carried over a switch of the data source: written just before the restart, read once after it
// (and removed), so a half-typed task or comment is not lost with the page.
import * as v from "valibot";
import type { DeviceStorage, WriteResult } from "../../platform/storage";

export const SWITCH_DRAFTS_KEY = "nimbra.switch.drafts";

export const DRAFT_SURFACES = ["capture", "quickAdd", "subtaskAdd", "create", "comment", "notes", "commentEdit"] as const;
export type DraftSurface = (typeof DRAFT_SURFACES)[number];

export interface SwitchDraft {
  readonly surface: DraftSurface;
  /** Which field of the surface (a list, a task). */
  readonly key: string;
  readonly text: string;
}

export interface SwitchDrafts {
  readonly from: string;
  readonly to: string;
  readonly drafts: readonly SwitchDraft[];
}

const Draft = v.object({ surface: v.picklist(DRAFT_SURFACES), key: v.string(), text: v.string() });
const DraftsRecord = v.object({
  v: v.literal(1),
  from: v.string(),
  to: v.string(),
  drafts: v.pipe(
    v.array(v.unknown()),
    v.transform((items) => items.flatMap((item) => {
      const checked = v.safeParse(Draft, item);
      return checked.success && checked.output.text !== "" ? [checked.output] : [];
    })),
  ),
});

/** Writes the record (empty texts dropped), or removes it for null. */
export function storeSwitchDrafts(storage: DeviceStorage, record: SwitchDrafts | null): WriteResult {
  if (record === null) {
    storage.remove(SWITCH_DRAFTS_KEY);
    return { ok: true };
  }
  const drafts = record.drafts.filter((draft) => draft.text.trim() !== "").map(({ surface, key, text }) => ({ surface, key, text }));
  return storage.write(SWITCH_DRAFTS_KEY, { v: 1, from: record.from, to: record.to, drafts });
}

/**
 * The carried drafts, once: the record is removed on reading. Only a record made for the source now open counts.
 *
 *     const carried = takeSwitchDrafts(platform.storage, active.source.id);   // [] when nothing was carried
 */
export function takeSwitchDrafts(storage: DeviceStorage, openSource: string): SwitchDraft[] {
  const record = storage.read(SWITCH_DRAFTS_KEY, DraftsRecord, null);
  storage.remove(SWITCH_DRAFTS_KEY);
  return record && record.to === openSource ? record.drafts : [];
}
