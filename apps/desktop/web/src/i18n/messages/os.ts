// The program's desktop surfaces: the tray menu, the jump list, the system menu, quitting, the capture hot key
// and quick capture, and attachment files.
import type { Messages } from "../catalogue";

export const OS_MESSAGES: Messages = {
  "os.addTask": ["Add task…", "إضافة مهمة…"],
  "os.show": ["Show Nimbra", "إظهار نمبرا"],
  "os.quit": ["Quit", "إنهاء"],
  "os.quitAnyway": ["Quit anyway", "إنهاء على أي حال"],
  "os.jumpTasks": ["Tasks", "المهام"],
  "os.pauseNotif": [
    { one: "Pause notifications for {n} hour", other: "Pause notifications for {n} hours" },
    {
      zero: "إيقاف الإشعارات مؤقتًا",
      one: "إيقاف الإشعارات مؤقتًا لمدة ساعة",
      two: "إيقاف الإشعارات مؤقتًا لمدة ساعتين",
      few: "إيقاف الإشعارات مؤقتًا لمدة {n} ساعات",
      many: "إيقاف الإشعارات مؤقتًا لمدة {n} ساعة",
      other: "إيقاف الإشعارات مؤقتًا لمدة {n} ساعة",
    },
  ],
  "os.pausedUntil": ["Notifications paused until {time}", "الإشعارات متوقفة حتى {time}"],
  "os.changeShortcut": ["Change shortcut", "تغيير الاختصار"],
  "win.sticky.showNext": ["Show next task", "إظهار المهمة التالية"],
  "sync.now": ["Sync now", "المزامنة الآن"],
  "sync.pendingN": [
    { one: "{n} change hasn’t synced yet", other: "{n} changes haven’t synced yet" },
    {
      zero: "لا تغييرات بانتظار المزامنة",
      one: "تغيير واحد لم تتم مزامنته بعد",
      two: "تغييران لم تتم مزامنتهما بعد",
      few: "{n} تغييرات لم تتم مزامنتها بعد",
      many: "{n} تغييرًا لم تتم مزامنته بعد",
      other: "{n} تغيير لم تتم مزامنته بعد",
    },
  ],
  "sync.pendingBody": [
    "If you quit now, they’re kept on this device and sync the next time you open Nimbra.",
    "إذا أنهيت الآن فستبقى على هذا الجهاز وتتم مزامنتها في المرة القادمة التي تفتح فيها نمبرا.",
  ],
  "save.failedCount": [
    { one: "{n} edit couldn’t be saved", other: "{n} edits couldn’t be saved" },
    {
      zero: "لا تعديلات متعذّرة الحفظ",
      one: "تعذّر حفظ تعديل واحد",
      two: "تعذّر حفظ تعديلين",
      few: "تعذّر حفظ {n} تعديلات",
      many: "تعذّر حفظ {n} تعديلًا",
      other: "تعذّر حفظ {n} تعديل",
    },
  ],
  "timer.idleQuitLine": [
    { one: "{n} minute of idle time will be discarded.", other: "{n} minutes of idle time will be discarded." },
    {
      zero: "لن يُتجاهل أي وقت خمول.",
      one: "سيُتجاهل وقت خمول مدته دقيقة واحدة.",
      two: "سيُتجاهل وقت خمول مدته دقيقتان.",
      few: "سيُتجاهل وقت خمول مدته {n} دقائق.",
      many: "سيُتجاهل وقت خمول مدته {n} دقيقة.",
      other: "سيُتجاهل وقت خمول مدته {n} دقيقة.",
    },
  ],
  "set.desk.trayDesc": [
    "Nimbra keeps running in the system tray so your reminders still arrive. Press {hotkey} to add a task from anywhere.",
    "يبقى نمبرا قيد التشغيل في علبة النظام لتصلك التذكيرات. اضغط {hotkey} لإضافة مهمة من أي مكان.",
  ],
  "keyboard.hotkeyConflict": ["Another app uses {shortcut}. Choose a different shortcut.", "يستخدم تطبيق آخر {shortcut}. اختر اختصارًا مختلفًا."],
  "keyboard.changeShortcut": ["Change shortcut", "تغيير الاختصار"],
  "set.keys.conflict": ["{hotkey} is used by another app, so quick capture can’t use it.", "يستخدم تطبيق آخر {hotkey}، لذا لا يمكن للإضافة السريعة استخدامه."],
  "top.addTask": ["Add task", "إضافة مهمة"],
  "qc.stayOnTop": [
    "This window stays on top until the task is added or you press {key}.",
    "تبقى هذه النافذة في المقدمة حتى تُضاف المهمة أو تضغط {key}.",
  ],
  "editor.addFiles": ["Add files…", "إضافة ملفات…"],
  "editor.revealFile": ["Show in folder", "إظهار في المجلد"],
  "editor.copyingFile": ["Copying {name}", "جارٍ نسخ {name}"],
  "editor.fileName": ["{name}", "{name}"],
  "editor.filesTooLarge": ["Too large to attach (over {max} MB): {names}", "أكبر من أن يُرفق (أكثر من {max} ميغابايت): {names}"],
  "errors.attachmentAdd": ["Couldn’t add the attachment. Try again.", "تعذّرت إضافة المرفق. حاول مرة أخرى."],
};
