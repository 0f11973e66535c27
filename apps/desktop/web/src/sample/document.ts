// The sample workspace: one constant document, drawn on `today`; seeding moves its dates to the real today.
// Every text is a pair of English and Arabic.

export interface Text {
  en: string;
  ar: string;
}

export interface SampleRepeat {
  unit: "day" | "week" | "month" | "year";
  every: number;
  /** Weekdays, 0 = Sunday. */
  days?: number[];
}

export interface SampleTask {
  id: string;
  /** Lists of a root task; sub-tasks name their parent instead. */
  lists?: string[];
  parent?: string;
  title: Text;
  notes?: Text;
  status?: "todo" | "in_progress" | "done";
  /** Wall time of the due day; `timed` keeps its time as the due time. */
  due?: string;
  timed?: boolean;
  start?: string;
  importance?: number;
  urgency?: number;
  effort?: number;
  estimateMin?: number;
  trackedMin?: number;
  runningTimer?: boolean;
  reminderMin?: number;
  doneAt?: string;
  repeat?: SampleRepeat;
  tags?: string[];
  dependsOn?: string[];
}

export interface SampleDocument {
  today: string;
  people: Record<string, unknown>;
  projects: { id: string; name: Text; color: string; shared?: boolean }[];
  lists: { id: string; name: Text; color: string; projects: string[]; locked?: boolean }[];
  tags: Record<string, Text>;
  tasks: SampleTask[];
  smartLists: { id: string; name: Text; rules: Record<string, unknown> }[];
  templates: { id: string; name: Text; steps: Text[] }[];
  activity: { kind: string; taskId: string; at: string; person: string }[];
  comments: Record<string, { person: string; body: Text; at: string }[]>;
  files: Record<string, unknown>;
}

const t = (en: string, ar: string): Text => ({ en, ar });
const CREATED = "2026-09-20T09:00";

export const SAMPLE_CREATED_AT = CREATED;

