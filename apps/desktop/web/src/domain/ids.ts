// Record identifiers: the id rule, generators for new ids, and ids derived from content.
import { sha256 } from "@noble/hashes/sha2.js";
import { bytesToHex, utf8ToBytes } from "@noble/hashes/utils.js";
import { InvalidIdError } from "./errors";
import type { Id } from "./model";

export type IdKind = "task" | "list" | "project" | "cmt" | "att" | "te" | "evt" | "tpl" | "sl" | "pc";

const ID_PATTERN = /^[A-Za-z0-9_.-]{1,64}$/;

export function isValidId(value: unknown): value is Id {
  return typeof value === "string" && ID_PATTERN.test(value);
}

/** Refuses anything that is not a record id. */
export function assertId(value: unknown): Id {
  if (!isValidId(value)) throw new InvalidIdError(value);
  return value;
}

export interface IdGenerator {
  next(kind: IdKind): Id;
}

/** New ids from the platform's random version-4 UUIDs. */
export const randomIdGenerator: IdGenerator = {
  next: (kind) => `${kind}_${crypto.randomUUID().toLowerCase()}`,
};

/** Repeatable ids for generated data: a counter from 1 in a fixed UUID frame. */
export function deterministicIdGenerator(): IdGenerator {
  let counter = 0;
  return {
    next(kind) {
      counter += 1;
      return `${kind}_00000000-0000-4000-8000-${String(counter).padStart(12, "0")}`;
    },
  };
}

function digest24(text: string): string {
  return bytesToHex(sha256(utf8ToBytes(text))).slice(0, 24);
}

/** The id of a tag, from its normalised name. */
export function tagIdForNormalised(normalisedName: string): Id {
  return `tg_${digest24(normalisedName)}`;
}

/** The id of the dependency of successor on predecessor. */
export function dependencyIdOf(predecessorId: Id, successorId: Id): Id {
  return `dep_${digest24(`${predecessorId}|${successorId}`)}`;
}
