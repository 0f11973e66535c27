// The Repeat builder's custom rule: "Every" a count of a unit, the weekdays of a weekly rule, the day or the
// nth weekday of a monthly rule, and how it ends (never, after a number of occurrences, on a date), with the
// summary of the next occurrence. "Save" hands the rule to the editor.
import { createMemo, createSignal, For, Show } from "solid-js";
import { addDays, dayNumberOf, weekdayOf, type LocalDate } from "../../domain/dates";
import { ordinalOf, presetRule, previewNextOccurrence, type CustomRepeat, type RecurrenceRule } from "../../domain/recurrence";
import { Dialog } from "../layers/Dialog";
import { useTranslator } from "../translatorContext";

export interface RepeatDialogProps {
  start: LocalDate;
  weekend: readonly number[];
  current: RecurrenceRule | null;
  onSave: (rule: RecurrenceRule) => void;
  onClose: () => void;
}

const UNITS = ["day", "week", "month", "year"] as const;
const ORDINALS: Readonly<Record<number, string>> = { 1: "rep.first", 2: "rep.second", 3: "rep.third", 4: "rep.fourth", [-1]: "rep.last" };

export function RepeatDialog(props: RepeatDialogProps) {
  const tr = useTranslator();
  const unitOf = (freq: string | undefined) => (({ daily: "day", weekly: "week", monthly: "month", yearly: "year" }) as Record<string, CustomRepeat["unit"]>)[freq ?? ""] ?? "week";
  const [unit, setUnit] = createSignal<CustomRepeat["unit"]>(unitOf(props.current?.freq));
  const [interval, setInterval] = createSignal(String(props.current?.interval ?? 1));
  const [weekdays, setWeekdays] = createSignal<number[]>(props.current?.byWeekday ? [...props.current.byWeekday] : [weekdayOf(props.start)]);
  const [monthlyOn, setMonthlyOn] = createSignal<"day" | "weekday">(props.current?.bySetPos !== undefined ? "weekday" : "day");
  const [end, setEnd] = createSignal<"never" | "count" | "date">(props.current?.count !== undefined ? "count" : props.current?.until ? "date" : "never");
  const [count, setCount] = createSignal(String(props.current?.count ?? 10));
  const [until, setUntil] = createSignal<string>(typeof props.current?.until === "string" ? props.current.until : addDays(props.start, 30));
  const whole = (text: string) => {
    const n = Number(tr().parse.digits(text).trim());
    return Number.isInteger(n) && n >= 1 ? n : null;
  };
  const rule = createMemo<RecurrenceRule | null>(() => {
    const every = whole(interval());
    const times = whole(count());
    if (every === null || (end() === "count" && times === null) || (end() === "date" && dayNumberOf(until()) < dayNumberOf(props.start))) return null;
    const custom: CustomRepeat = {
      kind: "custom",
      unit: unit(),
      interval: every,
      weekdays: weekdays(),
      monthlyOn: monthlyOn(),
      end: end() === "never" ? { kind: "never" } : end() === "count" ? { kind: "count", count: times! } : { kind: "date", until: until() },
    };
    return presetRule(custom, props.start, props.weekend);
  });
  const next = () => {
    const current = rule();
    return current ? previewNextOccurrence(current, props.start) : null;
  };
  const toggleDay = (day: number) => setWeekdays((days) => (days.includes(day) ? (days.length > 1 ? days.filter((d) => d !== day) : days) : [...days, day]));
  return (
    <Dialog
      titleKey="editor.repeat"
      onClose={props.onClose}
      footer={
        <>
          <button type="button" class="btn" onClick={props.onClose}>
            {tr().tt("common.cancel")}
          </button>
          <button type="button" class="btn btn--primary" data-action="save-repeat" disabled={rule() === null} onClick={() => rule() && props.onSave(rule()!)}>
            {tr().tt("common.save")}
          </button>
        </>
      }
    >
      <div class="repeat-builder">
        <label class="field">
          <span class="field__label">{tr().tt("rep.every")}</span>
          <input class="input stepper__input" inputMode="numeric" data-field="repeatInterval" value={interval()} onInput={(event) => setInterval(event.currentTarget.value)} />
          <select class="input" aria-label={tr().tt("rep.unit")} data-field="repeatUnit" value={unit()} onChange={(event) => setUnit(event.currentTarget.value as CustomRepeat["unit"])}>
            <For each={UNITS}>{(value) => <option value={value}>{tr().tt(`rep.unit.${value}`)}</option>}</For>
          </select>
        </label>
        <Show when={unit() === "week"}>
          <div class="chips" role="group" aria-label={tr().tt("rep.onDays")}>
            <For each={[0, 1, 2, 3, 4, 5, 6].map((i) => (tr().week.firstDay + i) % 7)}>
              {(day) => (
                <button type="button" class="chip" data-weekday={day} aria-pressed={weekdays().includes(day)} onClick={() => toggleDay(day)}>
                  {tr().fmt.weekdayName(day, "short")}
                </button>
              )}
            </For>
          </div>
        </Show>
        <Show when={unit() === "month"}>
          <div role="radiogroup" class="field">
            <label>
              <input type="radio" name="monthly-on" checked={monthlyOn() === "day"} onChange={() => setMonthlyOn("day")} /> {tr().tt("rep.onDay", { n: Number(props.start.slice(8, 10)) })}
            </label>
            <label>
              <input type="radio" name="monthly-on" checked={monthlyOn() === "weekday"} onChange={() => setMonthlyOn("weekday")} />{" "}
              {tr().tt("rep.onThe", { ordinal: tr().tt(ORDINALS[ordinalOf(props.start)]!), weekday: tr().fmt.weekdayName(weekdayOf(props.start)) })}
            </label>
          </div>
        </Show>
        <div role="radiogroup" class="field" aria-label={tr().tt("rep.ends")}>
          <span class="field__label">{tr().tt("rep.ends")}</span>
          <label>
            <input type="radio" name="repeat-end" data-end="never" checked={end() === "never"} onChange={() => setEnd("never")} /> {tr().tt("rep.never")}
          </label>
          <label>
            <input type="radio" name="repeat-end" data-end="count" checked={end() === "count"} onChange={() => setEnd("count")} /> {tr().tt("rep.after")}
            <input class="input stepper__input" inputMode="numeric" data-field="repeatCount" disabled={end() !== "count"} value={count()} onInput={(event) => setCount(event.currentTarget.value)} />
          </label>
          <label>
            <input type="radio" name="repeat-end" data-end="date" checked={end() === "date"} onChange={() => setEnd("date")} /> {tr().tt("rep.onDate")}
            <input type="date" class="input" data-field="repeatUntil" disabled={end() !== "date"} value={until()} onChange={(event) => setUntil(event.currentTarget.value)} />
          </label>
        </div>
        <Show when={next()}>
          {(date) => (
            <p class="field-hint" role="status" data-repeat-summary>
              {tr().tt("rep.summary", { next: tr().fmt.date(date(), "medium") })}
            </p>
          )}
        </Show>
      </div>
    </Dialog>
  );
}
