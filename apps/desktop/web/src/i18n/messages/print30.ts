// The dashboard's print page: its title and the heads of its tables.
import type { Messages } from "../catalogue";

export const PRINT30_MESSAGES: Messages = {
  "dash.printTitle": ["Print dashboard", "طباعة لوحة المؤشرات"],
  "dash.printDay": ["Day", "اليوم"],
  "dash.printWeek": ["Week", "الأسبوع"],
  "dash.printTasksDue": ["Tasks due", "المهام المستحقة"],
  "dash.printProject": ["Project", "المشروع"],
  "dash.printPercent": ["Of estimate", "من التقدير"],
};
