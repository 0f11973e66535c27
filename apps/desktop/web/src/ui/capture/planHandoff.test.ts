// The capture window hands a goal to the main window's planner over the bus, and learns whether it was taken.
import { afterEach, describe, expect, it, vi } from "vitest";
import { answerCaptureRequests } from "../../os/captureRequests";
import { createShellSlot } from "../../os/shellPorts";
import { createWindowBus } from "../../platform/bus";
import { channelHub } from "../../platform/testing/channels";
import { planHandoff } from "./planHandoff";

afterEach(() => vi.useRealTimers());

function windows(planWithAi?: (goal: string) => boolean) {
  const hub = channelHub();
  const capture = createWindowBus("capture", hub.open);
  const main = createWindowBus("main", hub.open);
  const goals: string[] = [];
  if (planWithAi) {
    answerCaptureRequests({ bus: main, slot: createShellSlot(), raise: async () => undefined, planWithAi: (goal) => (goals.push(goal), planWithAi(goal)), log: () => undefined, report: () => undefined });
  }
  return { capture, goals };
}

describe("the capture window's plan hand-off", () => {
  it.each([
    ["a planner that takes it", (): boolean => true, "taken"],
    ["a planner that is not available", (): boolean => false, "refused"],
  ] as const)("with %s answers %s", async (_name, planner, outcome) => {
    const { capture, goals } = windows(planner);
    await expect(planHandoff(capture, () => 1).send("Move house by May")).resolves.toBe(outcome);
    expect(goals).toEqual(["Move house by May"]);
  });

  it("cuts the goal, runs one hand-off at a time and gives up when main never answers", async () => {
    vi.useFakeTimers();
    const { capture } = windows();
    const handoff = planHandoff(capture, () => 1);
    const first = handoff.send("x".repeat(2500));
    await expect(handoff.send("again")).resolves.toBe("busy");
    await vi.advanceTimersByTimeAsync(4000);
    await expect(first).resolves.toBe("unanswered");
    const { capture: other, goals } = windows(() => true);
    vi.useRealTimers();
    await planHandoff(other, () => 2).send("y".repeat(2500));
    expect(goals[0]).toHaveLength(2000);
  });
});
