// The native events the front end listens to, each with the check its payload must pass. A payload that fails is
// not handed to the listener (events are hints; the next one or a re-read brings the state).
import * as v from "valibot";
import type { PageBridge } from "./bridge";
import { LaunchArgsSchema } from "./commands";

const popupOutcome = v.looseObject({
  requestId: v.string(),
  reason: v.optional(v.unknown()),
  selection: v.optional(v.unknown()),
});

/** Every native event of the front end and the payload it must carry. */
export const NATIVE_EVENTS = {
  "app:second-instance": LaunchArgsSchema,
  "deep-link://new-url": v.array(v.string()),
  "main:close-requested": v.pipe(
    v.unknown(),
    v.transform((payload) => {
      const label = (payload as { label?: unknown } | null)?.label;
      return { label: typeof label === "string" && label !== "" ? label : "main" };
    }),
  ),
  "task:close-refused": v.unknown(),
  "app:quit-requested": v.pipe(
    v.unknown(),
    v.transform((payload) => {
      const restart = (payload as { restart?: unknown } | null)?.restart;
      const valid = Array.isArray(restart) && (restart.length === 0 || (restart.length === 1 && restart[0] === "--safe-mode"));
      return { restart: valid ? (restart as [] | ["--safe-mode"]) : null };
    }),
  ),
  "capture:shown": v.unknown(),
  "popup:surface-ready": popupOutcome,
  "popup:surface-error": popupOutcome,
  "popup:surface-closed": popupOutcome,
  "popup:surface-update": v.looseObject({ requestId: v.string() }),
  "tray:action": v.looseObject({ id: v.pipe(v.string(), v.minLength(1)) }),
  "winos:system-menu": v.looseObject({ action: v.picklist(["about", "help", "quit"]) }),
  "attach:progress": v.looseObject({ attachmentId: v.string(), copied: v.number(), total: v.number() }),
  "window:file-drag": v.looseObject({
    type: v.picklist(["over", "leave", "drop"]),
    position: v.looseObject({ x: v.number(), y: v.number() }),
    paths: v.pipe(v.array(v.string()), v.maxLength(1000)),
  }),
  "oauth:link": v.looseObject({ state: v.string(), url: v.string(), launched: v.optional(v.boolean()) }),
  "global-shortcut://pressed": v.looseObject({ shortcut: v.string(), state: v.optional(v.string()) }),
} as const;

export type NativeEvent = keyof typeof NATIVE_EVENTS;
export type NativeEventPayload<E extends NativeEvent> = v.InferOutput<(typeof NATIVE_EVENTS)[E]>;

/**
 * Listens to a native event with its payload checked; answers the unsubscribe function at once.
 *
 *     const stop = listenNative(bridge, "tray:action", ({ id }) => run(id), "[platform] tray could not listen to tray:action");
 */
export function listenNative<E extends NativeEvent>(
  bridge: PageBridge,
  event: E,
  handler: (payload: NativeEventPayload<E>) => void,
  failureLog: string,
): () => void {
  const schema: v.GenericSchema = NATIVE_EVENTS[event];
  return bridge.listen(
    event,
    (payload) => {
      const checked = v.safeParse(schema, payload);
      if (checked.success) handler(checked.output as NativeEventPayload<E>);
    },
    failureLog,
  );
}
