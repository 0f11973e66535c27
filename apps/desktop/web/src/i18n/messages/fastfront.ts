// Long work the command runner shows while it commits.
import type { Messages } from "../catalogue";

export const FAST_FRONT_MESSAGES: Messages = {
  "cmd.deleting": [
    { one: "Deleting {n} task…", other: "Deleting {n} tasks…" },
    { zero: "جارٍ الحذف…", one: "جارٍ حذف مهمة…", two: "جارٍ حذف مهمتين…", few: "جارٍ حذف {n} مهام…", many: "جارٍ حذف {n} مهمة…", other: "جارٍ حذف {n} مهمة…" },
  ],
};
