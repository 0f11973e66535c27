// Length limits of notes and comment bodies: a longer text is accepted only when it does not grow the text it
// replaces (a legacy or synced text may be shortened, never lengthened).
import { kNumber } from "../../config/k";
import { TooLongError } from "../../domain/errors";
import { acceptsLength } from "../../domain/model";

export function checkNotes(value: string | null | undefined, replaced: string | null | undefined): void {
  check("notes", kNumber("taskNotesMaxChars"), value, replaced);
}

export function checkCommentBody(value: string, replaced: string | null | undefined): void {
  check("body", kNumber("commentBodyMaxChars"), value, replaced);
}

function check(field: string, max: number, value: string | null | undefined, replaced: string | null | undefined): void {
  if (typeof value === "string" && !acceptsLength(value, max, replaced)) throw new TooLongError(field, max);
}
