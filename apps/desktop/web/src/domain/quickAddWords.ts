// The words, marks and patterns that quick add recognises, in their normal forms (see normalizeWord in
// quickAdd.ts: lower case, Arabic marks removed, letter forms folded, digits in ASCII).

const set = (...words: string[]): ReadonlySet<string> => new Set(words);

export const TODAY = set("today", "اليوم");
export const TONIGHT = set("tonight", "الليله");
export const AR_AFTER = "بعد";
export const AFTER_TOMORROW = set("غد", "الغد", "بكره", "بكرا");
export const TOMORROW = set("tomorrow", "tmr", "غدا", "بكره", "بكرا");
export const AR_THE_WEEK = "الاسبوع";
export const AR_COMING = set("القادم", "المقبل");
export const DAY_UNITS = set("day", "days");
export const WEEK_UNITS = set("week", "weeks");
export const AR_DAY_UNITS = set("يوم", "ايام");
export const AR_WEEK_UNITS = set("اسبوع", "اسابيع");
export const AR_DAY = "يوم";
export const AR_TWO_DAYS = "يومين";
export const AR_WEEK = "اسبوع";
export const AR_TWO_WEEKS = "اسبوعين";
export const AR_COMING_DAY = set("القادم", "المقبل", "الجاي", "القادمه", "المقبله");
export const PREPOSITIONS = set("before", "by", "on", "قبل");

const table = (entries: [number, string[]][]): ReadonlyMap<string, number> =>
  new Map(entries.flatMap(([value, words]) => words.map((w) => [w, value] as [string, number])));

export const EN_WEEKDAYS = table([
  [0, ["sunday", "sun"]],
  [1, ["monday", "mon"]],
  [2, ["tuesday", "tue", "tues"]],
  [3, ["wednesday", "wed", "weds"]],
  [4, ["thursday", "thu", "thur", "thurs"]],
  [5, ["friday", "fri"]],
  [6, ["saturday", "sat"]],
]);
export const AR_WEEKDAYS = table([
  [0, ["الاحد"]],
  [1, ["الاثنين"]],
  [2, ["الثلاثاء"]],
  [3, ["الاربعاء"]],
  [4, ["الخميس"]],
  [5, ["الجمعه"]],
  [6, ["السبت"]],
]);
export const EN_MONTHS = table([
  [1, ["jan", "january"]],
  [2, ["feb", "february"]],
  [3, ["mar", "march"]],
  [4, ["apr", "april"]],
  [5, ["may"]],
  [6, ["jun", "june"]],
  [7, ["jul", "july"]],
  [8, ["aug", "august"]],
  [9, ["sep", "sept", "september"]],
  [10, ["oct", "october"]],
  [11, ["nov", "november"]],
  [12, ["dec", "december"]],
]);
export const AR_MONTHS = table([
  [1, ["يناير"]],
  [2, ["فبراير"]],
  [3, ["مارس"]],
  [4, ["ابريل"]],
  [5, ["مايو"]],
  [6, ["يونيو", "يونيه"]],
  [7, ["يوليو", "يوليه"]],
  [8, ["اغسطس"]],
  [9, ["سبتمبر"]],
  [10, ["اكتوبر"]],
  [11, ["نوفمبر"]],
  [12, ["ديسمبر"]],
]);

export const AR_MORNING = set("ص");
export const AR_EVENING = set("م");
export const AR_MORNING_LONG = set("ص", "صباحا");
export const AR_EVENING_LONG = set("م", "مساء");
export const AR_HOUR = "الساعه";

export const COUNT = /^\d{1,3}$/;
export const DAY_OF_MONTH = /^\d{1,2}$/;
export const ISO_DATE = /^\d{4}-\d{2}-\d{2}$/;
export const CLOCK = /^(\d{1,2})(?::(\d{2}))?$/;
export const CLOCK_EN_SUFFIXED = /^(\d{1,2})(?::(\d{2}))?([ap])\.?m\.?$/;
export const CLOCK_AR_SUFFIXED = /^(\d{1,2})(?::(\d{2}))?(ص|م)$/;
export const EN_SUFFIX = /^([ap])\.?m\.?$/;
export const MARKS = /^(!{1,3}|\^{1,3})$/;
export const TAG = /^#(\p{L}[\p{L}\p{N}_-]*)$/u;

export const MARK_WORDS: ReadonlyMap<string, number> = new Map([
  ["low", 1],
  ["med", 2],
  ["medium", 2],
  ["high", 3],
]);
