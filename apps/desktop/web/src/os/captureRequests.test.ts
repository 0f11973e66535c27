// The main window's answer to the capture window's "Plan with AI": acknowledged only once the overlay opened.
import { describe, expect, it } from "vitest";
import type { WindowBus } from "../platform/bus";
import { answerCaptureRequests } from "./captureRequests";
import { createShellSlot } from "./shellPorts";

function fakeBus() {
  const handlers = new Map<string, (payload: never) => void>();
  const sent: [string, unknown][] = [];
  const bus = {
    origin: "main",
    emit: (event: string, fields: unknown) => void sent.push([event, fields]),
    on: (event: string, handler: (payload: never) => void) => (handlers.set(event, handler), () => handlers.delete(event)),
    close: () => undefined,
  } as unknown as WindowBus;
  const deliver = (event: string, payload: unknown) => handlers.get(event)?.(payload as never);
  return { bus, sent, deliver };
}

describe("capture:planWithAi", () => {
  it.each([
    ["no planner", undefined, false, []],
    ["a planner that is not available", () => false, false, []],
    ["an available planner", (goal: string) => (opened.push(goal), true), true, ["Move house"]],
  ] as const)("with %s acknowledges %s", async (_name, planWithAi, ok, goals) => {
    opened.length = 0;
    const { bus, sent, deliver } = fakeBus();
    const stop = answerCaptureRequests({ bus, slot: createShellSlot(), raise: async () => undefined, ...(planWithAi ? { planWithAi } : {}), log: () => undefined, report: () => undefined });
    deliver("capture:planWithAi", { from: "compact", request: "plan-1-0", goal: "Not mine" });
    deliver("capture:planWithAi", { from: "capture", request: "plan-1-1", goal: "Move house" });
    await new Promise((done) => setTimeout(done, 0));
    expect(sent).toEqual([["capture:planWithAi-ack", { request: "plan-1-1", ok }]]);
    expect(opened).toEqual(goals);
    stop();
  });
});

const opened: string[] = [];
