import { describe, expect, it } from "vitest";
import type { PageBridge } from "./bridge";
import { createLifecycleMember } from "./lifecycle";

/** The main window's lifecycle over a bridge that records the host calls and can deliver "app:quit-requested". */
function mainLifecycle() {
  const calls: [string, unknown][] = [];
  let quitRequested: (payload: unknown) => void = () => undefined;
  const bridge: PageBridge = {
    windowLabel: "main",
    invoke: async (cmd, args) => (calls.push([cmd, args]), null),
    listen: (event, handler) => {
      if (event === "app:quit-requested") quitRequested = handler;
      return () => undefined;
    },
    emitTo: async () => undefined,
  };
  const lifecycle = createLifecycleMember(bridge, () => undefined);
  const quits: unknown[] = [];
  lifecycle.onQuitRequested((restart) => quits.push(restart));
  return { lifecycle, calls, quits, fromAnotherWindow: (restart: unknown) => quitRequested({ restart }) };
}

describe("the changes accepted with a relaunch", () => {
  it("travel with the relaunch until it is cancelled, and a plain quit or another window's relaunch carries none", async () => {
    const { lifecycle, calls, quits, fromAnotherWindow } = mainLifecycle();
    expect(lifecycle.pendingSeen()).toBeNull();
    lifecycle.relaunch({ pendingSeen: 3 });
    expect(quits).toEqual([[]]);
    expect(lifecycle.pendingSeen()).toBe(3);
    lifecycle.cancelQuit();
    expect(lifecycle.pendingSeen()).toBeNull();
    lifecycle.quit();
    expect(lifecycle.pendingSeen()).toBeNull();

    lifecycle.relaunch({ pendingSeen: 2 });
    fromAnotherWindow(["--safe-mode"]);
    expect(lifecycle.pendingSeen()).toBeNull();
    await lifecycle.finishQuit();
    expect(calls).toEqual([["app_relaunch", { args: ["--safe-mode"] }]]);
  });

  it.each([-1, 1.5, Number.NaN, Number.POSITIVE_INFINITY])("a count of %s counts as none", (count) => {
    const { lifecycle } = mainLifecycle();
    lifecycle.relaunch({ pendingSeen: count });
    expect(lifecycle.pendingSeen()).toBeNull();
  });
});
