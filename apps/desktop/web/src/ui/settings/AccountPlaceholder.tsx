// The Account section until the account page is part of this build: the device has no account, so the rows are
// listed without their actions.
import { For } from "solid-js";
import { useTranslator } from "../translatorContext";
import { SettingRow } from "./SettingRow";

const ROWS = ["email", "password", "twoStep", "passkeys", "sessions", "signOut"];

export function AccountPlaceholder() {
  const tr = useTranslator();
  return (
    <div data-placeholder="account">
      <p class="set-intro">{tr().tt("set.account.none")}</p>
      <For each={ROWS}>{(id) => <SettingRow id={id} labelKey={`set.r.account.${id}`} descriptionKey="set.unavailable" />}</For>
    </div>
  );
}
