// "Pick a date…" from a calendar chip's menu and "Pick dates…" from a timeline bar's: the due date, and with
// `start` the start date too, checked as the view's move would be, the reason shown when the dates are refused.
import { createSignal, Show } from "solid-js";
import { isLocalDate, type LocalDate } from "../../domain/dates";
import { Dialog } from "../layers/Dialog";
import { DialogActions } from "../layers/DialogActions";
import { useTranslator } from "../translatorContext";

export interface PickedDates {
  due: LocalDate;
  /** Absent where only the due date is picked; null for no start. */
  start?: LocalDate | null;
}

export interface PickDateDialogProps {
  /** The task's title, named in the dialog's title. */
  title: string;
  due: LocalDate;
  /** The start date to pick beside the due date (null: none yet); absent to pick the due date alone. */
  start?: LocalDate | null;
  refusal: (dates: PickedDates) => string | null;
  /** The confirming button's text for the dates. */
  action: (dates: PickedDates) => string;
  onPick: (dates: PickedDates) => void;
  onClose: () => void;
}

export function PickDateDialog(props: PickDateDialogProps) {
  const tr = useTranslator();
  const [due, setDue] = createSignal<string>(props.due);
  const [start, setStart] = createSignal<string>(props.start ?? "");
  const withStart = props.start !== undefined;
  const valid = () => isLocalDate(due()) && (start() === "" || isLocalDate(start()));
  const dates = (): PickedDates => ({ due: due(), ...(withStart ? { start: start() === "" ? null : start() } : {}) });
  const refused = () => (valid() ? props.refusal(dates()) : null);
  return (
    <Dialog
      titleKey={withStart ? "tl.pickDatesFor" : "cal.pickDateFor"}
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
          label={valid() ? props.action(dates()) : tr().tt("cal.pickDate")}
          disabled={!valid() || refused() !== null}
          onAction={() => props.onPick(dates())}
        />
      }
    >
      <Show when={withStart}>
        <label class="field">
          <span>{tr().tt("editor.start")}</span>
          <input type="date" class="input" data-field="pick-start" value={start()} onInput={(event) => setStart(event.currentTarget.value)} />
        </label>
      </Show>
      <label class="field">
        <span>{tr().tt("editor.due")}</span>
        <input type="date" class="input" data-field="pick-date" value={due()} onInput={(event) => setDue(event.currentTarget.value)} />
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
