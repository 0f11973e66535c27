// The menu payload that an owner window hands to the menu surface, and the checks the surface makes before it
// renders anything: every field typed and bounded, no field outside the lists, the whole at most 65,536
// characters of JSON, submenus that exist for every enabled submenu entry.
import * as v from "valibot";

const text = (max: number) => v.pipe(v.string(), v.maxLength(max));
const id = v.pipe(v.string(), v.minLength(1), v.maxLength(128));

const EntryBase = {
  label: text(2048),
  icon: v.optional(text(2048)),
  dot: v.optional(text(2048)),
  act: v.optional(text(2048)),
  arg: v.optional(text(2048)),
  hint: v.optional(text(2048)),
  reason: v.optional(text(2048)),
  submenuId: v.optional(text(2048)),
  danger: v.optional(v.boolean()),
  disabled: v.optional(v.boolean()),
  checked: v.optional(v.boolean()),
  radio: v.optional(v.boolean()),
  sub: v.optional(v.boolean()),
  singleKey: v.optional(v.boolean()),
  describeHint: v.optional(v.boolean()),
  hintText: v.optional(v.boolean()),
  priority: v.optional(v.picklist(["do", "schedule", "delegate", "drop", "none"])),
};

export const EntrySchema = v.variant("kind", [
  v.strictObject({ kind: v.literal("separator") }),
  v.strictObject({ kind: v.literal("item"), ...EntryBase }),
  v.strictObject({ kind: v.literal("header"), ...EntryBase }),
]);
export type MenuEntry = v.InferOutput<typeof EntrySchema>;

const Entries = v.pipe(v.array(EntrySchema), v.maxLength(128));

const SubmenuSchema = v.pipe(
  v.strictObject({ label: v.optional(text(2048)), entries: Entries }),
  v.check((submenu) => submenu.entries.every((e) => e.kind === "separator" || !(e.sub === true && e.disabled !== true)), "a submenu opens no submenu"),
);
export type Submenu = v.InferOutput<typeof SubmenuSchema>;

export const PayloadSchema = v.pipe(
  v.strictObject({
    requestId: id,
    label: v.optional(text(2048)),
    locale: v.picklist(["en", "ar"]),
    dir: v.picklist(["ltr", "rtl"]),
    theme: id,
    mode: id,
    accent: v.optional(text(2048)),
    entries: Entries,
    body: v.optional(v.literal("quick-add-help")),
    submenu: v.optional(SubmenuSchema),
    submenus: v.optional(
      v.pipe(
        v.record(id, SubmenuSchema),
        v.check((all) => Object.keys(all).length <= 128, "at most 128 submenus"),
      ),
    ),
    initialSubmenu: v.optional(v.pipe(v.number(), v.integer(), v.minValue(0))),
    keycaps: v.optional(v.strictObject({ os: v.picklist(["win", "mac", "linux", "other"]), singleKeysOff: v.boolean(), showOnTouch: v.boolean() })),
  }),
  v.check((payload) => payload.entries.every((e) => !isSubmenuEntry(e) || submenuOf(payload, e) !== null), "every submenu entry has its submenu"),
  v.check((payload) => payload.initialSubmenu === undefined || isSubmenuEntry(payload.entries[payload.initialSubmenu]), "initialSubmenu names a submenu entry"),
);
export type MenuPayload = v.InferOutput<typeof PayloadSchema>;

export const MAX_PAYLOAD_CHARS = 65_536;

/** An enabled entry that opens a submenu. */
export function isSubmenuEntry(entry: MenuEntry | undefined): boolean {
  return entry !== undefined && entry.kind === "item" && entry.sub === true && entry.disabled !== true;
}

/** An entry a user can choose. */
export function isSelectable(entry: MenuEntry | undefined): boolean {
  return entry !== undefined && entry.kind === "item" && entry.disabled !== true && entry.sub !== true;
}

export function submenuOf(payload: { submenu?: Submenu; submenus?: Record<string, Submenu> }, entry: MenuEntry): Submenu | null {
  if (entry.kind === "separator") return null;
  if (entry.submenuId !== undefined) return payload.submenus && Object.hasOwn(payload.submenus, entry.submenuId) ? payload.submenus[entry.submenuId]! : null;
  return payload.submenu ?? null;
}

/**
 * The checked payload, or null when it breaks a rule.
 *
 *     readPayload(answer)   // null for 129 entries, an extra field, or more than 65,536 characters
 */
export function readPayload(value: unknown): MenuPayload | null {
  let size: number;
  try {
    size = JSON.stringify(value)?.length ?? Infinity;
  } catch {
    return null;
  }
  if (size > MAX_PAYLOAD_CHARS) return null;
  const checked = v.safeParse(PayloadSchema, value);
  return checked.success ? checked.output : null;
}

export interface MenuSelection {
  index: number;
  level: "parent" | "sub";
  submenuId?: string;
}

/** Whether a selection names a selectable entry of the payload (the owner checks the surface's answer). */
export function selectionIsValid(payload: MenuPayload, selection: MenuSelection): boolean {
  if (selection.level === "parent") return selection.submenuId === undefined && isSelectable(payload.entries[selection.index]);
  const opener = payload.entries.find((e) => isSubmenuEntry(e) && (e as { submenuId?: string }).submenuId === selection.submenuId);
  if (!opener) return false;
  const submenu = submenuOf(payload, opener);
  return submenu !== null && isSelectable(submenu.entries[selection.index]);
}
