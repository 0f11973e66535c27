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
};
