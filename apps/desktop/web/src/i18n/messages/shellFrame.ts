// The shell's resizable parts, the title bar's menus, the view frame's options and the shared layers.
import type { Messages } from "../catalogue";

export const SHELL_FRAME_MESSAGES: Messages = {
  "panel.resize": ["Resize the details panel", "تغيير حجم لوحة التفاصيل"],
  "shell.resizeLists": ["Resize the lists column", "تغيير حجم عمود القوائم"],
  "range.to": ["{a} to {b}", "من {a} إلى {b}"],
  "time.justNow": ["Just now", "الآن"],
};
