// The texts of sharing inside the list screens: the list header's members and role badge, the editor's
// view-only note, the rows' share mark, and what the delete dialogs say about people who lose a share.
import type { Messages } from "../catalogue";

export const SHARE_UI_MESSAGES: Messages = {
  "role.owner": ["Owner", "المالك"],
  "shareui.members": ["Members: {names}", "الأعضاء: {names}"],
  "shareui.moreMembers": ["+{n}", "+{n}"],
  "shareui.roleBadge": ["Your role: {role}", "دورك: {role}"],
  "shareui.viewOnlyOwner": ["{owner} can give you edit access.", "يستطيع {owner} منحك صلاحية التعديل."],
  "shareui.listSharedWith": ["Shared with {names}. They lose access on all their devices.", "مشتركة مع {names}. سيفقدون الوصول على كل أجهزتهم."],
  "shareui.projectListShared": ["You share “{list}” with {names}. They lose access on all their devices.", "تشارك «{list}» مع {names}. سيفقدون الوصول على كل أجهزتهم."],
  "shareui.stopFailed": ["Couldn’t stop sharing “{name}”, so nothing was deleted. Try again.", "تعذّر إيقاف مشاركة «{name}»، لذا لم يُحذف شيء. حاول مرة أخرى."],
};
