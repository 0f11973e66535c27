// The timeline's dependency arrows over 10,000 drawn tasks and 5,000 links: finding the links whose both tasks
// are drawn (once per change of the data), and placing the arrows of the rows in view (at every scroll step),
// each against a plain pass over the links.
import { addDays } from "../../apps/desktop/web/src/domain/dates";
import type { Dependency, Task } from "../../apps/desktop/web/src/domain/model";
import { task } from "../../apps/desktop/web/src/domain/testing/fixtures";
import { arrowPaths, arrowsOf, PX_PER_DAY, spanOf, type Span } from "../../apps/desktop/web/src/ui/views/timelineModel";
import { medianAgainstFloor } from "./timing.mjs";

const TASKS = 10_000;
const LINKS = 5_000;
const START = "2026-01-01";
const WINDOW_ROWS = 60;

export function timelineArrows(): void {
  const drawn = new Map<string, Task>();
  const ends = new Map<string, { row: number; span: Span }>();
  for (let i = 0; i < TASKS; i++) {
    const t = task({ id: `t${i}`, startDate: addDays(START, i % 120), dueDate: addDays(START, (i % 120) + (i % 9)) });
    drawn.set(t.id, t);
    ends.set(t.id, { row: i, span: spanOf(t)! });
  }
  // Links mostly between near rows, a tenth of them across the whole chart.
  const links: Dependency[] = Array.from({ length: LINKS }, (_, i) => {
    const from = (i * 2) % TASKS;
    const to = i % 10 === 0 ? (from + 7_919) % TASKS : Math.min(TASKS - 1, from + 1 + (i % 5));
    return { id: `dep${i}`, predecessorId: `t${from}`, successorId: `t${to}`, createdAt: "", updatedAt: "", deletedAt: null };
  });
  const floor = () => {
    let n = 0;
    for (const link of links) if (drawn.has(link.predecessorId) && drawn.has(link.successorId)) n++;
    return n;
  };
  const linked = medianAgainstFloor(() => arrowsOf(links, drawn).length, floor, 41);
  const arrows = arrowsOf(links, drawn);
  const px = PX_PER_DAY.weeks;
  const x = (date: string) => (Date.parse(date) - Date.parse(START)) / 86_400_000 * px;
  let step = 0;
  const inView = () => {
    const start = (step = (step + 97) % (TASKS - WINDOW_ROWS));
    return arrowPaths(arrows, (id) => ends.get(id), { start, end: start + WINDOW_ROWS }, x, px).length;
  };
  const scrolled = medianAgainstFloor(inView, floor, 41);
  const shown = arrowPaths(arrows, (id) => ends.get(id), { start: 5_000, end: 5_000 + WINDOW_ROWS }, x, px).length;
  console.log(`timeline.arrows.links ratio ${(linked.median / linked.floor).toFixed(1)} median ${linked.median.toFixed(2)} ms (plain pass ${linked.floor.toFixed(2)} ms; ${LINKS.toLocaleString("en-US")} links among ${TASKS.toLocaleString("en-US")} drawn tasks)`);
  console.log(`timeline.arrows.scroll ratio ${(scrolled.median / scrolled.floor).toFixed(1)} median ${scrolled.median.toFixed(2)} ms (plain pass ${scrolled.floor.toFixed(2)} ms; ${shown} arrows for ${WINDOW_ROWS} rows in view)`);
}
