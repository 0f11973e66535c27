import { describe, expect, it } from "vitest";
import { fixedZone, instantAt, type LocalDate } from "./dates";
import { parseDuration, parseQuickAdd, type QuickAddResult } from "./quickAdd";

const zone = fixedZone(180);
const WEDNESDAY = "2025-01-15";
const at = (time: string, date: LocalDate = WEDNESDAY) => instantAt(date, time, zone);
const parse = (text: string, now = at("10:00"), literal?: string[]) => parseQuickAdd(text, { now, zone, literal });

type Picked = Pick<QuickAddResult, "title" | "dueDate" | "dueTime">;
const picked = (r: QuickAddResult): Picked => ({ title: r.title, dueDate: r.dueDate, dueTime: r.dueTime });

describe("the phrases of the help text", () => {
  it("Call Sam tonight !! #errand", () => {
    expect(parse("Call Sam tonight !! #errand")).toEqual({
      title: "Call Sam",
      tokens: [
        { raw: "tonight", start: 9, end: 16, kind: "due", value: WEDNESDAY },
        { raw: "!!", start: 17, end: 19, kind: "imp", value: 2 },
        { raw: "#errand", start: 20, end: 27, kind: "tag", value: "errand" },
      ],
      dueDate: WEDNESDAY,
      dueTime: "20:00",
      importance: 2,
      urgency: 0,
      repeated: { importance: 1, urgency: 0 },
      tags: ["errand"],
    });
  });

  it("a time without a date is today while still ahead, else tomorrow", () => {
    expect(picked(parse("Pay rent tomorrow 5pm"))).toEqual({ title: "Pay rent", dueDate: "2025-01-16", dueTime: "17:00" });
    expect(picked(parse("Pay rent 5pm", at("16:59")))).toEqual({ title: "Pay rent", dueDate: WEDNESDAY, dueTime: "17:00" });
    expect(picked(parse("Pay rent 5pm", at("17:00")))).toEqual({ title: "Pay rent", dueDate: "2025-01-16", dueTime: "17:00" });
  });

  it("drops the word before a date; the same weekday is a week later", () => {
    expect(picked(parse("Report by friday"))).toEqual({ title: "Report", dueDate: "2025-01-17", dueTime: null });
    expect(picked(parse("Report by friday", at("10:00", "2025-01-17")))).toMatchObject({ dueDate: "2025-01-24" });
    expect(picked(parse("Report before next fri"))).toEqual({ title: "Report", dueDate: "2025-01-17", dueTime: null });
    expect(picked(parse("Dentist on 12 oct"))).toEqual({ title: "Dentist", dueDate: "2025-10-12", dueTime: null });
  });

  it("keeps quoted words as text", () => {
    const r = parse('Plan "next week" «today» now');
    expect(picked(r)).toEqual({ title: "Plan next week today now", dueDate: null, dueTime: null });
    expect(r.tokens).toEqual([]);
    expect(parse('Buy "milk').title).toBe("Buy milk");
  });

  it("a day and a month before today's fall in next year", () => {
    expect(parse("Renew jan 10", at("10:00", "2025-01-20")).dueDate).toBe("2026-01-10");
    expect(parse("Renew 10 january", at("10:00", "2025-01-10")).dueDate).toBe("2025-01-10");
    expect(picked(parse("Party feb 30"))).toEqual({ title: "Party feb 30", dueDate: null, dueTime: null });
    expect(parse("Leap feb 29", at("10:00", "2027-03-01")).dueDate).toBe("2028-02-29");
  });

  it("a recognised piece marked literal stays in the title and sets nothing", () => {
    const r = parse("Report tomorrow !! #x at 5pm", at("10:00"), ["tomorrow", "!!", "#x", "at 5pm"]);
    expect(r).toMatchObject({ title: "Report tomorrow !! #x at 5pm", dueDate: null, dueTime: null, importance: 0, tags: [] });
    expect(r.tokens).toEqual([]);
    // A later rule may still date the task.
    expect(parse("Report today or 2025-02-01", at("10:00"), ["today"]).dueDate).toBe("2025-02-01");
  });

  it("no word of a phrase kept as text dates or times the task through a later rule", () => {
    const cases: [string, string, Picked][] = [
      // بعد بكره kept: its second word is also a word for tomorrow.
      ["زيارة بعد بكره", "بعد بكره", { title: "زيارة بعد بكره", dueDate: null, dueTime: null }],
      ["زيارة بعد بكرا", "بعد بكرا", { title: "زيارة بعد بكرا", dueDate: null, dueTime: null }],
      // may 5 kept: its day is not the hour of "5 pm".
      ["Meet may 5 pm", "may 5", { title: "Meet may 5 pm", dueDate: null, dueTime: null }],
      // Words outside the kept phrase still count.
      ["زيارة بعد بكره أو بكره", "بعد بكره", { title: "زيارة بعد بكره أو", dueDate: "2025-01-16", dueTime: null }],
    ];
    for (const [text, kept, want] of cases) {
      const r = parse(text, at("10:00"), [kept]);
      expect(picked(r), text).toEqual(want);
      const from = text.indexOf(kept);
      const to = from + kept.length;
      expect(r.tokens.filter((t) => t.start < to && t.end > from), text).toEqual([]);
    }
  });
});

