// The lists' own texts beyond the workspace's: the row menu's window and link entries.
import type { Messages } from "../catalogue";

export const LIST_MESSAGES: Messages = {
  "task.openWindow": ["Open in new window", "فتح في نافذة جديدة"],
  "task.copyLink": ["Copy link", "نسخ الرابط"],
  "task.linkCopied": ["Copied", "تم النسخ"],
  "task.linkNotCopied": ["Couldn’t copy the link.", "تعذّر نسخ الرابط."],
  "dnd.positionUnder": ["Position {n} of {total} · Sub-task of “{parent}”", "الموضع {n} من {total} · مهمة فرعية من «{parent}»"],
  "dnd.viewOnly": ["This list is view only", "هذه القائمة للعرض فقط"],
  "dnd.subtaskLists": ["Sub-tasks live in the same lists as their parent task.", "تبقى المهام الفرعية في قوائم مهمتها الأم نفسها."],
  "lists.actions": ["Actions for list “{name}”", "إجراءات القائمة «{name}»"],
  "lists.delete": ["Delete list…", "حذف القائمة…"],
  "lists.deleteTitle": ["Delete “{name}”?", "حذف «{name}»؟"],
  "lists.tasksDeleted": [
    { one: "{n} task in this list will be deleted", other: "{n} tasks in this list will be deleted" },
    { zero: "لن تُحذف أي مهمة من هذه القائمة", one: "ستُحذف مهمة واحدة من هذه القائمة", two: "ستُحذف مهمتان من هذه القائمة", few: "ستُحذف {n} مهام من هذه القائمة", many: "ستُحذف {n} مهمة من هذه القائمة", other: "ستُحذف {n} مهمة من هذه القائمة" },
  ],
  "lists.withSubtasks": ["Their sub-tasks, comments and attachments go with them", "وتُحذف معها مهامها الفرعية وتعليقاتها ومرفقاتها"],
  "lists.tasksKept": [
    { one: "{n} task that is also in other lists is kept there", other: "{n} tasks that are also in other lists are kept there" },
    { zero: "لا مهام في قوائم أخرى", one: "تبقى مهمة واحدة موجودة في قوائم أخرى هناك", two: "تبقى مهمتان موجودتان في قوائم أخرى هناك", few: "تبقى {n} مهام موجودة في قوائم أخرى هناك", many: "تبقى {n} مهمة موجودة في قوائم أخرى هناك", other: "تبقى {n} مهمة موجودة في قوائم أخرى هناك" },
  ],
  "lists.projectsKept": ["Its projects are kept", "تبقى مشاريعها"],
  "lists.cantUndo": ["This can’t be undone.", "لا يمكن التراجع عن هذا."],
  "lists.deleteList": ["Delete list", "حذف القائمة"],
  "lists.deleting": ["Deleting…", "جارٍ الحذف…"],
  "lists.deleteFailed": ["Couldn’t delete the list. Nothing was deleted. Try again.", "تعذّر حذف القائمة. لم يُحذف شيء. حاول مرة أخرى."],
  "lists.moved": ["{name}, position {pos} of {total}", "{name}، الموضع {pos} من {total}"],
};
