// In-memory broadcast channels for tests in node: every channel of a hub hears the others' messages, after a
// microtask, like pages of one origin do.
import type { BusChannel } from "../bus";

/**
 * A hub of channels.
 *
 *     const hub = channelHub();
 *     const main = createWindowBus("main", hub.open);
 */
export function channelHub() {
  const members = new Set<BusChannel>();
  const open = (): BusChannel => {
    const channel: BusChannel = {
      onmessage: null,
      postMessage(message) {
        const copy = structuredClone(message);
        for (const other of members) {
          if (other !== channel) queueMicrotask(() => other.onmessage?.({ data: copy }));
        }
      },
      close() {
        members.delete(channel);
      },
    };
    members.add(channel);
    return channel;
  };
  return { open };
}
