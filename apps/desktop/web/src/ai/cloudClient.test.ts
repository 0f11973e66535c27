// The cloud client's credential: a 401 that comes back after another request's refresh has finished retries with
// the new token instead of refreshing a second time (which would spend the refresh token twice).
import { describe, expect, it } from "vitest";
import { createCloudClient } from "./cloudClient";
import type { SubtasksRequest } from "./requests";

describe("the cloud client's refresh", () => {
  it("refreshes once when a late 401 arrives after another request's refresh", async () => {
    let token = "access-1";
    let refreshes = 0;
    let refreshed!: () => void;
    const afterRefresh = new Promise<void>((resolve) => (refreshed = resolve));
    let calls = 0;
    const answer = (sent: string | null) =>
      // The server knows only the token the refresh hands out.
      sent === "Bearer access-2" ? new Response(JSON.stringify({ subtasks: ["One"] }), { status: 200 }) : new Response("{}", { status: 401 });
    const client = createCloudClient({
      baseUrl: "http://127.0.0.1:9",
      fetch: async (_input, init) => {
        const sent = (init?.headers as Record<string, string>).Authorization ?? null;
        // The first request's answer is held back until the second one's refresh is done.
        if (calls++ === 0) await afterRefresh;
        return answer(sent);
      },
      auth: {
        token: () => token,
        refresh: async () => {
          refreshes++;
          token = `access-${refreshes + 1}`;
          refreshed();
          return "refreshed";
        },
      },
    });
    const body = {} as SubtasksRequest;
    expect(await Promise.all([client.subtasks(body), client.subtasks(body)])).toEqual([["One"], ["One"]]);
    expect(refreshes).toBe(1);
  });
});
