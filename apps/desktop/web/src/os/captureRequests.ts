// The main window's answers to the capture window: open the "new list" dialog, or take a goal to the AI planner.
// Only requests sent by the capture window count. The "added" notice belongs to the notification service.
import type { WindowBus } from "../platform/bus";
import type { Logger } from "../platform/bridge";
import type { ShellSlot } from "./shellPorts";

export interface CaptureRequestOptions {
  bus: WindowBus;
  slot: ShellSlot;
  raise: () => Promise<void>;
  /** Opens the AI plan overlay with a goal; false (or absent) while the planner is not available. */
  planWithAi?: (goal: string) => boolean;
  log: Logger;
  report: (group: string, error: unknown) => void;
}

/** Subscribes the main window to the capture window's requests; answers the function that ends it. */
export function answerCaptureRequests(options: CaptureRequestOptions): () => void {
  const { bus, slot, log, report } = options;
  const ack = (request: string, ok: boolean) => {
    try {
      bus.emit("capture:planWithAi-ack", { request, ok });
    } catch {
      log("[capture] the planner handoff could not be acknowledged");
    }
  };
  const stops = [
    bus.on("capture:newList", ({ from }) => {
      if (from !== "capture") return;
      void (async () => {
        try {
          (await slot.ready()).openNewList();
          await options.raise();
        } catch (error) {
          log("[capture] the new list dialog could not be opened");
          report("capture:create-list", error);
        }
      })();
    }),
    bus.on("capture:planWithAi", ({ from, request, goal }) => {
      if (from !== "capture") return;
      let opened = false;
      try {
        opened = options.planWithAi?.(goal) ?? false;
      } catch (error) {
        report("capture:plan", error);
      }
      if (!opened) {
        ack(request, false);
        return;
      }
      options.raise().then(
        () => ack(request, true),
        (error: unknown) => {
          report("capture:plan", error);
          ack(request, false);
        },
      );
    }),
  ];
  return () => stops.forEach((stop) => stop());
}
