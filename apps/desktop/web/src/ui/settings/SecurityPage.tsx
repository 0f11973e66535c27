// Security: the PIN (set, change, remove), locking now and locking automatically after a while.
import { createSignal, Show } from "solid-js";
import { kValue } from "../../config/k";
import { PinDialog } from "../security/PinDialog";
import type { SecurityActions } from "../security/securityActions";
import { useTranslator } from "../translatorContext";
import { ChoiceControl } from "./ChoiceControl";
import { SettingRow } from "./SettingRow";
import type { SettingWriter } from "./settingWriter";

const DONE_TOASTS: Record<string, string> = { set: "lock.pinSet", changed: "lock.pinChanged", removed: "lock.pinRemoved", reset: "lock.pinRemoved" };

export function SecurityPage(props: { writer: SettingWriter; security?: SecurityActions | null; toast?(key: string): void }) {
  const tr = useTranslator();
  const options = kValue("autoLockOptions") as readonly (number | null)[];
  const [dialog, setDialog] = createSignal<"set" | "change" | "removePin" | null>(null);
  const state = () => props.security?.state() ?? null;
  const hasPin = () => state()?.hasPin === true;
  const lockNow = async () => {
    if (!props.security) return;
    await props.security.lockNow();
    props.toast?.("pin.toast.locked");
  };
  const pinDescription = () => (!props.security ? "set.unavailable" : hasPin() ? "lock.pinIsSet" : "set.sec.noPin");
  const lockNowDescription = () => (!props.security ? "set.unavailable" : !hasPin() ? "lock.setFirst" : state()?.unlocked ? null : "lock.alreadyLocked");
  return (
    <>
      <SettingRow id="pin" labelKey="set.r.security.pin" descriptionKey={pinDescription()}>
        <Show when={props.security}>
          <Show
            when={hasPin()}
            fallback={
              <button type="button" class="btn" data-action="pin-set" onClick={() => setDialog("set")}>
                {tr().tt("lock.setPinMenu")}
              </button>
            }
          >
            <button type="button" class="btn" data-action="pin-change" onClick={() => setDialog("change")}>
              {tr().tt("lock.changePin")}
            </button>
            <button type="button" class="btn" data-action="pin-remove" onClick={() => setDialog("removePin")}>
              {tr().tt("lock.removePin")}
            </button>
          </Show>
        </Show>
      </SettingRow>
      <SettingRow id="lockNow" labelKey="set.r.security.lockNow" descriptionKey={lockNowDescription()}>
        <Show when={props.security}>
          <button type="button" class="btn" data-action="lock-now" disabled={!hasPin() || !state()?.unlocked} onClick={() => void lockNow()}>
            {tr().tt("set.r.security.lockNow")}
          </button>
        </Show>
      </SettingRow>
      <SettingRow id="autoLock" labelKey="set.r.security.autoLock" descriptionKey="set.r.security.autoLock.d">
        <ChoiceControl
          name="autoLock"
          writer={props.writer}
          label={tr().tt("set.r.security.autoLock")}
          choices={options.map((minutes) => (minutes === null ? { value: null, labelKey: "set.sec.never" } : minutes === 0 ? { value: 0, labelKey: "set.sec.now" } : { value: minutes, labelKey: "set.sec.minutes", params: { n: minutes } }))}
        />
      </SettingRow>
      <Show when={props.security && dialog()}>
        {(mode) => (
          <PinDialog
            mode={mode()}
            security={props.security!}
            onDone={(outcome) => {
              const key = DONE_TOASTS[outcome];
              if (key) props.toast?.(key);
            }}
            onClose={() => setDialog(null)}
          />
        )}
      </Show>
    </>
  );
}
