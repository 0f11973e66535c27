import { describe, expect, it } from "vitest";
import { foldSearchText, searchSettings } from "./search";

describe("settings search", () => {
  it.each([
    ["licence", [{ section: "about", rows: ["licences"] }]],
    ["  LICENSES ", [{ section: "about", rows: ["licences"] }]],
    // The Arabic label "الإصدار" typed with diacritics and a tatweel.
    ["الإِصْدَار", [{ section: "about", rows: ["version"] }]],
    ["الأَرْقـام", [{ section: "language", rows: ["digits"] }]],
    ["hotkey", [{ section: "keyboard", rows: ["hotkey"] }]],
    ["qwertyuiop", []],
    ["   ", []],
  ])("%s finds %j", (query, expected) => {
    expect(searchSettings(query)).toEqual(expected);
  });

  it("groups matches by section in section order and searches descriptions and section names", () => {
    const groups = searchSettings("notif");
    expect(groups.map((g) => g.section)).toEqual(["notifications", "focus"]);
    expect(groups[0]!.rows).toEqual(["due", "notifyFocus", "notifyIdle", "perm"]);
    expect(groups[1]!.rows).toEqual(["focusLen"]);
  });

  it("folds case, spelling, marks and placeholders", () => {
    expect(foldSearchText("From {min} to {max} Licences")).toBe("from to licenses");
    expect(foldSearchText("مُدّة")).toBe("مدة");
  });
});
