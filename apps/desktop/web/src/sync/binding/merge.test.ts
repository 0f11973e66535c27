// Which rows a merge leaves out or moves: the sample workspace with everything hanging from it, and the
// source's default list folded into the target's.
import { describe, expect, it } from "vitest";
import type { ChangeRecord } from "../wire";
import { dropSampleRows, foldDefaultList } from "./merge";

const put = (entity: string, id: string, data: Record<string, unknown> = {}): ChangeRecord => ({
  entity,
  id,
  op: "put",
  data: { id, ...data },
  updatedAt: "2025-01-01T00:00:00.000Z",
  origin: "dev_a",
});
const ids = (rows: ChangeRecord[]) => rows.map((r) => `${r.entity}:${r.id}`).sort();

describe("dropSampleRows", () => {
  it.each([
    { flag: 1 },
    { flag: true },
    { flag: "1" },
  ])("drops rows flagged $flag and everything under or hanging from them", ({ flag }) => {
    const rows = [
      put("list", "ls", { is_sample: flag }),
      put("list", "ls_child", { parent_id: "ls", is_sample: 0 }),
      put("list", "ls_grandchild", { parent_id: "ls_child" }),
      put("task", "t_in_child", { list_id: "ls_grandchild" }),
      put("task", "t_sub", { list_id: "l_mine", parent_id: "t_in_child" }),
      put("project", "ps", { is_sample: flag }),
      put("tag", "gs", { is_sample: flag }),
      put("template", "tpl", { is_sample: flag }),
      put("smart_list", "sm", { is_sample: flag }),
      put("list", "l_mine"),
      put("task", "t_mine", { list_id: "l_mine" }),
      put("comment", "c1", { task_id: "t_sub" }),
      put("time_entry", "te1", { task_id: "t_in_child" }),
      put("event", "e_list", { entity_type: "list", entity_id: "ls", task_id: null }),
      put("event", "e_mine", { entity_type: "task", entity_id: "t_mine", task_id: "t_mine" }),
      { ...put("task_list", "t_mine:ls", { task_id: "t_mine", list_id: "ls" }) },
      { ...put("task_tag", "t_mine:gs", { task_id: "t_mine", tag_id: "gs" }) },
      { ...put("list_project", "l_mine:ps", { list_id: "l_mine", project_id: "ps" }) },
      put("task_dependency", "d1", { predecessor_id: "t_mine", successor_id: "t_sub" }),
    ];
    expect(ids(dropSampleRows(rows))).toEqual(["event:e_mine", "list:l_mine", "task:t_mine"]);
  });

  it("keeps rows whose flag is 0, false or missing", () => {
    const rows = [put("task", "a", { is_sample: 0 }), put("task", "b", { is_sample: false }), put("task", "c"), put("task", "d", { is_sample: "0" })];
    expect(dropSampleRows(rows)).toHaveLength(4);
  });
});

describe("foldDefaultList", () => {
  const target = [put("list", "l_theirs", { is_default: 1, deleted_at: null })];

  it("moves the source default list's tasks, memberships and child lists to the target's and drops its row", () => {
    const rows = [
      put("list", "l_mine", { is_default: 1, deleted_at: null }),
      put("list", "l_child", { parent_id: "l_mine" }),
      put("task", "t1", { list_id: "l_mine" }),
      put("task", "t2", { list_id: "l_trip" }),
      put("task_list", "t2:l_mine", { task_id: "t2", list_id: "l_mine" }),
      put("task_list", "t3:l_mine", { task_id: "t3", list_id: "l_mine" }),
      put("task_list", "t3:l_theirs", { task_id: "t3", list_id: "l_theirs" }),
      put("list_project", "l_mine:p1", { list_id: "l_mine", project_id: "p1" }),
      put("event", "e1", { entity_type: "list", entity_id: "l_mine" }),
    ];
    const folded = foldDefaultList(rows, target);
    expect(ids(folded)).toEqual(["list:l_child", "task:t1", "task:t2", "task_list:t2:l_theirs", "task_list:t3:l_theirs"].sort());
    expect(folded.find((r) => r.id === "t1")!.data!.list_id).toBe("l_theirs");
    expect(folded.find((r) => r.id === "l_child")!.data!.parent_id).toBe("l_theirs");
    expect(folded.find((r) => r.id === "t2:l_theirs")!.data).toMatchObject({ task_id: "t2", list_id: "l_theirs" });
  });

  it.each([
    { name: "no default list on the source", rows: [put("list", "l_a"), put("task", "t1", { list_id: "l_a" })], target },
    { name: "no live default list on the target", rows: [put("list", "l_mine", { is_default: 1 })], target: [put("list", "l_x", { is_default: 1, deleted_at: "2025-01-01T00:00:00.000Z" })] },
    { name: "the same default list on both sides", rows: [put("list", "l_theirs", { is_default: 1 })], target },
  ])("leaves the rows alone with $name", ({ rows, target: other }) => {
    expect(foldDefaultList(rows, other)).toEqual(rows);
  });
});
