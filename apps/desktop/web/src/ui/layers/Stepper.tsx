// A number stepper: a number field with a minus and a plus button that repeat while held, first after
// `stepperRepeatDelayMs`, then every `stepperRepeatIntervalMs`. Typed text is read with the translator's
// number reader (Arabic-Indic digits count); a value outside the range is clamped by the buttons only.
import { onCleanup } from "solid-js";
import { kNumber } from "../../config/k";
import { useTranslator } from "../translatorContext";

export interface StepperProps {
  value: number | null;
  min?: number;
  max?: number;
  step?: number;
  labelKey: string;
  disabled?: boolean;
  /** Typed text, as the user left it (checked by the owner). */
  onText?: (text: string) => void;
  onStep: (value: number) => void;
  field?: string;
}

export function Stepper(props: StepperProps) {
  const tr = useTranslator();
  let timer: ReturnType<typeof setTimeout> | undefined;
  let current = props.value;
  const stop = () => clearTimeout(timer);
  onCleanup(stop);
  const bump = (direction: 1 | -1) => {
    const base = current ?? props.min ?? 0;
    const next = Math.min(props.max ?? Infinity, Math.max(props.min ?? -Infinity, base + direction * (props.step ?? 1)));
    if (next === current) return;
    current = next;
    props.onStep(next);
  };
  const hold = (direction: 1 | -1) => {
    stop();
    current = props.value;
    bump(direction);
    const repeat = () => {
      bump(direction);
      timer = setTimeout(repeat, kNumber("stepperRepeatIntervalMs"));
    };
    timer = setTimeout(repeat, kNumber("stepperRepeatDelayMs"));
  };
  const button = (direction: 1 | -1) => (
    <button
      type="button"
      class="stepper__button"
      tabIndex={-1}
      aria-hidden="true"
      disabled={props.disabled}
      onPointerDown={(event) => (event.preventDefault(), hold(direction))}
      onPointerUp={stop}
      onPointerLeave={stop}
      onPointerCancel={stop}
    >
      {direction > 0 ? "+" : "−"}
    </button>
  );
  return (
    <span class="stepper">
      {button(-1)}
      <input
        class="input stepper__input"
        inputMode="numeric"
        role="spinbutton"
        aria-label={tr().tt(props.labelKey)}
        aria-valuenow={props.value ?? undefined}
        aria-valuemin={props.min}
        aria-valuemax={props.max}
        data-field={props.field}
        disabled={props.disabled}
        value={props.value === null ? "" : tr().fmt.num(props.value)}
        onInput={(event) => props.onText?.(event.currentTarget.value)}
        onKeyDown={(event) => {
          if (event.key !== "ArrowUp" && event.key !== "ArrowDown") return;
          event.preventDefault();
          current = props.value;
          bump(event.key === "ArrowUp" ? 1 : -1);
        }}
      />
      {button(1)}
    </span>
  );
}
