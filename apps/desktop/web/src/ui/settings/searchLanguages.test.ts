// Settings search on a page that holds only its own language, as the program's build loads texts: the other
// language is searched once prepareSettingsSearch has loaded it.
import { describe, expect, it, vi } from "vitest";
import { CATALOGUE } from "../../i18n/catalogue";
import { sideOf, type TextLanguage } from "../../i18n/languageTexts";

vi.mock("../../i18n/textSource", () => ({ sourceTexts: (language: TextLanguage) => Promise.resolve(sideOf(CATALOGUE, language)) }));

const { loadTexts } = await import("../../i18n/loadedTexts");
const { prepareSettingsSearch, searchSettings } = await import("./search");

describe("settings search with one language loaded", () => {
  it("finds rows in the page's language first, and in the other once it is loaded", async () => {
    await loadTexts("en");
    expect(searchSettings("licence")).toEqual([{ section: "about", rows: ["licences"] }]);
    expect(searchSettings("الإِصْدَار")).toEqual([]);
    await prepareSettingsSearch();
    expect(searchSettings("الإِصْدَار")).toEqual([{ section: "about", rows: ["version"] }]);
    expect(searchSettings("licence")).toEqual([{ section: "about", rows: ["licences"] }]);
  });
});
