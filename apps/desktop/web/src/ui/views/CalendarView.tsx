// The calendar: dated tasks of the scope by month, week or day. A chip dragged onto a day takes that due date
// (its time kept), onto a time slot that date and time, onto the all-day row the date without time or
// reminder; a chip's menu offers the same by keyboard. "+{n} more" opens the day; a day adds a task on itself.
import { createMemo, createSignal, For, Show } from "solid-js";
import { kNumber } from "../../config/k";
import { addDays, localDateOf, timeOfMinutes, type LocalDate } from "../../domain/dates";
import type { TaskRow as Row } from "../../domain/readModel";
import type { ViewMove } from "../../domain/viewMoves";
import { createDragEngine } from "../dnd/dragEngine";
import { ViewFrame } from "../frame/ViewFrame";
import { Menu, type MenuEntry } from "../layers/Menu";
import { scopeOf, type CalendarPeriod, type Route } from "../../domain/route";
import { useTranslator } from "../translatorContext";
import { periodDays, scrollHour, spanBars, stepAnchor, tasksByDay } from "./calendarModel";
import { frameStateOf, measured, moveRefusal, rowsInScope, runMove, storeChoice, ViewHeader, viewPrefs, ViewQuickAdd, type ViewProps, hookStyle } from "./viewKit";
import { computedOncePerModel } from "./modelReads";
import { PickDateDialog } from "./PickDateDialog";
import { partsByFold } from "./belowFold";
import { settledAfterPaint } from "../workspace/virtualRows";
import "./views.css";

/** Chip places in a month cell, one of them kept for "+{n} more". */
const MONTH_CHIP_PLACES = 4;
const HOURS = Array.from({ length: 24 }, (_, h) => h);

