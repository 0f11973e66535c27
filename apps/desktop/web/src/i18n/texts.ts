// The texts of the boot, crash and menu-surface panels, English and Arabic side by side, keyed as the message
// catalogue keys them. Plural messages hold every CLDR form of their language.
export type Language = "en" | "ar";
type PluralForms = Partial<Record<Intl.LDMLPluralRule, string>> & { other: string };
type Message = readonly [en: string | PluralForms, ar: string | PluralForms];

export const TEXTS: Readonly<Record<string, Message>> = {
  "app.name": ["Nimbra", "نمبرا"],
  "app.online": ["Nimbra Online", "نمبرا أونلاين"],
  "app.theme": ["Theme", "السمة"],
  "admin.err.generic": ["Something went wrong. Try again.", "حدث خطأ ما. حاول مرة أخرى."],
  "common.retry": ["Retry", "إعادة المحاولة"],
  "common.cancel": ["Cancel", "إلغاء"],
  "common.close": ["Close", "إغلاق"],
  "crash.title": ["Something went wrong", "حدث خطأ ما"],
  "crash.body": ["Nimbra hit a problem and couldn’t show this window. Your saved data is safe.", "واجه نمبرا مشكلة ولم يتمكن من عرض هذه النافذة. بياناتك المحفوظة في أمان."],
  "crash.loopLine": ["Nimbra closed again right after reloading.", "أُغلق نمبرا مجددًا بعد إعادة التحميل مباشرة."],
  "crash.reload": ["Reload", "إعادة التحميل"],
  "crash.safeMode": ["Start in safe mode", "البدء في الوضع الآمن"],
  "crash.safeModeHint": ["Starts with default settings and no extra windows. Your data isn’t changed.", "يبدأ بالإعدادات الافتراضية ودون نوافذ إضافية. لا تتغير بياناتك."],
  "crash.report": ["Report the problem", "الإبلاغ عن المشكلة"],
  "crash.reportBody": ["Copy the details and email them to support. Nothing is sent automatically.", "انسخ التفاصيل وأرسلها إلى الدعم بالبريد. لا يُرسل شيء تلقائيًا."],
  "crash.copy": ["Copy details", "نسخ التفاصيل"],
  "crash.copied": ["Copied", "تم النسخ"],
  "crash.copiedMsg": ["The details are on the clipboard.", "التفاصيل في الحافظة."],
  "crash.email": ["Email support", "مراسلة الدعم"],
  "crash.details": ["Technical details", "التفاصيل التقنية"],
  "crash.message": ["Error", "الخطأ"],
  "crash.where": ["Where", "الموضع"],
  "crash.version": ["Version", "الإصدار"],
  "crash.small.body": ["This window hit a problem. Your data is safe.", "واجهت هذه النافذة مشكلة. بياناتك في أمان."],
  "crash.small.main": ["Open the main window", "فتح النافذة الرئيسية"],
  "crash.small.report": ["Report and safe mode are in the main window.", "الإبلاغ والوضع الآمن في النافذة الرئيسية."],
  "crash.section": ["This section couldn’t load", "تعذّر تحميل هذا القسم"],
  "crash.sectionBody": ["The rest of Nimbra still works. Try again, or copy the details for support.", "بقية نمبرا تعمل. حاول مرة أخرى أو انسخ التفاصيل للدعم."],
  "crash.safeModeBanner": ["Safe mode: default settings are in use and extra windows are off.", "الوضع الآمن: الإعدادات الافتراضية مستخدمة والنوافذ الإضافية متوقفة."],
  "crash.leaveSafeMode": ["Leave safe mode", "مغادرة الوضع الآمن"],
  "crash.safeModeOff": ["Not available in safe mode", "غير متاح في الوضع الآمن"],
  "crash.web.tryNow": ["Try now", "حاول الآن"],
  "ext.err.code": ["Code", "الرمز"],
  "ext.err.time": ["Time", "الوقت"],
  "ext.err.request": ["Request", "الطلب"],
  "boot.opening": ["Opening your data…", "جارٍ فتح بياناتك…"],
  "boot.slow": ["This can take a minute the first time.", "قد يستغرق هذا دقيقة في المرة الأولى."],
  "boot.counting": ["Counting your tasks…", "جارٍ عدّ مهامك…"],
  "boot.firstSync.title": ["Getting your data from {source}", "جارٍ جلب بياناتك من {source}"],
  "boot.firstSync.body": [
    "This happens once on a new device. After that Nimbra opens instantly, even offline.",
    "يحدث هذا مرة واحدة على الجهاز الجديد. بعدها يفتح نمبرا فورًا، حتى دون اتصال.",
  ],
  "boot.progress": [
    { one: "Downloading your tasks: {done} of {n}", other: "Downloading your tasks: {done} of {n}" },
    {
      zero: "جارٍ تنزيل مهامك: {done} من {n}",
      one: "جارٍ تنزيل مهامك: {done} من مهمة واحدة",
      two: "جارٍ تنزيل مهامك: {done} من مهمتين",
      few: "جارٍ تنزيل مهامك: {done} من {n} مهام",
      many: "جارٍ تنزيل مهامك: {done} من {n} مهمة",
      other: "جارٍ تنزيل مهامك: {done} من {n} مهمة",
    },
  ],
  "boot.stream": [
    { one: "Downloading your data: {done} of {n} task. You can keep working.", other: "Downloading your data: {done} of {n} tasks. You can keep working." },
    {
      zero: "جارٍ تنزيل بياناتك: {done} من {n}. يمكنك متابعة العمل.",
      one: "جارٍ تنزيل بياناتك: {done} من مهمة واحدة. يمكنك متابعة العمل.",
      two: "جارٍ تنزيل بياناتك: {done} من مهمتين. يمكنك متابعة العمل.",
      few: "جارٍ تنزيل بياناتك: {done} من {n} مهام. يمكنك متابعة العمل.",
      many: "جارٍ تنزيل بياناتك: {done} من {n} مهمة. يمكنك متابعة العمل.",
      other: "جارٍ تنزيل بياناتك: {done} من {n} مهمة. يمكنك متابعة العمل.",
    },
  ],
  "boot.continue": ["Continue without waiting", "المتابعة دون انتظار"],
  "boot.continueHint": ["You can start working now. The rest arrives in the background.", "يمكنك بدء العمل الآن. يصل الباقي في الخلفية."],
  "boot.switchSource": ["Use a different data source", "استخدام مصدر بيانات آخر"],
  "boot.offline.title": ["Can’t reach the server", "تعذّر الوصول إلى الخادم"],
  "boot.offline.body": [
    "Your data will load when you’re back online. You can start with an empty workspace now; nothing is overwritten.",
    "ستُحمَّل بياناتك عند عودة الاتصال. يمكنك البدء بمساحة عمل فارغة الآن؛ لن يُستبدل شيء.",
  ],
  "boot.retryIn": [
    { one: "Next try in {n} second", other: "Next try in {n} seconds" },
    {
      zero: "المحاولة التالية الآن",
      one: "المحاولة التالية بعد ثانية واحدة",
      two: "المحاولة التالية بعد ثانيتين",
      few: "المحاولة التالية بعد {n} ثوانٍ",
      many: "المحاولة التالية بعد {n} ثانية",
      other: "المحاولة التالية بعد {n} ثانية",
    },
  ],
  "boot.failed.title": ["Couldn’t download your data", "تعذّر تنزيل بياناتك"],
  "boot.failed.body": ["{source} didn’t respond. Nothing on this device has changed.", "لم يستجب {source}. لم يتغير شيء على هذا الجهاز."],
  "source.server": ["Server “{name}”", "الخادم «{name}»"],
  "unreachable.retrying": ["Trying again…", "جارٍ المحاولة مجددًا…"],
  "unreachable.stillFailing": ["Still can’t reach Nimbra", "ما زال تعذّر الوصول إلى نمبرا"],
  // The way out of a stored data source that makes every start fail; always asked before anything is cleared.
  "boot.source.unbind": ["Use this device’s data only", "استخدام بيانات هذا الجهاز فقط"],
  "boot.source.unbindAsk": [
    "The saved sync setting can’t be used. Stop syncing this device and open its own data? Nothing is deleted.",
    "لا يمكن استخدام إعداد المزامنة المحفوظ. هل تريد إيقاف مزامنة هذا الجهاز وفتح بياناته؟ لن يُحذف شيء.",
  ],
  "boot.source.unbindConfirm": ["Stop syncing and open", "إيقاف المزامنة والفتح"],
  "win.minimize": ["Minimize", "تصغير"],
  "win.maximize": ["Maximize", "تكبير"],
  "win.close": ["Close", "إغلاق"],
  "menu.back": ["Back", "رجوع"],
};

