// Quick-add parsing of a mixed English and Arabic corpus on one core, in phrases per second.
import { fixedZone, instantAt } from "../../apps/desktop/web/src/domain/dates";
import { parseQuickAdd } from "../../apps/desktop/web/src/domain/quickAdd";

const CORPUS = [
  "Call Sam tonight !! #errand",
  "Pay rent tomorrow 5pm",
  "Report by friday",
  'Plan "next week" offsite',
  "Book flights next week ^^ #travel",
  "Dentist oct 12 at 9:30am",
  "Renew passport 10 jan !!!",
  "Water the plants",
  "Send invoice in 3 days #work !high",
  "Review pull request 2025-03-01 17:45",
  "Buy milk, eggs and bread",
  "Team sync next mon 10 a.m. #meetings",
  "Gym in 2 weeks",
  "Call mom on sunday",
  "Draft the quarterly summary for the board before thursday ^high !med",
  "Pick up «dry cleaning» today",
  "اتصل بسامي الليلة !! #مشاوير",
  "ادفع الإيجار غداً الساعة 5 مساءً",
  "سلم التقرير قبل الخميس",
  "اجتماع يوم الجمعة القادم 7:30 م",
  "بعد بكرة موعد الطبيب",
  "راجع العقد بعد ٣ أيام #عمل",
  "سافر بعد أسبوعين ^^",
  "موعد ١٠ مارس الساعة ٩ ص",
  "اشتري حليب وخبز",
  "جهز العرض الاسبوع القادم !!!",
  "زيارة الأهل يوم السبت",
  "ادفع الفاتورة 2025-04-15",
  "Call Ahmed بكره 9am",
  "مراجعة الكود tomorrow #dev",
];

export function quickAddThroughput(): void {
  const zone = fixedZone(180);
  const now = instantAt("2025-01-15", "10:00", zone);
  const options = { now, zone };
  let sink = 0;

  const run = (fn: (text: string) => number, budgetMs: number): number => {
    let count = 0;
    const start = performance.now();
    let elapsed = 0;
    while (elapsed < budgetMs) {
      for (let i = 0; i < CORPUS.length; i++) sink += fn(CORPUS[i]!);
      count += CORPUS.length;
      elapsed = performance.now() - start;
    }
    return (count / elapsed) * 1000;
  };

  const parse = (text: string) => parseQuickAdd(text, options).title.length;
  // Baseline: splitting and lower-casing the same text, the least any parser must do.
  const baseline = (text: string) => text.toLowerCase().split(/\s+/).length;

  run(parse, 300); // warm-up
  run(baseline, 100);
  const rate = run(parse, 1500);
  const baseRate = run(baseline, 500);
  if (sink === 42) console.log("");
  const fmt = (n: number) => Math.round(n).toLocaleString("en-US");
  console.log(
    `quick-add: ${fmt(rate)} phrases/s over ${CORPUS.length} English and Arabic phrases ` +
      `(split baseline ${fmt(baseRate)}/s, ratio ${(rate / baseRate).toFixed(3)}; goal >= 200,000/s)`,
  );
}