export function CalendarView(props: ViewProps & { route: Extract<Route, { view: "calendar" }> }) {
  const tr = useTranslator();
  const prefs = viewPrefs(props.data.viewPrefs, "calendar");
  const today = () => localDateOf(props.data.now());
  const week = () => tr().week;
  const period = () => props.route.period;
  const anchor = () => props.route.date;
  const days = createMemo(() => periodDays(period(), anchor(), week()));
  const scoped = createMemo(() => rowsInScope(props.data.model(), scopeOf(props.route)));
  const byDay = measured("calendar", () =>
    computedOncePerModel(props.data.model(), `calendar|${scopeOf(props.route)}|${prefs.options().showDone}|${today()}|${days()[0]}|${days().at(-1)}|${tr().language}`, () =>
      tasksByDay(scoped(), { showDone: prefs.options().showDone, today: today(), from: days()[0]!, to: days().at(-1)!, compareTitles: tr().compare }),
    ),
  );
  const anyDated = () => scoped().some((row) => row.task.dueDate);
  // Spans and their bars are worked out once per state of the data and choices: each week row and each of its days
  // read them as the view draws.
  const spansKey = () => `${scopeOf(props.route)}|${prefs.options().spans}|${prefs.options().showDone}`;
  const spanTasks = createMemo(() =>
    prefs.options().spans
      ? computedOncePerModel(props.data.model(), `calendar-spans|${spansKey()}`, () =>
          scoped().filter((row) => row.task.startDate && row.task.dueDate && (prefs.options().showDone || row.task.status !== "done")).map((row) => row.task),
        )
      : [],
  );
  const barsOf = (run: readonly LocalDate[]) =>
    computedOncePerModel(props.data.model(), `calendar-bars|${spansKey()}|${run[0]}|${run.at(-1)}|${tr().language}`, () => spanBars(run, spanTasks(), tr().compare));
  const [adding, setAdding] = createSignal<LocalDate | null>(null);
  const [menu, setMenu] = createSignal<{ anchor: HTMLElement; row: Row } | null>(null);

  const go = (next: { period?: CalendarPeriod; date?: LocalDate }) => {
    const scope = scopeOf(props.route);
    props.router.navigate({ view: "calendar", period: next.period ?? period(), date: next.date ?? anchor(), ...(scope !== undefined ? { scope } : {}) });
  };
  const choosePeriod = (next: CalendarPeriod) => {
    storeChoice(props.feedback, () => prefs.set({ calView: next }), tr().tt("nav.calendar"), "calendar-prefs");
    go({ period: next });
  };
  const title = () => {
    const shown = days();
    if (period() === "month") return tr().fmt.date(anchor(), "month");
    if (period() === "day") return tr().fmt.date(anchor(), "long");
    return tr().fmt.dateRange(shown[0]!, shown.at(-1)!);
  };
  const stepKey = (direction: "prev" | "next") => `cal.${direction}.${period()}`;

  // Moves: targets are days, all-day cells and time slots.
  const moveOf = (id: string): ViewMove | null => {
    const [kind, date, time] = id.split("|");
    if (!date) return null;
    if (kind === "day") return { kind: "calendarDay", date };
    if (kind === "allday") return { kind: "calendarAllDay", date };
    if (kind === "slot" && time) return { kind: "calendarSlot", date, time };
    return null;
  };
  const move = (taskId: string, title: string, target: ViewMove) =>
    void runMove(props, taskId, target, week(), { key: "views.movedTo", params: { title, to: tr().fmt.date((target as { date: string }).date, "medium") } });
  let body: HTMLDivElement | undefined;
  const drag = createDragEngine(
    {
      targetOf: (element) => {
        const id = element.closest<HTMLElement>("[data-cal-target]")?.dataset.calTarget;
        return id ? { id, kind: "list", nesting: false } : null;
      },
      canDrop: (source, target) => {
        const wanted = moveOf(target.id);
        return wanted ? moveRefusal(props, source.id, wanted, week(), today()) : "views.refuse.unchanged";
      },
      onDrop: (drop) => {
        const wanted = moveOf(drop.target.id);
        if (wanted) move(drop.source.id, drop.source.title, wanted);
      },
      rows: () => [],
      scroller: () => body ?? null,
    },
    { t: (key, params) => tr().tt(key, params as never), rtl: () => tr().dir === "rtl", announce: (text, politeness) => props.feedback.announce(text, politeness) },
  );
  const dropOn = (id: string) => {
    const state = drag.state();
    return state && state.targetId === id ? state : null;
  };
  const reschedule = (row: Row): MenuEntry[] => {
    const from = row.task.dueDate ?? today();
    const choices: [string, LocalDate][] = [
      ["date.today", today()],
      ["date.tomorrow", addDays(today(), 1)],
      ["cal.plusWeek", addDays(from, 7)],
    ];
    return [
      ...choices.map(
        ([id, date]): MenuEntry => ({
          kind: "item",
          id,
          labelKey: "cal.moveTo",
          params: { date: tr().fmt.date(date, "medium") },
          disabled: moveRefusal(props, row.task.id, { kind: "calendarDay", date }, week(), today()) !== null,
          run: () => move(row.task.id, row.task.title, { kind: "calendarDay", date }),
        }),
      ),
      { kind: "item", id: "pick-date", labelKey: "cal.pickDate", run: () => setPicking(row) },
    ];
  };
  // "Pick a date…": any day, checked as a drop on that day would be.
  const [picking, setPicking] = createSignal<Row | null>(null);

  const Chip = (chip: { row: Row; timed?: boolean }) => {
    // A chip's row never changes (new data draws new chips): only a drag and, for its time, the language redraw
    // parts of it. A month cell's chips show no time: they set up nothing for one.
    const row = chip.row;
    const { id, title, dueTime } = row.task;
    const done = row.task.status === "done";
    const time = chip.timed === true ? dueTime : undefined;
    return (
      <button
        type="button"
        class="cal-chip"
        classList={{ "is-done": done, "is-dragging": drag.state()?.sourceId === id }}
        data-task-id={id}
        onPointerDown={(event) => drag.pointerDown(event, event.currentTarget, { id, title })}
        onClick={() => props.router.openTask(id)}
        onContextMenu={(event) => (event.preventDefault(), setMenu({ anchor: event.currentTarget, row }))}
        onKeyDown={(event) => {
          if ((event.shiftKey && event.key === "F10") || event.key === "ContextMenu") {
            event.preventDefault();
            setMenu({ anchor: event.currentTarget, row });
          }
        }}
      >
        {time ? <span class="cal-chip__time">{tr().fmt.time(time)}</span> : null}
        <bdi class="cal-chip__title">{title}</bdi>
      </button>
    );
  };

  const DayAdd = (add: { date: LocalDate }) => (
    <button type="button" class="icon-button cal-add" data-action="add-on-day" aria-label={tr().tt("cal.addOn", { date: tr().fmt.date(add.date, "medium") })} onClick={() => setAdding(add.date)}>
      +
    </button>
  );

  const Bars = (row: { days: LocalDate[] }) => (
    <For each={barsOf(row.days)}>
      {(bar) => (
        <button
          type="button"
          class="cal-bar"
          classList={{ "is-cap-start": bar.capStart, "is-cap-end": bar.capEnd }}
          data-task-id={bar.task.id}
          data-span-bar
          style={hookStyle("view-grid-place", [bar.from + 1, bar.to - bar.from + 1, bar.lane + 1])}
          onClick={() => props.router.openTask(bar.task.id)}
        >
          <bdi>{bar.task.title}</bdi>
        </button>
      )}
    </For>
  );

  // One row of the month: its days, and the span bars over them.
  const WeekRow = (row: { index: number }) => {
    const weekIndex = row.index;
    const rowDays = createMemo(() => days().slice(weekIndex * 7, weekIndex * 7 + 7));
    const lanes = createMemo(() => (prefs.options().spans ? Math.min(kNumber("calendarSpanLanes"), barsOf(rowDays()).reduce((max, bar) => Math.max(max, bar.lane + 1), 0)) : 0));
    return (
      <div class="cal-week" role="row" data-week-row={weekIndex}>
        <Show when={prefs.options().spans}>
          <div class="cal-spans">
            <Bars days={rowDays()} />
          </div>
        </Show>
        <For each={rowDays()}>
          {(date) => {
            const tasks = () => byDay().get(date) ?? [];
            const places = () => MONTH_CHIP_PLACES - lanes();
            const shown = () => (tasks().length > places() ? tasks().slice(0, Math.max(0, places() - 1)) : tasks());
            const target = `day|${date}`;
            return (
              <div
                class="cal-day"
                role="gridcell"
                classList={{ "is-today": date === today(), "is-outside": date.slice(0, 7) !== anchor().slice(0, 7), "is-weekend": week().weekend.includes(new Date(`${date}T12:00:00Z`).getUTCDay()), "is-drop-on": dropOn(target)?.refusal === null, "is-drop-refused": !!dropOn(target)?.refusal }}
                data-day={date}
                data-cal-target={target}
                data-drop-id={target}
                aria-label={tr().tt("cal.cellLabel", { date: tr().fmt.date(date, "long"), count: tasks().length })}
              >
                <button type="button" class="btn btn--link cal-day__num" onClick={() => go({ period: "day", date })}>
                  {tr().fmt.num(Number(date.slice(8)))}
                </button>
                <DayAdd date={date} />
                {/* A month draws many days: their optional parts are plain conditions, lighter than a Show each. */}
                {lanes() > 0 ? <div class="cal-day__lanes" style={hookStyle("view-grid-place", [1, 1, lanes()])} /> : null}
                <For each={shown()}>{(row) => <Chip row={row} />}</For>
                {tasks().length > shown().length ? (
                  <button type="button" class="btn btn--link cal-more" data-more onClick={() => go({ period: "day", date })}>
                    {tr().tt("cal.more", { n: tasks().length - shown().length })}
                  </button>
                ) : null}
                {dropOn(target)?.refusal ? <span class="task-row__refusal" data-drop-refusal>{tr().tt(dropOn(target)!.refusal!)}</span> : null}
              </div>
            );
          }}
        </For>
      </div>
    );
  };

  const settled = settledAfterPaint(() => scopeOf(props.route));
  const MonthGrid = () => {
    // The week rows its last opening found wholly below the window are drawn in the frame after the first: the
    // rows have a fixed height, so no margin is kept for text that wraps.
    const fold = partsByFold("calendar", "data-week-row", settled, 0);
    return (
      <div class="cal-month" role="grid" aria-label={title()} ref={fold.measure}>
        <div class="cal-weekdays" role="row">
          <For each={days().slice(0, 7)}>{(date) => <span role="columnheader">{tr().fmt.weekdayName(new Date(`${date}T12:00:00Z`).getUTCDay(), "short")}</span>}</For>
        </div>
        <For each={[0, 1, 2, 3, 4, 5]}>
          {(index) => (
            <Show when={fold.drawn(String(index))}>
              <WeekRow index={index} />
            </Show>
          )}
        </For>
      </div>
    );
  };

  const TimeGrid = () => {
    const timed = (date: LocalDate, hour: number) => (byDay().get(date) ?? []).filter((row) => row.task.dueTime && Number(row.task.dueTime.slice(0, 2)) === hour);
    const untimed = (date: LocalDate) => (byDay().get(date) ?? []).filter((row) => !row.task.dueTime);
    const step = kNumber("timeSlotStepMin");
    const quarters = Array.from({ length: 60 / step }, (_, i) => i * step);
    let grid: HTMLDivElement | undefined;
    queueMicrotask(() => {
      const hour = scrollHour(days().flatMap((date) => byDay().get(date) ?? []));
      grid?.querySelector<HTMLElement>(`[data-hour="${hour}"]`)?.scrollIntoView({ block: "start" });
    });
    return (
      <div class="cal-time" classList={{ "cal-time--day": period() === "day" }} role="grid" aria-label={title()}>
        <div class="cal-time__row cal-time__heads" role="row">
          <span />
          <For each={days()}>
            {(date) => (
              <span role="columnheader" data-day={date} classList={{ "is-today": date === today() }}>
                {tr().fmt.date(date, "medium")} <DayAdd date={date} />
              </span>
            )}
          </For>
        </div>
        <Show when={prefs.options().spans && period() === "week"}>
          <div class="cal-spans cal-spans--week">
            <Bars days={days()} />
          </div>
        </Show>
        <Show when={prefs.options().spans && period() === "day"}>
          <div class="cal-day-spans">
            <For each={spanTasks().filter((task) => task.startDate! <= anchor() && task.dueDate! > anchor())}>
              {(task) => (
                <button type="button" class="cal-bar is-cap-start is-cap-end" data-task-id={task.id} data-span-bar onClick={() => props.router.openTask(task.id)}>
                  <bdi>{task.title}</bdi>
                </button>
              )}
            </For>
          </div>
        </Show>
        <div class="cal-time__row" role="row">
          <span class="cal-time__label">{tr().tt("cal.allDay")}</span>
          <For each={days()}>
            {(date) => {
              const target = `allday|${date}`;
              return (
                <div class="cal-allday" data-day={date} data-cal-target={target} data-drop-id={target} classList={{ "is-drop-on": dropOn(target)?.refusal === null, "is-drop-refused": !!dropOn(target)?.refusal }}>
                  <For each={untimed(date)}>{(row) => <Chip row={row} />}</For>
                  <Show when={dropOn(target)?.refusal}>{(reason) => <span class="task-row__refusal" data-drop-refusal>{tr().tt(reason())}</span>}</Show>
                </div>
              );
            }}
          </For>
        </div>
        <div class="cal-time__hours" ref={grid} aria-label={tr().tt("cal.atATime")}>
          <For each={HOURS}>
            {(hour) => (
              <div class="cal-time__row" role="row" data-hour={hour}>
                <span class="cal-time__label">{tr().fmt.time(timeOfMinutes(hour * 60))}</span>
                <For each={days()}>
                  {(date) => (
                    <div class="cal-hour" data-day={date}>
                      <For each={quarters}>
                        {(minute) => {
                          const target = `slot|${date}|${timeOfMinutes(hour * 60 + minute)}`;
                          return <div class="cal-slot" data-cal-target={target} data-drop-id={target} classList={{ "is-drop-on": dropOn(target)?.refusal === null, "is-drop-refused": !!dropOn(target)?.refusal }} />;
                        }}
                      </For>
                      <div class="cal-hour__chips">
                        <For each={timed(date, hour)}>{(row) => <Chip row={row} timed />}</For>
                      </div>
                    </div>
                  )}
                </For>
              </div>
            )}
          </For>
        </div>
        <Show when={period() === "day" && (byDay().get(anchor()) ?? []).length === 0}>
          <p class="empty-note" data-day-empty>
            {tr().tt("cal.nothingOn", { date: tr().fmt.date(anchor(), "long") })}
          </p>
        </Show>
      </div>
    );
  };

  return (
    <ViewFrame
      titleKey="nav.calendar"
      state={frameStateOf(props, { anyInScope: scoped().length > 0 })}
      header={
        <ViewHeader {...props} view="calendar" prefs={prefs.store} addPreset={() => ({ dueDate: period() === "day" ? anchor() : today() })}>
          <div class="segmented" role="radiogroup" aria-label={tr().tt("cal.range")}>
            <For each={["month", "week", "day"] as const}>
              {(choice) => (
                <button type="button" role="radio" class="btn" data-period={choice} aria-checked={period() === choice} onClick={() => choosePeriod(choice)}>
                  {tr().tt(`cal.${choice}`)}
                </button>
              )}
            </For>
          </div>
          <button type="button" class="btn" data-action="cal-prev" aria-label={tr().tt(stepKey("prev"))} onClick={() => go({ date: stepAnchor(period(), anchor(), -1) })}>
            {tr().dir === "rtl" ? "→" : "←"}
          </button>
          <button type="button" class="btn" data-action="cal-today" onClick={() => go({ date: today() })}>
            {tr().tt("date.today")}
          </button>
          <button type="button" class="btn" data-action="cal-next" aria-label={tr().tt(stepKey("next"))} onClick={() => go({ date: stepAnchor(period(), anchor(), 1) })}>
            {tr().dir === "rtl" ? "←" : "→"}
          </button>
          <h2 class="cal-title" data-range-title>
            {title()}
          </h2>
        </ViewHeader>
      }
    >
      <Show when={adding()}>
        {(date) => (
          <ViewQuickAdd
            {...props}
            label={tr().tt("cal.addOn", { date: tr().fmt.date(date(), "medium") })}
            preset={{ dueDate: date(), ...(typeof prefs.record().lastList === "string" ? { listId: prefs.record().lastList as string } : {}) }}
            onList={(listId) => listId !== prefs.record().lastList && prefs.set({ lastList: listId })}
            onDone={() => setAdding(null)}
          />
        )}
      </Show>
      <Show
        when={anyDated()}
        fallback={
          <div class="empty-state empty-state--inline" role="status">
            <h2 class="empty-state__title">{tr().tt("cal.emptyTitle")}</h2>
            <p class="empty-state__body">{tr().tt("cal.emptyBody")}</p>
          </div>
        }
      >
        <div class="cal-body" ref={body} data-period={period()}>
          <Show when={period() === "month"} fallback={<TimeGrid />}>
            <MonthGrid />
          </Show>
        </div>
      </Show>
      <Show when={picking()} keyed>
        {(row) => (
          <PickDateDialog
            title={row.task.title}
            due={row.task.dueDate ?? today()}
            refusal={({ due }) => moveRefusal(props, row.task.id, { kind: "calendarDay", date: due }, week(), today())}
            action={({ due }) => tr().tt("cal.moveTo", { date: tr().fmt.date(due, "medium") })}
            onPick={({ due }) => (setPicking(null), move(row.task.id, row.task.title, { kind: "calendarDay", date: due }))}
            onClose={() => setPicking(null)}
          />
        )}
      </Show>
      <Show when={menu()} keyed>
        {(open) => <Menu anchor={open.anchor} labelKey="cal.reschedule" entries={reschedule(open.row)} onClose={() => setMenu(null)} />}
      </Show>
    </ViewFrame>
  );
}
