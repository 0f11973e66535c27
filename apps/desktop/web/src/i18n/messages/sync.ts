// The sync status as the title bar's badge, its "Data and sync" popover, the announcements and the first-sync
// banner say it.
import type { Messages } from "../catalogue";

export const SYNC_MESSAGES: Messages = {
  "sync.syncing": ["Syncing…", "جارٍ المزامنة…"],
  "sync.offline": ["Offline", "غير متصل"],
  "sync.error": ["Sync failed", "فشلت المزامنة"],
  "sync.signIn": ["Sign in to sync", "سجّل الدخول للمزامنة"],
  "sync.signInAction": ["Sign in", "تسجيل الدخول"],
  "sync.toSync": [
    { one: "{n} change to sync", other: "{n} changes to sync" },
    {
      zero: "لا تغييرات للمزامنة",
      one: "تغيير واحد للمزامنة",
      two: "تغييران للمزامنة",
      few: "{n} تغييرات للمزامنة",
      many: "{n} تغييرًا للمزامنة",
      other: "{n} تغيير للمزامنة",
    },
  ],
  "sync.lastSynced": ["Last synced {time}", "آخر مزامنة {time}"],
  "sync.sent": ["{done} of {total} changes sent", "أُرسل {done} من {total} تغيير"],
  "sync.firstDownloaded": ["First sync: {done} of {total} downloaded", "المزامنة الأولى: نُزّل {done} من {total}"],
  "sync.pendingDetail": ["They’re saved on this device and will sync automatically.", "إنها محفوظة على هذا الجهاز وستُزامن تلقائيًا."],
  "sync.offlineDetail": [
    "You can keep working. Changes are saved here and sync when you’re back online.",
    "يمكنك مواصلة العمل. تُحفظ التغييرات هنا وتُزامن عند عودة الاتصال.",
  ],
  "sync.errorDetail": [
    "{source} didn’t respond. Nothing is lost — your changes are saved on this device.",
    "لم يستجب {source}. لم يُفقد شيء — تغييراتك محفوظة على هذا الجهاز.",
  ],
  "sync.signInDetail": ["Your session ended. Sign in again to keep syncing.", "انتهت جلستك. سجّل الدخول مجددًا لمواصلة المزامنة."],
  "sync.changedAnnounce": ["Sync status: {status}", "حالة المزامنة: {status}"],
  "sync.where": ["Where your data lives", "أين توجد بياناتك"],
  "sync.sourceOpen": ["Open now", "مفتوح الآن"],
};
