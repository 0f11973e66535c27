// Binding This device to a server, unbinding it, removing a server, resync, the held replica of another
// account, and opening the online service after signing in (with merging This device's tasks).
import type { Messages } from "../catalogue";

type Six = [zero: string, one: string, two: string, few: string, many: string, other: string];
const plural = (one: string, other: string, ar: Six) =>
  [
    { one, other },
    { zero: ar[0], one: ar[1], two: ar[2], few: ar[3], many: ar[4], other: ar[5] },
  ] as const;

export const SYNC_BINDING_MESSAGES: Messages = {
  "common.notNow": ["Not now", "ليس الآن"],

  "sync.held.title": plural(
    "These tasks belong to {email}. {n} change hasn’t been synced.",
    "These tasks belong to {email}. {n} changes haven’t been synced.",
    [
      "هذه المهام تخص {email}.",
      "هذه المهام تخص {email}. تغيير واحد لم تتم مزامنته.",
      "هذه المهام تخص {email}. تغييران لم تتم مزامنتهما.",
      "هذه المهام تخص {email}. {n} تغييرات لم تتم مزامنتها.",
      "هذه المهام تخص {email}. {n} تغييرًا لم تتم مزامنته.",
      "هذه المهام تخص {email}. {n} تغيير لم تتم مزامنته.",
    ],
  ),
  "sync.held.titleNoEmail": plural(
    "These tasks belong to another account. {n} change hasn’t been synced.",
    "These tasks belong to another account. {n} changes haven’t been synced.",
    [
      "هذه المهام تخص حسابًا آخر.",
      "هذه المهام تخص حسابًا آخر. تغيير واحد لم تتم مزامنته.",
      "هذه المهام تخص حسابًا آخر. تغييران لم تتم مزامنتهما.",
      "هذه المهام تخص حسابًا آخر. {n} تغييرات لم تتم مزامنتها.",
      "هذه المهام تخص حسابًا آخر. {n} تغييرًا لم تتم مزامنته.",
      "هذه المهام تخص حسابًا آخر. {n} تغيير لم تتم مزامنته.",
    ],
  ),
  "sync.held.titleNoPending": ["These tasks belong to {email}.", "هذه المهام تخص {email}."],
  "sync.held.titleBare": ["These tasks belong to another account.", "هذه المهام تخص حسابًا آخر."],
  "sync.held.desc": [
    "You signed in with a different account. Sign in as the owner to keep syncing them, or discard this copy to load your own tasks.",
    "سجّلت الدخول بحساب مختلف. سجّل الدخول بحساب المالك لمتابعة مزامنتها، أو تجاهل هذه النسخة لتحميل مهامك.",
  ],
  "mail.land.wrong.switch": ["Sign in as {email}", "تسجيل الدخول باسم {email}"],
  "sync.held.switchUnnamed": ["Sign in as the owner", "تسجيل الدخول بحساب المالك"],
  "sync.held.discard": ["Discard this copy", "تجاهل هذه النسخة"],
  "sync.held.discardTitle": ["Discard the tasks on this computer?", "تجاهل المهام على هذا الحاسوب؟"],

  "src.bind.title": ["Sync This device with {name}", "مزامنة هذا الجهاز مع {name}"],
  "src.bind.desc": [
    "Your tasks on This device are uploaded to {name}, and its tasks come here. Both stay in step afterwards.",
    "تُرفع مهامك على هذا الجهاز إلى {name}، وتصل مهامه إلى هنا. ويبقى الاثنان متطابقين بعد ذلك.",
  ],
  "src.bind.signIn": ["Sign in to {name} to continue.", "سجّل الدخول إلى {name} للمتابعة."],
  "src.bind.btn": ["Start syncing", "بدء المزامنة"],
  "src.bind.done": ["This device now syncs with {name}.", "أصبح هذا الجهاز يتزامن مع {name}."],

  "src.unbind.title": ["Stop syncing with {name}?", "إيقاف المزامنة مع {name}؟"],
  "src.unbind.desc": [
    "Every task stays on This device; changes you make from now on stay here.",
    "تبقى كل المهام على هذا الجهاز، وتبقى التغييرات التي تجريها من الآن هنا.",
  ],
  "src.unbind.pending": plural(
    "{n} change hasn’t reached {name} yet and won’t be sent.",
    "{n} changes haven’t reached {name} yet and won’t be sent.",
    [
      "لا توجد تغييرات بانتظار الإرسال إلى {name}.",
      "تغيير واحد لم يصل إلى {name} بعد ولن يُرسل.",
      "تغييران لم يصلا إلى {name} بعد ولن يُرسلا.",
      "{n} تغييرات لم تصل إلى {name} بعد ولن تُرسل.",
      "{n} تغييرًا لم يصل إلى {name} بعد ولن يُرسل.",
      "{n} تغيير لم يصل إلى {name} بعد ولن يُرسل.",
    ],
  ),
  "src.unbind.btn": ["Stop syncing", "إيقاف المزامنة"],
  "src.unbind.done": ["This device no longer syncs with {name}.", "لم يعد هذا الجهاز يتزامن مع {name}."],

  "src.remove.title": ["Remove {name}?", "إزالة {name}؟"],
  "src.remove.desc": [
    "Its copy on this computer and its sign-in are removed. The tasks on the server stay there.",
    "تُزال نسخته على هذا الحاسوب وبيانات تسجيل الدخول إليه. وتبقى المهام على الخادم.",
  ],
  "src.remove.btn": ["Remove", "إزالة"],

  "src.resync.title": ["Resync this copy?", "إعادة مزامنة هذه النسخة؟"],
  "src.resync.desc": [
    "The tasks on this computer are replaced by a fresh copy from the server.",
    "تُستبدل المهام على هذا الحاسوب بنسخة جديدة من الخادم.",
  ],
  "src.resync.btn": ["Resync", "إعادة المزامنة"],

  "src.useOnline.title": ["Open your online tasks?", "فتح مهامك على الإنترنت؟"],
  "src.useOnline.countdown": plural("Opening in {n} second…", "Opening in {n} seconds…", [
    "جارٍ الفتح الآن…",
    "الفتح خلال ثانية واحدة…",
    "الفتح خلال ثانيتين…",
    "الفتح خلال {n} ثوانٍ…",
    "الفتح خلال {n} ثانية…",
    "الفتح خلال {n} ثانية…",
  ]),
  "src.useOnline.online": ["Open online tasks", "فتح المهام على الإنترنت"],
  "src.useOnline.stay": ["Stay on This device", "البقاء على هذا الجهاز"],
  "src.useOnline.stayed": ["You’re still working on This device.", "ما زلت تعمل على هذا الجهاز."],
  "src.useOnline.opening": ["Opening your online tasks…", "جارٍ فتح مهامك على الإنترنت…"],

  "src.welcome.title": ["Welcome to your online tasks", "مرحبًا بك في مهامك على الإنترنت"],
  "src.welcome.desc": ["Your tasks now sync across your devices.", "تتزامن مهامك الآن بين أجهزتك."],
  "src.merge.desc": ["This device has tasks of its own. What should happen to them?", "على هذا الجهاز مهام خاصة به. ماذا تريد أن تفعل بها؟"],
  "src.merge.upload": ["Copy them to my online tasks", "نسخها إلى مهامي على الإنترنت"],
  "src.merge.download": ["Copy my online tasks to This device", "نسخ مهامي على الإنترنت إلى هذا الجهاز"],
  "src.merge.both": ["Copy both ways", "النسخ في الاتجاهين"],
  "src.merge.separate": ["Keep them separate", "إبقاؤها منفصلة"],
  "src.merge.serverData": ["This device syncs with {server}: its tasks come along.", "هذا الجهاز يتزامن مع {server}، فستُنسخ مهامه أيضًا."],
  "src.merge.serverDataUnnamed": ["This device syncs with a server: its tasks come along.", "هذا الجهاز يتزامن مع خادم، فستُنسخ مهامه أيضًا."],
  "src.merge.run": ["Continue", "متابعة"],
  "src.merge.done": ["{up} tasks copied online, {down} to This device.", "نُسخت {up} مهمة إلى الإنترنت و{down} إلى هذا الجهاز."],
  "src.merge.offline": ["You’re offline. Connect and try again.", "أنت غير متصل. اتصل ثم حاول مرة أخرى."],
  "src.merge.failed": ["The tasks couldn’t be copied. Try again.", "تعذّر نسخ المهام. حاول مرة أخرى."],
};
