import { describe, expect, it } from "vitest";
import type { Catalogue } from "./catalogue";
import { createTranslator, type MessagePart } from "./translator";

const today = () => "2026-12-14";
const en = createTranslator({ language: "en", today });
const ar = createTranslator({ language: "ar", today });

describe("plural messages", () => {
  it.each([
    [0, "لا مهام"],
    [1, "مهمة واحدة"],
    [2, "مهمتان"],
    [3, "3 مهام"],
    [10, "10 مهام"],
    [11, "11 مهمة"],
    [100, "100 مهمة"],
  ])("tasks.n with %i in Arabic is %s", (n, text) => {
    expect(ar.tt("tasks.n", { n })).toBe(text);
  });

  it("takes the zero form at exactly zero in English too, and one/other otherwise", () => {
    expect(en.tt("bulk.selectedN", { n: 0 })).toBe("No tasks selected");
    expect(en.tt("bulk.selectedN", { n: 1 })).toBe("1 selected");
    expect(en.tt("tasks.n", { n: 0 })).toBe("0 tasks");
    expect(en.tt("tasks.n", { count: 1 })).toBe("1 task");
  });

  it("formats counts with the Arabic-Indic digits when the digits preference asks for them", () => {
    const arab = createTranslator({ language: "ar", digits: "arab" });
    expect(arab.tt("tasks.n", { n: 12 })).toBe("١٢ مهمة");
    expect(arab.locale).toBe("ar-SA-u-ca-gregory-nu-arab");
    expect(createTranslator({ language: "en", digits: "arab" }).locale).toBe("en-US-u-nu-latn");
  });
});

describe("numbers", () => {
  const arab = createTranslator({ language: "ar", digits: "arab" });
  it.each([0, -0, 1, 7, 42, 999, 1000, 1234, 1_000_000, 0.5, 3.25, -1, -999, Number.NaN, Infinity])("formats %d as the locale's number format does", (n) => {
    for (const tr of [en, ar, arab]) expect(tr.fmt.num(n)).toBe(new Intl.NumberFormat(tr.locale).format(n));
  });
});

describe("parts", () => {
  const messages: Catalogue = {
    m: ["Move <strong>{title}</strong> to {list} <em>now</em>", "نقل <strong>{title}</strong> إلى {list} <em>الآن</em>"],
    open: ["a <strong>b", "أ <strong>ب"],
    pin: ["{pinMin} to {pinMax} digits, {other}", "{pinMin} إلى {pinMax} أرقام، {other}"],
  };
  const tr = createTranslator({ language: "en", messages, report: () => undefined });

  it("isolates user text and keeps only <strong> as markup", () => {
    const parts = tr.t("m", { title: tr.U("<b>Pay</b>"), list: "Home" });
    expect(parts).toEqual<MessagePart[]>([
      { kind: "text", text: "Move " },
      { kind: "strong", parts: [{ kind: "user", text: "<b>Pay</b>" }] },
      { kind: "text", text: " to Home <em>now</em>" },
    ]);
    expect(tr.tt("m", { title: tr.U("Pay"), list: "Home" })).toBe("Move \u2068Pay\u2069 to Home <em>now</em>");
  });

  it("flattens an unclosed tag back to text and fills the constants placeholders", () => {
    expect(tr.tt("open")).toBe("a <strong>b");
    expect(tr.tt("pin")).toBe("4 to 8 digits, {other}");
  });

  it("shows a missing key between brackets and reports it once", () => {
    const lines: string[] = [];
    const reporting = createTranslator({ language: "ar", messages, report: (line) => lines.push(line) });
    expect(reporting.tt("nope")).toBe("⟦nope⟧");
    reporting.tt("nope");
    expect(lines).toEqual(["[i18n] missing key nope"]);
  });

  it("keeps a Latin title in an Arabic sentence in its own direction", () => {
    expect(ar.tt("toast.done", { title: ar.U("Pay rent") })).toBe("عُلّمت «\u2068Pay rent\u2069» كمنجزة");
  });

  it("refuses a language it has no catalogue side for", () => {
    expect(() => createTranslator({ language: "fr" as "en" })).toThrow("Unsupported language: fr");
  });
});

describe("reading typed numbers", () => {
  it.each([
    ["١٢", 12],
    ["۱۲", 12],
    ["1,200", 1200],
    ["١٬٢٠٠", 1200],
    ["1 200", 1200],
    ["٣٫٥", 3.5],
    ["12a", null],
    ["", null],
  ])("number %j reads as %j", (text, value) => {
    expect(en.parse.number(text)).toBe(value);
  });

  it.each([
    ["90", 5400],
    ["1:30", 5400],
    ["1:75", null],
    ["1.5 ساعة", 5400],
    ["١٫٥ ساعة", 5400],
    ["2h 15m", 8100],
    ["1 hour 5 minutes", 3900],
    ["ساعتين", null],
    ["45 دقيقة", 2700],
    ["soon", null],
  ])("duration %j reads as %j seconds", (text, seconds) => {
    expect(en.parse.duration(text)).toBe(seconds);
  });
});

describe("formats", () => {
  it("says relative due dates in words near today and as dates further out", () => {
    expect([en.fmt.rel("2026-12-14"), en.fmt.rel("2026-12-15"), en.fmt.rel("2026-12-13")]).toEqual(["Today", "Tomorrow", "Yesterday"]);
    expect(en.fmt.rel("2026-12-17")).toBe("Thursday");
    expect(en.fmt.rel("2026-12-25")).toBe("Dec 25");
    expect(en.fmt.rel("2027-01-25")).toBe("Jan 25, 2027");
    expect(ar.fmt.rel("2026-12-15")).toBe("غدًا");
  });

  it("gives a date already written the same text, in each style, and adds or drops its year as the year turns", () => {
    let day = "2026-12-14";
    const tr = createTranslator({ language: "en", today: () => day });
    const cases: [string, "short" | "medium" | "long", string, string][] = [
      ["2027-01-25", "short", "Jan 25, 2027", "Jan 25"],
      ["2027-01-25", "medium", "Mon, Jan 25, 2027", "Mon, Jan 25"],
      ["2027-01-25", "long", "Monday, January 25, 2027", "Monday, January 25, 2027"],
      ["2026-12-25", "short", "Dec 25", "Dec 25, 2026"],
    ];
    for (const [value, style, before] of cases) for (let i = 0; i < 2; i++) expect(tr.fmt.date(value, style)).toBe(before);
    day = "2027-01-02";
    for (const [value, style, , after] of cases) expect(tr.fmt.date(value, style)).toBe(after);
    // Past the number it keeps, a date is still written right.
    for (let d = 0; d < 2100; d++) tr.fmt.date(new Date(Date.UTC(2020, 0, 1 + d)).toISOString().slice(0, 10));
    expect(tr.fmt.date("2027-01-25")).toBe("Jan 25");
  });

  it("writes times and durations in the locale", () => {
    expect(en.fmt.time("17:00")).toBe("5:00 PM");
    expect(en.fmt.dur(135)).toBe("2 h 15 min");
    expect(en.fmt.dur(0)).toBe("0 min");
    expect(createTranslator({ language: "ar", digits: "arab" }).fmt.dur(60)).toBe("١ س");
  });

  it("starts the week on Saturday in Egypt unless the preference says otherwise", () => {
    expect(createTranslator({ language: "ar", region: "EG" }).week.firstDay).toBe(6);
    expect(createTranslator({ language: "ar", region: "EG", weekStart: 1 }).week.firstDay).toBe(1);
  });
});