export type TextParams = Readonly<Record<string, string | number>>;
export type Translate = (key: string, params?: TextParams) => string;

const pluralRules = { en: new Intl.PluralRules("en"), ar: new Intl.PluralRules("ar") };

/**
 * The text function of a language. A missing key shows as the key between "⟦" and "⟧".
 *
 *     const t = texts("ar");
 *     t("boot.retryIn", { n: 32 });   // "المحاولة التالية بعد 32 ثانية"
 */
export function texts(language: Language): Translate {
  const side = language === "ar" ? 1 : 0;
  return (key, params = {}) => {
    const message = TEXTS[key];
    if (!message) return `⟦${key}⟧`;
    const entry = message[side] ?? message[0];
    let text: string;
    if (typeof entry === "string") {
      text = entry;
    } else {
      const n = typeof params.n === "number" ? params.n : typeof params.count === "number" ? params.count : 0;
      const form = n === 0 && entry.zero !== undefined ? "zero" : pluralRules[language].select(n);
      text = entry[form] ?? entry.other;
    }
    return text.replace(/\{(\w+)\}/g, (whole, name: string) => (name in params ? String(params[name]) : whole));
  };
}

/** The page's language as the root says it. */
export function pageLanguage(doc: Document = document): Language {
  return doc.documentElement.getAttribute("lang") === "ar" ? "ar" : "en";
}
