// The page's Web Locks, shared by every window of the program's origin: the store-open lock and the main
// window's first view are held through them.

export interface WebLocks {
  request<T>(name: string, options: { mode: "exclusive" | "shared"; signal?: AbortSignal; steal?: boolean }, callback: () => Promise<T>): Promise<T>;
}

/** The page's Web Locks, or null when the page has none (then nothing waits for a lock). */
export function pageLocks(): WebLocks | null {
  const locks = typeof navigator !== "undefined" ? (navigator as { locks?: unknown }).locks : undefined;
  return locks && typeof (locks as WebLocks).request === "function" ? (locks as WebLocks) : null;
}
