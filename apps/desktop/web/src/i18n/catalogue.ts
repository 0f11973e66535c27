// The message catalogue: every text the screens show, English and Arabic side by side, keyed by namespace
// ("nav.back", "ws.allLists"). A plural message holds the forms of each language: English "one" and "other"
// (and "zero" where a count of none reads differently), Arabic all six CLDR forms. The lint test
// (catalogue.test.ts) keeps both sides complete and their placeholders alike.
import { ACCOUNT_MESSAGES } from "./messages/account";
import { AI_MESSAGES } from "./messages/ai";
import { BOOT_MESSAGES } from "./messages/boot";
import { EDITOR_MESSAGES } from "./messages/editor";
import { EDITOR_CARD_MESSAGES } from "./messages/editorCards";
import { FEEDBACK_MESSAGES } from "./messages/feedback";
import { LIST_MESSAGES } from "./messages/lists";
import { NOTIFICATION_MESSAGES } from "./messages/notifications";
import { OS_MESSAGES } from "./messages/os";
import { PALETTE_MESSAGES } from "./messages/palette";
import { ONBOARDING_MESSAGES } from "./messages/onboarding";
import { LIST_PAGE_MESSAGES } from "./messages/listPage";
import { LISTS_COLUMN_MESSAGES } from "./messages/listsColumn";
import { PORTABILITY_MESSAGES } from "./messages/portability";
import { SATELLITE_MESSAGES } from "./messages/satellites";
import { SETTINGS_MESSAGES } from "./messages/settings";
import { SHELL_MESSAGES } from "./messages/shell";
import { SHELL_FRAME_MESSAGES } from "./messages/shellFrame";
import { SYNC_MESSAGES } from "./messages/sync";
import { SOURCE_MESSAGES } from "./messages/sources";
import { TIME_AND_LOCK_MESSAGES } from "./messages/timeAndLock";
import { WORKSPACE_MESSAGES } from "./messages/workspace";
import { VIEW_MESSAGES } from "./messages/views";
import { SYNC_BINDING_MESSAGES } from "./messages/syncBinding";
import { FAST_FRONT_MESSAGES } from "./messages/fastfront";
import { SHARING_MESSAGES } from "./messages/sharing";
import { SHARECORE_MESSAGES } from "./messages/sharecore";
import { SHARE_UI_MESSAGES } from "./messages/shareui";
import { POLISH29_MESSAGES } from "./messages/polish29";
import { ARROWS_MESSAGES } from "./messages/arrows";
import { PRINT30_MESSAGES } from "./messages/print30";

export type PluralForms = Partial<Record<Intl.LDMLPluralRule, string>> & { readonly other: string };
export type Message = readonly [en: string | PluralForms, ar: string | PluralForms];
export type Messages = Readonly<Record<string, Message>>;
export type Catalogue = Messages;

function merge(...tables: Messages[]): Messages {
  const all: Record<string, Message> = {};
  for (const table of tables)
    for (const [key, message] of Object.entries(table)) {
      if (Object.hasOwn(all, key)) throw new Error(`the message ${key} is defined twice`);
      all[key] = message;
    }
  return Object.freeze(all);
}

export const CATALOGUE: Catalogue = merge(
  BOOT_MESSAGES,
  SHELL_MESSAGES,
  WORKSPACE_MESSAGES,
  EDITOR_MESSAGES,
  FEEDBACK_MESSAGES,
  SHELL_FRAME_MESSAGES,
  EDITOR_CARD_MESSAGES,
  PORTABILITY_MESSAGES,
  LIST_MESSAGES,
  ACCOUNT_MESSAGES,
  NOTIFICATION_MESSAGES,
  OS_MESSAGES,
  TIME_AND_LOCK_MESSAGES,
  SATELLITE_MESSAGES,
  SETTINGS_MESSAGES,
  LIST_PAGE_MESSAGES,
  LISTS_COLUMN_MESSAGES,
  VIEW_MESSAGES,
  PALETTE_MESSAGES,
  AI_MESSAGES,
  ONBOARDING_MESSAGES,
  SYNC_MESSAGES,
  SOURCE_MESSAGES,
  SYNC_BINDING_MESSAGES,
  FAST_FRONT_MESSAGES,
  SHARING_MESSAGES,
  SHARECORE_MESSAGES,
  SHARE_UI_MESSAGES,
  POLISH29_MESSAGES,
  ARROWS_MESSAGES,
  PRINT30_MESSAGES,
);
