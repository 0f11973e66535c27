// The shell's resizable parts, the title bar's menus, the view frame's options and the shared layers.
import type { Messages } from "../catalogue";

export const SHELL_FRAME_MESSAGES: Messages = {
  "panel.resize": ["Resize the details panel", "تغيير حجم لوحة التفاصيل"],
  "shell.resizeLists": ["Resize the lists column", "تغيير حجم عمود القوائم"],
  "range.to": ["{a} to {b}", "من {a} إلى {b}"],
  "time.justNow": ["Just now", "الآن"],
  "view.view": ["View", "العرض"],
  "sync.synced": ["Synced", "تمت المزامنة"],
  "view.projectName": ["{name} {lock}", "{name} {lock}"],
  "view.lockedNotCountedTip": [
    "Tasks in locked lists are hidden and left out of these numbers until you unlock them.",
    "المهام في القوائم المقفلة مخفية وغير محسوبة في هذه الأرقام حتى تفتح قفلها.",
  ],
  "view.groupBy": ["Group by", "التجميع حسب"],
  "view.group.project": ["Project", "المشروع"],
  "view.group.list": ["List", "القائمة"],
  "view.group.none": ["None", "بلا"],
  "view.spans": ["Show start to due as a span", "عرض المدة من البدء إلى الاستحقاق"],
  "view.showSub": ["Show sub-tasks", "إظهار المهام الفرعية"],
  "view.expandAll": ["Expand all", "توسيع الكل"],
  "view.collapseAll": ["Collapse all", "طيّ الكل"],
  "view.filteredEmptyTitle": ["Nothing matches this filter", "لا شيء يطابق هذا المرشّح"],
  "view.filteredEmptyBody": ["Try another filter, or show all activity.", "جرّب مرشّحًا آخر، أو اعرض كل النشاط."],
  "view.showAllActivity": ["Show all activity", "عرض كل النشاط"],
};
