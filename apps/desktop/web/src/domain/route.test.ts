import { describe, expect, it } from "vitest";
import { formatAddress, normaliseRoute, parseAddress, type Route } from "./route";

describe("reading addresses", () => {
  it.each<[string, Route]>([
    ["/", { view: "upcoming" }],
    ["/?project=p1&task=t1", { view: "upcoming", scope: "p1", panel: { taskId: "t1" } }],
    ["/workspace/all", { view: "workspace", list: "all" }],
    ["/workspace/lists/list_1?task=t9", { view: "workspace", list: "list_1", panel: { taskId: "t9" } }],
    ["/workspace/smart/sl%201", { view: "workspace", smart: "sl 1" }],
    ["/calendar/month/2028-02-29", { view: "calendar", period: "month", date: "2028-02-29" }],
    ["/board?group=urgency&group2=x", { view: "board", group: "urgency" }],
    ["/board?group=colour", { view: "board" }],
    ["/timeline?zoom=weeks&from=2026-13-01", { view: "timeline", zoom: "weeks" }],
    ["/dashboard?period=30", { view: "dashboard", period: 30 }],
    ["/dashboard?period=31", { view: "dashboard" }],
    ["/activity?filter=time,status,bogus", { view: "activity", filter: ["status", "time"] }],
    ["/settings/shortcuts", { view: "settings", section: "keyboard" }],
    ["/settings", { view: "settings", section: "appearance" }],
    ["/settings/pin#pinRow", { view: "settings", section: "security", row: "pinRow" }],
    ["/upcoming#week", { view: "upcoming", bucket: "week" }],
    ["/#overdue", { view: "upcoming", bucket: "overdue" }],
    ["/upcoming?project=p1#laterThisWeek", { view: "upcoming", scope: "p1" }],
    ["/matrix#today", { view: "matrix" }],
    ["/tasks/task_7", { view: "task", taskId: "task_7" }],
    ["/join/ABCD-1234", { view: "join", code: "ABCD-1234" }],
    ["//about/", { view: "about" }],
  ])("%s", (address, route) => {
    expect(parseAddress(address).route).toEqual(route);
  });

  it.each([
    "/calendar/month/2026-02-29",
    "/calendar/year/2026-02-01",
    "/calendar/month/2026-2-01",
    "/settings/bogus",
    "/upcoming/x",
    "/workspace/lists/..",
    "/workspace/lists",
    "/a/b/c/d",
    "/workspace//all",
    "/workspace/lists/%E0%A4%A",
    "/join/ABC",
    "/join/AB-CD-1234",
    "/nowhere",
  ])("%s is not found", (address) => {
    expect(parseAddress(address).route.view).toBe("notFound");
  });

  it("keeps at most 2048 characters of an address it cannot read, and treats back-slashes as text", () => {
    const long = parseAddress(`/x${"y".repeat(5000)}`).route;
    expect(long.view === "notFound" && long.path.length).toBe(2048);
    expect(parseAddress("\\\\evil\\share").route).toEqual({ view: "notFound", path: "/%5C%5Cevil%5Cshare" });
  });

  it("marks the bare calendar and workspace addresses for their remembered place", () => {
    expect(parseAddress("/calendar?task=t1")).toMatchObject({ remembered: "calendar" });
    expect(parseAddress("/workspace?project=p")).toMatchObject({ remembered: "workspace", route: { scope: "p" } });
  });
});

describe("printing routes", () => {
  it.each<[Route, string]>([
    [{ view: "workspace", list: "a b/c", scope: "p 1", panel: { taskId: "t&1" } }, "/workspace/lists/a%20b%2Fc?project=p%201&task=t%261"],
    [{ view: "activity", filter: ["status", "comments"], scope: "p" }, "/activity?filter=status,comments&project=p"],
    [{ view: "timeline", zoom: "days", from: "2026-01-02" }, "/timeline?zoom=days&from=2026-01-02"],
    [{ view: "settings", section: "data", scope: "p" }, "/settings/data?project=p"],
    [{ view: "task", taskId: "t1" }, "/tasks/t1"],
    [{ view: "upcoming", bucket: "none", scope: "p", panel: { taskId: "t1" } }, "/upcoming?project=p&task=t1#none"],
  ])("%j prints as %s and reads back", (route, address) => {
    expect(formatAddress(route)).toBe(address);
    expect(parseAddress(address).route).toEqual(route);
  });

  it("normalises an empty activity filter and drops a panel from views that take none", () => {
    expect(normaliseRoute({ view: "activity", filter: [] })).toEqual({ view: "activity", filter: "all" });
    expect(normaliseRoute({ view: "settings", section: "ai", panel: { taskId: "t" } } as unknown as Route)).toEqual({ view: "settings", section: "ai" });
  });
});
