// Keyboard: single-key shortcuts and the global shortcut for quick add, recorded from the next key press that
// has a modifier; Escape cancels. A shortcut the desktop refuses shows "Not working"; the stored one stays.
import { createSignal, onCleanup, Show } from "solid-js";
import { kValue } from "../../config/k";
import { useTranslator } from "../translatorContext";
import { recordKey } from "./hotkeyRecorder";
import { SettingRow } from "./SettingRow";
import type { SettingsServices } from "./settingsServices";
import type { SettingWriter } from "./settingWriter";
import { ToggleControl } from "./ToggleControl";

export function KeyboardPage(props: { writer: SettingWriter; services: SettingsServices }) {
  const tr = useTranslator();
  const w = props.writer;
  const fallback = String(kValue("captureHotkeyDefault"));
  const chord = () => w.value<string>("hotkey");
  const [recording, setRecording] = createSignal(false);
  const conflict = () => {
    const status = props.services.hotkeyStatus();
    return status !== null && status.status === "conflict" && status.binding === chord();
  };
  const onKey = (event: KeyboardEvent) => {
    event.preventDefault();
    event.stopPropagation();
    const step = recordKey(event);
    if (step.kind === "listen") return;
    stopRecording();
    if (step.kind === "chord") setChord(step.chord);
  };
  // The hot-key service registers the chord with the desktop and stores it; a refused chord is stored too and
  // shows "Not working" from the status the service publishes.
  const setChord = (next: string) => {
    const change = props.services.changeHotkey;
    if (!change) {
      w.write("hotkey", next);
      return;
    }
    void change(next).then((status) => {
      if (status === "invalid") w.write("hotkey", next);
    });
  };
  const stopRecording = () => {
    setRecording(false);
    window.removeEventListener("keydown", onKey, true);
  };
  const startRecording = () => {
    setRecording(true);
    window.addEventListener("keydown", onKey, true);
  };
  onCleanup(stopRecording);
  return (
    <>
      <SettingRow id="singleKey" labelKey="set.r.keyboard.singleKey" descriptionKey="set.r.keyboard.singleKey.d" descriptionParams={{ a: "N", b: "E" }}>
        <ToggleControl name="singleKey" writer={w} label={tr().tt("set.r.keyboard.singleKey")} />
      </SettingRow>
      <SettingRow id="hotkey" labelKey="set.r.keyboard.hotkey" descriptionKey="set.r.keyboard.hotkey.d">
        <div class="set-hotkey">
          <Show when={!recording()} fallback={<span class="set-hotkey__recording" data-recording role="status">{tr().tt("set.key.recording")}</span>}>
            <kbd dir="ltr" data-chord>
              {chord()}
            </kbd>
          </Show>
          <button type="button" class="btn" data-action="change-hotkey" disabled={recording()} onClick={startRecording}>
            {tr().tt("set.key.change")}
          </button>
          <button type="button" class="btn" data-action="reset-hotkey" disabled={chord() === fallback || recording()} onClick={() => setChord(fallback)}>
            {tr().tt("set.key.reset")}
          </button>
        </div>
        <Show when={conflict()}>
          <p class="field-error" data-hotkey-conflict>
            <strong>{tr().tt("set.key.notWorking")}</strong> {tr().tt("set.key.conflict", { hotkey: chord() })}
          </p>
        </Show>
      </SettingRow>
      <SettingRow id="allKeys" labelKey="set.r.keyboard.allKeys" descriptionKey="set.r.keyboard.allKeys.d" />
    </>
  );
}
