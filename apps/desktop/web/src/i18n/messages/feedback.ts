// Feedback and layers: toasts, banners, section and window errors, dialogs, menus and drag and drop.
import type { Messages } from "../catalogue";

export const FEEDBACK_MESSAGES: Messages = {
  "toast.region": ["Notifications", "الإشعارات"],
  "errors.generic": ["Couldn’t complete that. Try again.", "تعذّر إتمام ذلك. حاول مرة أخرى."],
  "fb.windowError": ["Something went wrong", "حدث خطأ ما"],
  "fb.offline": [
    "You’re offline. Changes are saved on this device and will sync when you’re back online.",
    "أنت غير متصل. تُحفظ التغييرات على هذا الجهاز وتُزامن عند عودة الاتصال.",
  ],
  "fb.syncFailed": ["Sync failed: {source} didn’t respond. Nothing is lost.", "فشلت المزامنة: لم يستجب {source}. لم يُفقد شيء."],
  "fb.update": ["A new version of Nimbra is ready.", "إصدار جديد من نمبرا جاهز."],
  "fb.insecure": ["Your connection to this server isn’t secure.", "اتصالك بهذا الخادم غير آمن."],
  "dialog.close": ["Close dialog", "إغلاق مربع الحوار"],
  "dialog.lost": ["Lost", "يُفقد"],
  "dialog.kept": ["Kept", "يبقى"],
  "menu.label": ["Menu", "القائمة"],
  "dnd.pickedUp": [
    "Picked up “{title}”. Use {arrows} to move, {enter} to drop, {esc} to cancel.",
    "التُقطت «{title}». استخدم {arrows} للنقل، و{enter} للإفلات، و{esc} للإلغاء.",
  ],
  "dnd.position": ["Position {n} of {total}", "الموضع {n} من {total}"],
  "dnd.dropped": ["Dropped “{title}” at position {n} of {total}.", "أُفلتت «{title}» في الموضع {n} من {total}."],
  "dnd.canceled": ["Move canceled. “{title}” is back where it was.", "أُلغي النقل. عادت «{title}» إلى مكانها."],
  "dnd.ownSubtask": ["A task can’t go inside its own sub-task", "لا يمكن وضع مهمة داخل مهمتها الفرعية"],
  "dnd.cantDrop": ["Can’t drop here: {reason}", "لا يمكن الإفلات هنا: {reason}"],
};
