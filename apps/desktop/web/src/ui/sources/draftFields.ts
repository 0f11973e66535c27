// The draft fields of the main window: text fields that hand their unsaved text to a switch of the data source and
// get it back after the restart. A field registers while it is shown; a carried draft waits until a field of its
// surface and key registers, fills it once and is gone.
import { createContext, onCleanup, useContext } from "solid-js";
import type { DraftSurface, SwitchDraft } from "../../sync/sources/drafts";

export interface DraftField {
  readonly surface: DraftSurface;
  readonly key: string;
  text(): string;
  /** Puts a carried text into the field. */
  restore(text: string): void;
}

export interface DraftFields {
  /** Adds a field (filling it with a carried draft of its surface and key); the answer removes it again. */
  register(field: DraftField): () => void;
  /** The texts of the shown fields, for the switch. */
  drafts(): SwitchDraft[];
}

/**
 * The window's draft fields, with the drafts carried over the last switch.
 *
 *     const fields = createDraftFields(takeSwitchDrafts(platform.storage, container.source.id));
 */
export function createDraftFields(carried: readonly SwitchDraft[]): DraftFields {
  const fields = new Set<DraftField>();
  const waiting = [...carried];
  return {
    register(field) {
      const at = waiting.findIndex((draft) => draft.surface === field.surface && draft.key === field.key);
      if (at >= 0) field.restore(waiting.splice(at, 1)[0]!.text);
      fields.add(field);
      return () => fields.delete(field);
    },
    drafts: () => [...fields].map((field) => ({ surface: field.surface, key: field.key, text: field.text() })).filter((draft) => draft.text.trim() !== ""),
  };
}

export const DraftFieldsContext = createContext<DraftFields | null>(null);

/** Registers a shown field with the window's draft fields, if the window keeps them; removed with its owner. */
export function useDraftField(field: DraftField): void {
  const fields = useContext(DraftFieldsContext);
  if (fields) onCleanup(fields.register(field));
}
