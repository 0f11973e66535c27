// "Pick a date…" from a calendar chip's menu: any day for the task's due date, checked as a drop on that day
// would be, with the reason shown under the field when the day is refused.
import { createSignal, Show } from "solid-js";
import type { LocalDate } from "../../domain/dates";
import { Dialog } from "../layers/Dialog";
import { DialogActions } from "../layers/DialogActions";
import { useTranslator } from "../translatorContext";

const DAY = /^\d{4}-\d{2}-\d{2}$/;

export function PickDateDialog(props: { title: string; start: LocalDate; refusal: (date: LocalDate) => string | null; onPick: (date: LocalDate) => void; onClose: () => void }) {
  const tr = useTranslator();
  const [date, setDate] = createSignal<string>(props.start);
  const valid = () => DAY.test(date());
  const refused = () => (valid() ? props.refusal(date()) : null);
  return (
    <Dialog
      titleKey="cal.pickDateFor"
      titleParams={{ title: tr().U(props.title) }}
      size="sm"
      name="pickDate"
      onClose={() => props.onClose()}
      footer={
        <DialogActions
          busy={false}
          onCancel={() => props.onClose()}
          cancel={tr().tt("common.cancel")}
          action="pick-date-confirm"
          label={tr().tt("cal.moveTo", { date: valid() ? tr().fmt.date(date(), "medium") : "" })}
          disabled={!valid() || refused() !== null}
          onAction={() => props.onPick(date())}
        />
      }
    >
      <label class="field">
        <span>{tr().tt("editor.due")}</span>
        <input type="date" class="input" data-field="pick-date" value={date()} onInput={(event) => setDate(event.currentTarget.value)} />
      </label>
      <Show when={refused()}>
        {(reason) => (
          <p class="field-error" role="alert">
            {tr().tt(reason())}
          </p>
        )}
      </Show>
    </Dialog>
  );
}
