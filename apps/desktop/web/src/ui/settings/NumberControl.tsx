// A whole number within a range; out-of-range input says so and stores nothing.
import { createSignal, Show } from "solid-js";
import { useTranslator } from "../translatorContext";
import type { SettingWriter } from "./settingWriter";

export function NumberControl(props: { name: string; writer: SettingWriter; min: number; max: number; label: string }) {
  const tr = useTranslator();
  const [wrong, setWrong] = createSignal(false);
  return (
    <div class="set-number">
      <input
        type="number"
        class="input"
        data-number={props.name}
        min={props.min}
        max={props.max}
        step={1}
        aria-label={props.label}
        aria-invalid={wrong() ? "true" : undefined}
        value={String(props.writer.value<number>(props.name))}
        onChange={(event) => {
          const input = event.currentTarget;
          const value = Number(input.value);
          if (!Number.isInteger(value) || value < props.min || value > props.max) {
            setWrong(true);
            return;
          }
          setWrong(false);
          if (!props.writer.write(props.name, value)) input.value = String(props.writer.value<number>(props.name));
        }}
      />
      <Show when={wrong()}>
        <p class="field-error" role="alert">
          {tr().tt("set.focus.range", { min: props.min, max: props.max })}
        </p>
      </Show>
    </div>
  );
}