export const SAMPLE_DOCUMENT: SampleDocument = {
  today: "2026-09-30T10:24",
  people: {
    me: { name: t("You", "أنت") },
    sara: { name: t("Sara", "سارة") },
  },
  projects: [
    { id: "p-work", name: t("Work", "العمل"), color: "blue" },
    { id: "p-launch", name: t("Website relaunch", "إعادة إطلاق الموقع"), color: "purple", shared: true },
    { id: "p-home", name: t("Home", "المنزل"), color: "green" },
    { id: "p-health", name: t("Health", "الصحة"), color: "pink" },
  ],
  lists: [
    { id: "l-mine", name: t("My tasks", "مهامي"), color: "gray", projects: [] },
    { id: "l-q4", name: t("Q4 planning", "تخطيط الربع الرابع"), color: "blue", projects: ["p-work"] },
    { id: "l-clients", name: t("Client work", "أعمال العملاء"), color: "indigo", projects: ["p-work", "p-launch"] },
    { id: "l-site", name: t("Website", "الموقع الإلكتروني"), color: "purple", projects: ["p-launch"] },
    { id: "l-groceries", name: t("Groceries", "البقالة"), color: "green", projects: ["p-home"] },
    { id: "l-house", name: t("House", "البيت"), color: "teal", projects: ["p-home"] },
    { id: "l-checkups", name: t("Checkups", "الفحوصات"), color: "pink", projects: ["p-health"], locked: true },
    { id: "l-reading", name: t("Reading list", "قائمة القراءة"), color: "orange", projects: [] },
  ],
  tags: {
    report: t("report", "تقرير"),
    meeting: t("meeting", "اجتماع"),
    errand: t("errand", "مشوار"),
    design: t("design", "تصميم"),
    bills: t("bills", "فواتير"),
    client: t("client", "عميل"),
  },
  tasks: [
    {
      id: "t-budget",
      lists: ["l-q4"],
      title: t("Prepare the Q4 budget", "إعداد ميزانية الربع الرابع"),
      notes: t("Compare with last quarter and flag the travel costs.", "قارن بالربع الماضي وأشر إلى تكاليف السفر."),
      status: "in_progress",
      due: "2026-09-30T14:00",
      timed: true,
      importance: 3,
      urgency: 3,
      effort: 3,
      estimateMin: 90,
      trackedMin: 35,
      runningTimer: true,
      reminderMin: 30,
      tags: ["report"],
    },
    { id: "t-budget-1", parent: "t-budget", title: t("Collect the department figures", "جمع أرقام الأقسام"), status: "done", doneAt: "2026-09-28T09:00" },
    { id: "t-budget-2", parent: "t-budget", title: t("Check last quarter's spending", "مراجعة إنفاق الربع الماضي"), status: "done", doneAt: "2026-09-29T09:00" },
    { id: "t-budget-3", parent: "t-budget", title: t("Draft the summary slide", "إعداد شريحة الملخص"), due: "2026-09-30T12:00", timed: true },
    {
      id: "t-report",
      lists: ["l-q4", "l-clients"],
      title: t("Send the quarterly client report", "إرسال التقرير الربعي للعملاء"),
      due: "2026-10-01T09:00",
      importance: 3,
      urgency: 1,
      effort: 2,
      estimateMin: 45,
      tags: ["report", "client"],
    },
    { id: "t-venue", lists: ["l-q4"], title: t("Book the venue for the team offsite", "حجز مكان لقاء الفريق الخارجي"), due: "2026-10-05T09:00", importance: 2, urgency: 1, effort: 2 },
    {
      id: "t-sync",
      lists: ["l-q4"],
      title: t("Weekly team sync", "اجتماع الفريق الأسبوعي"),
      due: "2026-10-05T10:00",
      timed: true,
      repeat: { unit: "week", every: 1, days: [1] },
      tags: ["meeting"],
    },
    { id: "t-licences", lists: ["l-q4"], title: t("Renew the software licences", "تجديد تراخيص البرامج"), due: "2026-09-28T09:00", importance: 1, urgency: 3, tags: ["bills"] },
    {
      id: "t-okr",
      lists: ["l-q4", "l-clients"],
      title: t("Draft next year's objectives", "صياغة أهداف العام القادم"),
      due: "2026-10-12T09:00",
      start: "2026-10-07T09:00",
      importance: 3,
      urgency: 1,
      effort: 3,
      estimateMin: 120,
    },
    { id: "t-hiring", lists: ["l-q4"], title: t("Plan the hiring for next year", "التخطيط للتوظيف في العام القادم"), effort: 2 },
    { id: "t-drive", lists: ["l-q4"], title: t("Tidy up the shared drive", "ترتيب المجلد المشترك"), importance: 1, urgency: 1 },
    {
      id: "t-expenses",
      lists: ["l-q4"],
      title: t("Submit the travel expenses", "تقديم مصاريف السفر"),
      status: "done",
      due: "2026-09-29T09:00",
      doneAt: "2026-09-29T16:30",
      importance: 2,
      urgency: 2,
      trackedMin: 25,
    },
    {
      id: "t-acme",
      lists: ["l-clients"],
      title: t("Call with Acme about the renewal", "مكالمة مع أكمي بشأن التجديد"),
      due: "2026-10-01T11:30",
      timed: true,
      importance: 2,
      urgency: 3,
      tags: ["client", "meeting"],
    },
    {
      id: "t-proposal",
      lists: ["l-clients"],
      title: t("Write the proposal for Northwind", "كتابة العرض لشركة نورثويند"),
      due: "2026-10-08T09:00",
      start: "2026-10-02T09:00",
      importance: 3,
      urgency: 2,
      effort: 5,
      estimateMin: 240,
      trackedMin: 60,
    },
    { id: "t-invoice", lists: ["l-clients"], title: t("Chase the unpaid invoice", "متابعة الفاتورة غير المدفوعة"), due: "2026-09-27T09:00", importance: 2, urgency: 3, tags: ["bills"] },
    {
      id: "t-home",
      lists: ["l-site"],
      title: t("Redesign the home page", "إعادة تصميم الصفحة الرئيسية"),
      status: "in_progress",
      due: "2026-10-03T09:00",
      start: "2026-09-24T09:00",
      importance: 3,
      urgency: 2,
      effort: 5,
      tags: ["design"],
    },
    {
      id: "t-copy",
      lists: ["l-site"],
      title: t("Write the new page texts", "كتابة نصوص الصفحات الجديدة"),
      due: "2026-10-09T09:00",
      start: "2026-10-02T09:00",
      importance: 2,
      urgency: 1,
      effort: 3,
      dependsOn: ["t-home"],
    },
    {
      id: "t-launch",
      lists: ["l-site"],
      title: t("Launch the new website", "إطلاق الموقع الجديد"),
      due: "2026-10-16T09:00",
      start: "2026-10-10T09:00",
      importance: 3,
      urgency: 1,
      effort: 3,
      dependsOn: ["t-copy"],
    },
    {
      id: "t-seo",
      lists: ["l-site"],
      title: t("Check the search listings", "مراجعة نتائج محركات البحث"),
      due: "2026-10-11T09:00",
      start: "2026-10-04T09:00",
      importance: 2,
      urgency: 1,
      effort: 2,
    },
    { id: "t-milk", lists: ["l-groceries"], title: t("Milk and bread", "حليب وخبز"), due: "2026-09-30T09:00", tags: ["errand"] },
    { id: "t-coffee", lists: ["l-groceries"], title: t("Coffee beans", "حبوب القهوة") },
    { id: "t-dates", lists: ["l-groceries"], title: t("Dates for the guests", "تمر للضيوف"), due: "2026-10-02T09:00" },
    { id: "t-ac", lists: ["l-house"], title: t("Service the air conditioner", "صيانة المكيف"), due: "2026-10-04T09:00", importance: 2, urgency: 2, tags: ["errand"] },
    {
      id: "t-rent",
      lists: ["l-house"],
      title: t("Pay the rent", "دفع الإيجار"),
      due: "2026-10-01T09:00",
      importance: 3,
      urgency: 3,
      repeat: { unit: "month", every: 1 },
      tags: ["bills"],
    },
    { id: "t-plants", lists: ["l-house"], title: t("Water the plants", "سقي النباتات"), due: "2026-09-30T18:00", timed: true, repeat: { unit: "day", every: 3 } },
    { id: "t-dentist", lists: ["l-checkups"], title: t("Dentist appointment", "موعد طبيب الأسنان"), due: "2026-10-06T09:00" },
    { id: "t-passport", lists: ["l-mine"], title: t("Renew the passport", "تجديد جواز السفر"), due: "2026-10-14T09:00", importance: 3, urgency: 1 },
    { id: "t-call", lists: ["l-mine"], title: t("Call mum", "الاتصال بأمي"), due: "2026-09-30T20:00", timed: true },
    { id: "t-book", lists: ["l-reading"], title: t("Finish the book on habits", "إنهاء كتاب العادات"), status: "in_progress" },
  ],
  smartLists: [
    { id: "s-week", name: t("Due this week", "مستحقة هذا الأسبوع"), rules: { due: ["overdue", "today", "week"] } },
    { id: "s-important", name: t("High importance", "أهمية عالية"), rules: { imp: [3] } },
  ],
  templates: [
    {
      id: "tp-client",
      name: t("New client onboarding", "استقبال عميل جديد"),
      steps: [
        t("Send the welcome email", "إرسال رسالة الترحيب"),
        t("Sign the contract", "توقيع العقد"),
        t("Set up the shared folder", "تجهيز المجلد المشترك"),
        t("Hold the kick-off call", "عقد مكالمة الانطلاق"),
        t("Agree on the first milestone", "الاتفاق على أول مرحلة"),
      ],
    },
    {
      id: "tp-trip",
      name: t("Business trip", "رحلة عمل"),
      steps: [
        t("Book the flights", "حجز الطيران"),
        t("Book the hotel", "حجز الفندق"),
        t("Apply for the visa", "التقدم بطلب التأشيرة"),
        t("Plan the meetings", "ترتيب الاجتماعات"),
        t("Arrange the airport transfer", "ترتيب التنقل من المطار"),
        t("Pack the documents", "تجهيز المستندات"),
        t("Submit the expenses", "تقديم المصاريف"),
      ],
    },
    {
      id: "tp-report",
      name: t("Monthly report", "التقرير الشهري"),
      steps: [
        t("Gather the numbers", "جمع الأرقام"),
        t("Write the summary", "كتابة الملخص"),
        t("Review with the team", "المراجعة مع الفريق"),
        t("Send the report", "إرسال التقرير"),
      ],
    },
  ],
  activity: [
    { kind: "created", taskId: "t-budget", at: CREATED, person: "me" },
    { kind: "timer.start", taskId: "t-budget", at: "2026-09-30T10:02", person: "me" },
    { kind: "done", taskId: "t-expenses", at: "2026-09-29T16:30", person: "me" },
  ],
  comments: {
    "t-budget": [
      { person: "me", body: t("Travel is 12% over plan; ask finance about it.", "السفر أعلى من الخطة بنسبة ١٢٪؛ اسأل قسم المالية عنه."), at: "2026-09-29T11:15" },
      { person: "sara", body: t("I added the marketing figures.", "أضفت أرقام التسويق."), at: "2026-09-29T15:40" },
    ],
  },
  files: {},
};
