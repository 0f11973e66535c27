// The window bus: registered events with checked payloads between the program's windows, over one broadcast
// channel of the pages' common origin. The host takes no part. A window never receives its own messages.
//
// Receiving a message:
//   1. ignored once the bus is closed;
//   2. the data must be {event: a registered name, payload: an object}, else "not an Nimbra bus event" is logged;
//   3. a protocol version other than 1 is dropped without a word;
//   4. `from` must be a non-empty text and the fields must pass the event's rule, else "ignored an invalid" is logged;
//   5. a message from this window's own origin is dropped;
//   6. the handlers run in registration order over a copy of the set; one that throws is logged and the rest run.
import { consoleLog, type Logger } from "./bridge";
import { fieldsPass, isBusEvent, isPlainObject, type BusEvent, type BusFields, type BusPayload } from "./busEvents";

export const BUS_CHANNEL_NAME = "nimbra";
const PROTOCOL_VERSION = 1;

/** The part of a broadcast channel the bus uses. */
export interface BusChannel {
  postMessage(message: unknown): void;
  close(): void;
  onmessage: ((event: { data: unknown }) => void) | null;
}

export interface WindowBus {
  /** This window's origin: its native window label. */
  readonly origin: string;
  /**
   * Sends an event to every other window; throws a TypeError for an unknown event or fields its rule refuses.
   *
   *     bus.emit("data:changed", { entities: ["task"], taskIds: [id] });
   */
  emit<E extends BusEvent>(event: E, fields: BusFields<E>): void;
  /** Adds a handler; answers the function that removes it. */
  on<E extends BusEvent>(event: E, handler: (payload: BusPayload<E>) => void): () => void;
  /** Idempotent: drops every handler and closes the channel. */
  close(): void;
}

/** Opens the page's broadcast channel; null when the page has none. Throws when its creation fails. */
export function openBroadcastChannel(): BusChannel | null {
  if (typeof BroadcastChannel === "undefined") return null;
  return new BroadcastChannel(BUS_CHANNEL_NAME) as unknown as BusChannel;
}

/**
 * The bus of this page, with `origin` its window label.
 *
 *     const bus = createWindowBus("main");
 *     const stop = bus.on("settings:changed", ({ keys, from }) => reload(keys));
 */
export function createWindowBus(origin: string, open: () => BusChannel | null = openBroadcastChannel, log: Logger = consoleLog): WindowBus {
  let channel: BusChannel | null = null;
  try {
    channel = open();
  } catch {
    log("[bus] BroadcastChannel unavailable; this tab runs alone");
    channel = null;
  }
  let closed = false;
  const handlers = new Map<BusEvent, Set<(payload: never) => void>>();

  const receive = (data: unknown) => {
    if (closed) return;
    const envelope = isPlainObject(data) ? data : null;
    if (!envelope || !isBusEvent(envelope.event) || !isPlainObject(envelope.payload)) {
      log("[bus] ignored a message that is not an Nimbra bus event");
      return;
    }
    const event = envelope.event;
    const payload = envelope.payload;
    if (payload.v !== PROTOCOL_VERSION) return;
    if (typeof payload.from !== "string" || payload.from === "" || !fieldsPass(event, payload)) {
      log(`[bus] ignored an invalid ${event} payload`);
      return;
    }
    if (payload.from === origin) return;
    for (const handler of [...(handlers.get(event) ?? [])]) {
      try {
        (handler as (p: unknown) => void)(payload);
      } catch {
        log(`[bus] a ${event} handler failed`);
      }
    }
  };
  if (channel) channel.onmessage = (message) => receive(message.data);

  return {
    origin,

    emit(event, fields) {
      if (!isBusEvent(event)) throw new TypeError(`[bus] unknown event ${String(event)}`);
      if (!isPlainObject(fields) || !fieldsPass(event, fields)) {
        throw new TypeError(`[bus] ${event} payload is not a MW-03 scope hint`);
      }
      if (closed || !channel) return;
      channel.postMessage({ event, payload: { ...structuredClone(fields), v: PROTOCOL_VERSION, from: origin } });
    },

    on(event, handler) {
      let set = handlers.get(event);
      if (!set) handlers.set(event, (set = new Set()));
      const entry = handler as (payload: never) => void;
      set.add(entry);
      return () => {
        handlers.get(event)?.delete(entry);
      };
    },

    close() {
      if (closed) return;
      closed = true;
      handlers.clear();
      if (channel) {
        channel.onmessage = null;
        try {
          channel.close();
        } catch {
          // a channel that cannot close is dropped all the same
        }
      }
      channel = null;
    },
  };
}
