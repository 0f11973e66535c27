// The texts of the views beside the workspace: Upcoming, Calendar, Timeline, Board, the priority matrix, the
// dashboard with its exports, the activity feed and the summary panel.
import type { Messages } from "../catalogue";

export const VIEW_MESSAGES: Messages = {
  // Upcoming
  "up.bucket.overdue": ["Overdue", "متأخرة"],
  "up.bucket.today": ["Today", "اليوم"],
  "up.bucket.tomorrow": ["Tomorrow", "غدًا"],
  "up.bucket.laterThisWeek": ["Later this week", "لاحقًا هذا الأسبوع"],
  "up.bucket.nextWeek": ["Next week", "الأسبوع القادم"],
  "up.bucket.later": ["Later", "لاحقًا"],
  "up.bucket.noDate": ["No date", "بلا تاريخ"],
  "up.doneOn": ["Done · {day}", "منجزة · {day}"],
  "up.inParent": ["In “{parent}”", "ضمن «{parent}»"],
  "up.nothingTitle": ["Nothing coming up", "لا شيء قادم"],
  "up.nothingBody": ["Tasks with a due date appear here, soonest first.", "تظهر هنا المهام ذات تاريخ الاستحقاق، الأقرب أولًا."],
  "up.caughtUp": ["You’re all caught up for today", "أنجزت كل ما عليك لليوم"],
  "up.bucketLabel": ["{name}, {count}", "{name}، {count}"],
  "up.openCount": [
    { one: "{n} open", other: "{n} open" },
    { zero: "لا مهام مفتوحة", one: "مهمة مفتوحة", two: "مهمتان مفتوحتان", few: "{n} مهام مفتوحة", many: "{n} مهمة مفتوحة", other: "{n} مهمة مفتوحة" },
  ],
  // Moves of the views
  "views.addTask": ["Add task", "إضافة مهمة"],
  "views.addPlaceholder": ["Add a task", "أضف مهمة"],
  "views.added": ["Added “{title}”", "أُضيفت «{title}»"],
  "views.addFailed": ["Couldn’t add the task. Try again.", "تعذّرت إضافة المهمة. حاول مرة أخرى."],
  "views.createListFirst": ["Create a list first", "أنشئ قائمة أولًا"],
  "views.movedTo": ["Moved “{title}” to {to}", "نُقلت «{title}» إلى {to}"],
  "views.refuse.overdueTarget": ["Can’t move a task into Overdue", "لا يمكن نقل مهمة إلى المتأخرة"],
  "views.refuse.emptyBucket": ["No day is left for this group", "لم يبق يوم لهذه المجموعة"],
  "views.refuse.autoParent": ["Status follows its sub-tasks", "الحالة تتبع مهامها الفرعية"],
  "views.refuse.unchanged": ["It’s already there", "إنها هناك بالفعل"],
  "views.refuse.invalid": ["Those dates don’t fit the task’s other dates", "هذه التواريخ لا تتوافق مع تواريخ المهمة الأخرى"],
  "views.refuse.notFound": ["This task no longer exists", "لم تعد هذه المهمة موجودة"],
  "views.refuse.readOnly": ["You can only view this list", "يمكنك عرض هذه القائمة فقط"],
  "views.saveFailed": ["Couldn’t save “{title}”. Your change is kept here. Try again.", "تعذّر حفظ «{title}». تغييرك محفوظ هنا. حاول مرة أخرى."],
  "views.failed": ["Couldn’t complete that. Try again.", "تعذّر إتمام ذلك. حاول مرة أخرى."],
};
