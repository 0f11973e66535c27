// The inline field that names a new list or project: Enter creates, Escape (or leaving it empty) gives up; an
// empty name says what is missing.
import { createSignal, Show } from "solid-js";
import { useTranslator } from "../translatorContext";

export interface NameFieldProps {
  kind: "list" | "project";
  placeholderKey: string;
  requiredKey: string;
  /** Answers whether the new row was made (the field then goes). */
  onSubmit(name: string): Promise<boolean>;
  onCancel(): void;
}

export function NameField(props: NameFieldProps) {
  const tr = useTranslator();
  const [missing, setMissing] = createSignal(false);
  const [busy, setBusy] = createSignal(false);
  const submit = async (value: string) => {
    if (value.trim() === "") return void setMissing(true);
    setBusy(true);
    await props.onSubmit(value.trim());
    setBusy(false);
  };
  return (
    <>
      <input
        ref={(el) => queueMicrotask(() => el.focus())}
        class="input"
        {...{ [`data-new-${props.kind}`]: "" }}
        placeholder={tr().tt(props.placeholderKey)}
        aria-label={tr().tt(props.placeholderKey)}
        aria-invalid={missing() ? "true" : undefined}
        disabled={busy()}
        onInput={() => setMissing(false)}
        onKeyDown={(event) => {
          if (event.key === "Enter") void submit(event.currentTarget.value);
          else if (event.key === "Escape") {
            event.stopPropagation();
            props.onCancel();
          }
        }}
      />
      <Show when={missing()}>
        <p class="field-error" role="alert">
          {tr().tt(props.requiredKey)}
        </p>
      </Show>
    </>
  );
}