describe("due dates", () => {
  it.each<[string, string | null, string]>([
    ["x today", WEDNESDAY, "x"],
    ["x TOMORROW", "2025-01-16", "x"],
    ["x tmr", "2025-01-16", "x"],
    ["x next week", "2025-01-22", "x"],
    ["x in 3 days", "2025-01-18", "x"],
    ["x in 1 day", "2025-01-16", "x"],
    ["x in 2 weeks", "2025-01-29", "x"],
    ["x in 1000 days", null, "x in 1000 days"],
    ["x in 0 days", null, "x in 0 days"],
    ["x sun", "2025-01-19", "x"],
    ["x wed", "2025-01-22", "x"],
    ["x thurs", "2025-01-16", "x"],
    ["x 2025-03-01", "2025-03-01", "x"],
    ["x 2025-02-29", null, "x 2025-02-29"],
    ["x tomorrow today", WEDNESDAY, "x tomorrow"],
    ["x by friday today", WEDNESDAY, "x by friday"],
    ["x the week", null, "x the week"],
  ])("%s", (text, dueDate, title) => {
    const r = parse(text);
    expect([r.dueDate, r.title]).toEqual([dueDate, title]);
  });

  it.each<[string, string, string]>([
    ["اتصل اليوم", WEDNESDAY, "اتصل"],
    ["اتصل الليلة", WEDNESDAY, "اتصل"],
    ["اتصل غداً", "2025-01-16", "اتصل"],
    ["اتصل بكرة", "2025-01-16", "اتصل"],
    ["اتصل بعد بكره", "2025-01-17", "اتصل"],
    ["اتصل بعد الغد", "2025-01-17", "اتصل"],
    ["اتصل الأسبوع القادم", "2025-01-22", "اتصل"],
    ["اتصل الاسبوع المقبل", "2025-01-22", "اتصل"],
    ["اتصل بعد ٣ أيام", "2025-01-18", "اتصل"],
    ["اتصل بعد ۵ يوم", "2025-01-20", "اتصل"],
    ["اتصل بعد يوم", "2025-01-16", "اتصل"],
    ["اتصل بعد يومين", "2025-01-17", "اتصل"],
    ["اتصل بعد أسبوع", "2025-01-22", "اتصل"],
    ["اتصل بعد أسبوعين", "2025-01-29", "اتصل"],
    ["اتصل بعد 2 أسابيع", "2025-01-29", "اتصل"],
    ["اتصل يوم الجمعة", "2025-01-17", "اتصل"],
    ["اتصل الأحد القادم", "2025-01-19", "اتصل"],
    ["اتصل يوم الأربعاء المقبلة", "2025-01-22", "اتصل"],
    ["اتصل ١٠ مارس", "2025-03-10", "اتصل"],
    ["اتصل إبريل 3", "2025-04-03", "اتصل"],
    ["اتصل يناير ١٠", "2026-01-10", "اتصل"],
    ["سلم التقرير قبل الخميس", "2025-01-16", "سلم التقرير"],
  ])("%s", (text, dueDate, title) => {
    const r = parse(text);
    expect([r.dueDate, r.title]).toEqual([dueDate, title]);
  });

  it("tries the day after tomorrow before tomorrow", () => {
    const r = parse("بعد بكره");
    expect(r.dueDate).toBe("2025-01-17");
    expect(r.tokens).toEqual([{ raw: "بعد بكره", start: 0, end: 8, kind: "due", value: "2025-01-17" }]);
    expect(r.title).toBe("بعد بكره");
  });

  it("reads today in the given zone", () => {
    const lateUtc = Date.UTC(2025, 0, 15, 22, 0);
    expect(parseQuickAdd("x today", { now: lateUtc, zone: fixedZone(0) }).dueDate).toBe("2025-01-15");
    expect(parseQuickAdd("x today", { now: lateUtc, zone: fixedZone(180) }).dueDate).toBe("2025-01-16");
  });
});

