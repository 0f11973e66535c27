// The registry of window-bus events. An event has either a field rule (the complete set of allowed fields; an
// optional field may be absent but is never null) or no rule (any object payload).
import * as v from "valibot";

const text = v.string();
const nonEmpty = v.pipe(v.string(), v.minLength(1));
const texts = v.array(v.string());
const finite = v.pipe(v.number(), v.finite());
const opt = <S extends v.GenericSchema>(schema: S) => v.exactOptional(schema);

const NO_FIELDS = v.strictObject({});
const ANY_OBJECT = null;

/** Field rules by event; null is "no rule". */
export const BUS_EVENTS = {
  "data:changed": v.strictObject({ entities: texts, listIds: opt(texts), taskIds: opt(texts) }),
  "settings:changed": v.strictObject({ keys: texts }),
  "session:changed": ANY_OBJECT,
  "sync:status": ANY_OBJECT,
  "app:reload": NO_FIELDS,
  "nav:open": v.strictObject({ path: text }),
  "win:focusTask": v.strictObject({ taskId: text }),
  "hotkey:status": v.strictObject({ binding: text, status: v.picklist(["ok", "conflict"]), reason: opt(text) }),
  "capture:added": v.strictObject({ taskId: text }),
  "capture:newList": NO_FIELDS,
  "capture:planWithAi": v.strictObject({ request: nonEmpty, goal: v.pipe(v.string(), v.maxLength(2000)) }),
  "capture:planWithAi-ack": v.strictObject({ request: nonEmpty, ok: v.boolean() }),
  "notif:activated": v.strictObject({ kind: text, action: text, taskId: opt(text), n: finite }),
  "timer:changed": v.strictObject({ taskId: opt(text), state: text }),
  "timer:tick-sync": v.strictObject({ taskId: text, state: text, segmentStartedAt: v.nullable(text), bankedS: finite }),
  "app:ready": NO_FIELDS,
  "menu:surface-select": v.strictObject({ requestId: nonEmpty, index: finite, level: v.picklist(["parent", "sub"]) }),
  "win:highlight": ANY_OBJECT,
  "win:snapped": ANY_OBJECT,
  "win:ready": ANY_OBJECT,
  "win:task-result": v.strictObject({ kind: v.literal("deleted"), taskId: nonEmpty }),
  "app:flush-request": v.strictObject({ request: text }),
  "app:flush-ack": v.strictObject({ request: text, label: text, ok: v.boolean() }),
} as const;

export type BusEvent = keyof typeof BUS_EVENTS;

type Rule<E extends BusEvent> = (typeof BUS_EVENTS)[E];
/** The fields a sender passes for an event (without `v` and `from`). */
export type BusFields<E extends BusEvent> = Rule<E> extends v.GenericSchema ? v.InferInput<Rule<E>> : Record<string, unknown>;
/** What a handler receives: the fields plus the protocol version and the sender's origin. */
export type BusPayload<E extends BusEvent> = BusFields<E> & { v: 1; from: string };

export function isBusEvent(name: unknown): name is BusEvent {
  return typeof name === "string" && Object.hasOwn(BUS_EVENTS, name);
}

export function isPlainObject(value: unknown): value is Record<string, unknown> {
  if (value === null || typeof value !== "object" || Array.isArray(value)) return false;
  const proto = Object.getPrototypeOf(value);
  return proto === Object.prototype || proto === null;
}

/** Whether the fields (without `v` and `from`) pass the event's rule. */
export function fieldsPass(event: BusEvent, fields: Record<string, unknown>): boolean {
  const rule: v.GenericSchema | null = BUS_EVENTS[event];
  if (rule === null) return true;
  const { v: _version, from: _from, ...rest } = fields;
  return v.safeParse(rule, rest).success;
}
