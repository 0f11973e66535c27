// A device storage in memory for tests in node.
import type { DeviceBackend } from "../storage";

/**
 * A Map-backed stand-in for the page's local storage; `state.refuse` makes every write throw an error of that name.
 *
 *     const device = memoryDevice({ "nimbra.pref.mode": '"dark"' });
 *     const storage = createDeviceStorage(() => device.backend);
 */
export function memoryDevice(initial: Record<string, string> = {}) {
  const map = new Map(Object.entries(initial));
  const state = { refuse: null as string | null };
  const backend: DeviceBackend = {
    getItem: (k) => map.get(k) ?? null,
    setItem: (k, value) => {
      if (state.refuse) throw Object.assign(new Error("refused"), { name: state.refuse });
      map.set(k, value);
    },
    removeItem: (k) => void map.delete(k),
    key: (i) => [...map.keys()][i] ?? null,
    get length() {
      return map.size;
    },
  };
  return { map, state, backend };
}
