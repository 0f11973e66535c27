// Tag names: their normal form, and how a typed name finds (or makes) its tag.
import { tagIdForNormalised } from "./ids";
import { isLive, type Instant, type Tag } from "./model";

const ARABIC_MARKS = /[\u0640\u064B-\u065F\u0670]/g;
const BLANKS = /\s+/g;

/** NFKC, lower case, Arabic tatweel and marks removed, blanks collapsed, trimmed; "" when nothing is left. */
export function normaliseTagNameOrEmpty(name: string): string {
  return name.normalize("NFKC").toLowerCase().replace(ARABIC_MARKS, "").replace(BLANKS, " ").trim();
}

export function normaliseTagName(name: string): string {
  const normalised = normaliseTagNameOrEmpty(name);
  if (normalised === "") throw new RangeError("a tag name needs at least one letter");
  return normalised;
}

export function tagIdOf(name: string): string {
  return tagIdForNormalised(normaliseTagName(name));
}

export type TagOp =
  | {
      kind: "tag.insert";
      row: Pick<Tag, "id" | "name" | "color" | "isSample" | "extra" | "updatedAt" | "deletedAt">;
    }
  | { kind: "tag.untombstone"; id: string; stamp: null };

export interface TagResolution {
  kind: "reuse" | "revive" | "create";
  tag: Tag;
  ops: TagOp[];
}

/**
 * Finds the tag a typed name stands for among the known tags (live and deleted): an exact name
 * first, then a live tag with the same normal form, then a deleted one, then one with the computed
 * id; otherwise a new tag.
 */
export function resolveTag(
  typed: string,
  known: readonly Tag[],
  options: { now: Instant; color?: string | null },
): TagResolution {
  const normalised = normaliseTagName(typed);
  const computedId = tagIdForNormalised(normalised);
  const revive = (tag: Tag): TagResolution => ({
    kind: "revive",
    tag: { ...tag, deletedAt: null, updatedAt: options.now },
    ops: [{ kind: "tag.untombstone", id: tag.id, stamp: null }],
  });
  const reuseOrRevive = (tag: Tag): TagResolution => (isLive(tag) ? { kind: "reuse", tag, ops: [] } : revive(tag));

  const exact = known.filter((t) => t.name === typed);
  const exactHit = exact.find(isLive) ?? exact[0];
  if (exactHit) return reuseOrRevive(exactHit);

  const sameForm = known.filter((t) => normaliseTagNameOrEmpty(t.name) === normalised);
  const liveSame = sameForm.find(isLive);
  if (liveSame) return { kind: "reuse", tag: liveSame, ops: [] };
  const deadSame = sameForm.find((t) => t.id === computedId) ?? sameForm[0];
  if (deadSame) return revive(deadSame);

  const byId = known.find((t) => t.id === computedId);
  if (byId) return reuseOrRevive(byId);

  const tag: Tag = {
    id: computedId,
    name: typed,
    color: options.color ?? null,
    isSample: false,
    extra: null,
    updatedAt: options.now,
    deletedAt: null,
  };
  return { kind: "create", tag, ops: [{ kind: "tag.insert", row: { ...tag } }] };
}
