// Sharing's refusals of writes: a change to a list the user can now only view.
import type { Messages } from "../catalogue";

export const SHARECORE_MESSAGES: Messages = {
  "save.readOnlyNow": ["You can now only view this list. Your change wasn’t saved.", "يمكنك الآن عرض هذه القائمة فقط. لم يُحفظ تغييرك."],
};
