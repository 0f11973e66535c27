// Window memory and view preferences: the two per-device records that screens keep through DeviceStorage.
import * as v from "valibot";
import type { DeviceStorage, WriteResult } from "./storage";

const atLeastZero = v.pipe(v.number(), v.finite(), v.minValue(0));
const finite = v.pipe(v.number(), v.finite());

/** A window's memory: only these optional fields; any other field makes the whole record read as empty. */
export const WindowMemorySchema = v.strictObject({
  geometry: v.exactOptional(v.strictObject({ x: finite, y: finite, width: atLeastZero, height: atLeastZero })),
  keepOnTop: v.exactOptional(v.boolean()),
  color: v.exactOptional(v.string()),
  navWidth: v.exactOptional(atLeastZero),
  panelWidth: v.exactOptional(atLeastZero),
  railCollapsed: v.exactOptional(v.boolean()),
  lastRoute: v.exactOptional(v.string()),
  drillLevel: v.exactOptional(v.string()),
  drillItemId: v.exactOptional(v.pipe(v.string(), v.minLength(1))),
});
export type WindowMemory = v.InferOutput<typeof WindowMemorySchema>;

/** "nimbra.windowState." + the state kind + "/" + the key ("main" for singleton roles, else the instance id). */
export const windowMemoryKey = (kind: string, key: string) => `nimbra.windowState.${kind}/${key}`;

export function readWindowMemory(storage: DeviceStorage, kind: string, key: string): WindowMemory {
  return storage.read(windowMemoryKey(kind, key), WindowMemorySchema, {});
}

export function writeWindowMemory(storage: DeviceStorage, kind: string, key: string, changes: Partial<WindowMemory>): WriteResult {
  return storage.write(windowMemoryKey(kind, key), { ...readWindowMemory(storage, kind, key), ...changes });
}

type ViewEntries = Record<string, Record<string, unknown>>;
export interface ViewPrefs {
  views: ViewEntries;
  windows: Record<string, ViewEntries>;
}

const isObject = (value: unknown): value is Record<string, unknown> => value !== null && typeof value === "object" && !Array.isArray(value);
const objectsOnly = (entries: unknown): ViewEntries =>
  isObject(entries) ? Object.fromEntries(Object.entries(entries).filter(([, value]) => isObject(value))) as ViewEntries : {};

/** View preferences of a data source; entries that are not objects are dropped. */
export const ViewPrefsSchema = v.pipe(
  v.looseObject({ views: v.optional(v.unknown()), windows: v.optional(v.unknown()) }),
  v.transform(
    (stored): ViewPrefs => ({
      views: objectsOnly(stored.views),
      windows: Object.fromEntries(
        Object.entries(isObject(stored.windows) ? stored.windows : {})
          .filter(([, entries]) => isObject(entries))
          .map(([window, entries]) => [window, objectsOnly(entries)]),
      ),
    }),
  ),
);

export const viewPrefsKey = (sourceId: string) => `nimbra.viewPrefs.${sourceId}`;

/**
 * The view preferences of one data source.
 *
 *     const prefs = viewPrefs(storage, "local");
 *     prefs.lookup("board", "compact");   // the window's entry, else the shared one, else {}
 */
export function viewPrefs(storage: DeviceStorage, sourceId: string) {
  const key = viewPrefsKey(sourceId);
  const read = (): ViewPrefs => storage.read(key, ViewPrefsSchema, { views: {}, windows: {} });
  return {
    read,
    lookup(view: string, window?: string): Record<string, unknown> {
      const all = read();
      return (window !== undefined ? all.windows[window]?.[view] : undefined) ?? all.views[view] ?? {};
    },
    write(view: string, prefs: Record<string, unknown>): WriteResult {
      const all = read();
      return storage.write(key, { ...all, views: { ...all.views, [view]: prefs } });
    },
    /** Removes the view everywhere; answers the undo that writes the previous value back whole. */
    forget(view: string): () => WriteResult {
      const before = read();
      const { [view]: _dropped, ...views } = before.views;
      const windows = Object.fromEntries(
        Object.entries(before.windows).map(([window, entries]) => {
          const { [view]: _gone, ...rest } = entries;
          return [window, rest];
        }),
      );
      storage.write(key, { views, windows });
      return () => storage.write(key, before);
    },
  };
}