describe("times", () => {
  it.each<[string, string | null, string]>([
    ["x 5pm", "17:00", "x"],
    ["x 5:30pm", "17:30", "x"],
    ["x 5 a.m.", "05:00", "x"],
    ["x 5:30 p.m.", "17:30", "x"],
    ["x 12am", "00:00", "x"],
    ["x 12pm", "12:00", "x"],
    ["x 13pm", null, "x 13pm"],
    ["x 17:45", "17:45", "x"],
    ["x 0:05", "00:05", "x"],
    ["x 24:00", null, "x 24:00"],
    ["x at 9:15", "09:15", "x"],
    ["x at 5", null, "x at 5"],
    ["x 5", null, "x 5"],
    ["x ٥ م", "17:00", "x"],
    ["x 9 ص", "09:00", "x"],
    ["x 7:30م", "19:30", "x"],
    ["x الساعة 5 مساءً", "17:00", "x"],
    ["x الساعه ٩ صباحا", "09:00", "x"],
    ["x الساعة 17", "17:00", "x"],
    ["x الساعة 5", "05:00", "x"],
    ["x الساعة 6:30", "06:30", "x"],
  ])("%s", (text, dueTime, title) => {
    const r = parse(text, at("03:00"));
    expect([r.dueTime, r.title]).toEqual([dueTime, title]);
    // At 03:00 a time still ahead is today's, an earlier one tomorrow's.
    if (dueTime) expect(r.dueDate).toBe(dueTime > "03:00" ? WEDNESDAY : "2025-01-16");
  });

  it("the first time in the text wins and only free tokens count", () => {
    const r = parse("x at 9am then 5pm tomorrow");
    expect(picked(r)).toEqual({ title: "x then 5pm", dueDate: "2025-01-16", dueTime: "09:00" });
    expect(r.tokens.map((t) => [t.kind, t.raw])).toEqual([
      ["time", "at 9am"],
      ["due", "tomorrow"],
    ]);
  });
});

describe("marks and tags", () => {
  it("the last mark of each kind wins and repeats are counted", () => {
    const r = parse("x ! ^^^ !high ^low !!! ^med !!!! ^x");
    expect(r).toMatchObject({ title: "x !!!! ^x", importance: 3, urgency: 2, repeated: { importance: 3, urgency: 3 } });
    expect(parse("x !constructor !medium").importance).toBe(2);
  });

  it("tags with the same normal form count once, first spelling kept", () => {
    const r = parse("x #Work #work #ورشـة #ورشة #9x #a-b_c # #وَرشة");
    expect(r.tags).toEqual(["Work", "ورشـة", "a-b_c"]);
    expect(r.tokens.filter((t) => t.kind === "tag").map((t) => t.value)).toEqual(["Work", "Work", "ورشـة", "ورشـة", "a-b_c"]);
    // Only letters, digits, "_" and "-" may follow the first letter: a vowel mark keeps the word as text.
    expect(r.title).toBe("x #9x # #وَرشة");
  });
});

describe("durations", () => {
  it.each<[string, number | null]>([
    ["90", 5400],
    ["1:30", 5400],
    ["1.5h", 5400],
    ["1.5 hours", 5400],
    ["2h 15m", 8100],
    ["2h15m", 8100],
    ["2 hrs 15 mins", 8100],
    ["45 min", 2700],
    [" 2.5 ", 150],
    ["٣٠ د", 1800],
    ["١ ساعة ٣٠ دقيقة", 5400],
    ["2 ساعات", 7200],
    ["999h", 3_596_400],
    ["1000 hours", null],
    ["60000", null],
    ["", null],
    ["   ", null],
    ["abc", null],
    ["1:75", null],
    ["1.5m", null],
    ["-5", null],
    ["h", null],
  ])("%j", (text, seconds) => {
    expect(parseDuration(text)).toBe(seconds);
  });
});
