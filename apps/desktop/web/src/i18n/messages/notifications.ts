// Notifications: reminders, focus and idle notices, the capture notice, the test notification and pausing.
import type { Messages } from "../catalogue";

export const NOTIFICATION_MESSAGES: Messages = {
  "os.dueSoon": ["Due soon", "يحين موعدها قريبًا"],
  "os.dueSoonBody": ["“{task}” · {when}", "«{task}» · {when}"],
  "os.overdueTitle": ["Task overdue", "مهمة متأخرة"],
  "os.overdueBody": ["“{task}” was due on {date}.", "كان موعد «{task}» في {date}."],
  "os.snooze": ["Snooze {n} min", "تأجيل {n} دقائق"],
  "lock.lockedTask": ["A task in a locked list", "مهمة في قائمة مقفلة"],
  "focus.timeUp": ["Focus session finished", "انتهت جلسة التركيز"],
  "focus.breakFrom": ["Take a short break from “{task}”.", "خذ استراحة قصيرة من «{task}»."],
  "focus.startBreak": ["Start break", "بدء الاستراحة"],
  "focus.keepGoing": ["Keep going", "المتابعة"],
  "os.idleTitle": ["Timer paused", "توقف المؤقت مؤقتًا"],
  "timer.idleStopped": [
    { one: "Timer paused — you were away for {n} minute.", other: "Timer paused — you were away for {n} minutes." },
    {
      zero: "توقف المؤقت مؤقتًا — لم تكن بعيدًا.",
      one: "توقف المؤقت مؤقتًا — كنت بعيدًا لمدة دقيقة.",
      two: "توقف المؤقت مؤقتًا — كنت بعيدًا لمدة دقيقتين.",
      few: "توقف المؤقت مؤقتًا — كنت بعيدًا لمدة {n} دقائق.",
      many: "توقف المؤقت مؤقتًا — كنت بعيدًا لمدة {n} دقيقة.",
      other: "توقف المؤقت مؤقتًا — كنت بعيدًا لمدة {n} دقيقة.",
    },
  ],
  "timer.keepTime": ["Keep the time", "الاحتفاظ بالوقت"],
  "os.discard": ["Discard idle time", "تجاهل وقت الخمول"],
  "toast.added": ["Added “{title}” to {list}", "أُضيفت «{title}» إلى {list}"],
  "os.testBody": ["Notifications from Nimbra will look like this.", "هكذا ستبدو إشعارات نمبرا."],
  "os.actionFailed": ["“{action}” didn’t go through.", "لم يكتمل «{action}»."],
};
