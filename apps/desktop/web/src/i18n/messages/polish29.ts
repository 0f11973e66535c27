// The title bar's account menu and a row's running timer.
import type { Messages } from "../catalogue";

export const POLISH29_MESSAGES: Messages = {
  "acctMenu.label": ["Account: {name}", "الحساب: {name}"],
  "acctMenu.dataSource": ["Data source", "مصدر البيانات"],
  "acctMenu.signOut": ["Sign out…", "تسجيل الخروج…"],
  "acctMenu.quit": ["Quit Nimbra", "إنهاء نمبرا"],
  "acctMenu.noAccounts": ["This server doesn’t use accounts", "هذا الخادم لا يستخدم الحسابات"],
  "acctMenu.noAccountsBody": ["Anyone who can reach it can open and change these tasks.", "يستطيع أي شخص يصل إليه فتح هذه المهام وتغييرها."],
  "row.stopTimerFor": ["Stop timer for “{title}”", "إيقاف المؤقت لـ«{title}»"],
  "row.timerMinutes": [
    { one: "{n} min", other: "{n} min" },
    { zero: "{n} دقيقة", one: "دقيقة واحدة", two: "دقيقتان", few: "{n} دقائق", many: "{n} دقيقة", other: "{n} دقيقة" },
  ],
};
