// The capture window's side of "Plan with AI": the typed goal goes to the main window's planner, which answers
// whether it took it. One hand-off at a time; no answer within the wait counts as refused.
import type { WindowBus } from "../../platform/bus";

export const PLAN_GOAL_MAX = 2000;
export const PLAN_ACK_WAIT_MS = 4000;

export type PlanHandoffOutcome = "taken" | "refused" | "unanswered" | "busy";

export interface PlanHandoff {
  send(goal: string): Promise<PlanHandoffOutcome>;
}

/**
 * One hand-off channel per capture window.
 *
 *     const outcome = await planHandoff(bus, clock.now).send(text); // "taken" hides the window
 */
export function planHandoff(bus: WindowBus, now: () => number, waitMs = PLAN_ACK_WAIT_MS): PlanHandoff {
  let counter = 0;
  let running = false;
  return {
    send(goal) {
      if (running) return Promise.resolve("busy");
      running = true;
      const request = `plan-${now()}-${counter++}`;
      return new Promise<PlanHandoffOutcome>((resolve) => {
        let stop = () => {};
        const finish = (outcome: PlanHandoffOutcome) => {
          clearTimeout(timer);
          stop();
          running = false;
          resolve(outcome);
        };
        const timer = setTimeout(() => finish("unanswered"), waitMs);
        stop = bus.on("capture:planWithAi-ack", ({ from, request: answered, ok }) => {
          if (from === "main" && answered === request) finish(ok ? "taken" : "refused");
        });
        try {
          bus.emit("capture:planWithAi", { request, goal: goal.slice(0, PLAN_GOAL_MAX) });
        } catch {
          finish("refused");
        }
      });
    },
  };
}
