import { describe, expect, it } from "vitest";
import { createShellSlot, type ShellPorts } from "./shellPorts";

const turns = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("shell slot", () => {
  it("is settled at once when no shell was said to be coming, and while one is, until it says it has arrived", async () => {
    const slot = createShellSlot();
    await slot.settled();
    const first = slot.expect();
    const second = slot.expect();
    let settled = false;
    void slot.settled().then(() => (settled = true));
    first();
    first(); // said twice, counted once
    await turns();
    expect(settled).toBe(false);
    slot.attach({} as ShellPorts);
    second();
    await turns();
    expect(settled).toBe(true);
    expect(slot.current()).not.toBeNull();
  });
});
