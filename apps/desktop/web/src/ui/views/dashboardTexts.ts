// The dashboard's sentences that both the view and its print page show: the capacity verdict's explanation and
// this week's completions against last week's.
import { kNumber } from "../../config/k";
import type { DashboardFigures } from "../../domain/dashboard";
import type { Translator } from "../../i18n/translator";

/** Why the next two weeks are on track, tight or at risk at the given daily capacity. */
export function verdictText(tr: Translator, figures: DashboardFigures, capacity: number): string {
  const c = figures.capacity;
  const rate = tr.tt("dash.rate", { n: capacity });
  const next = tr.tt("dash.nextDays", { n: kNumber("dashHorizonDays") });
  if (c.verdict === "onTrack") return tr.tt("dash.onTrackWhy", { rate, next });
  if (c.verdict === "tight") return tr.tt("dash.tightWhy", { overdue: tr.tt("dash.overdueN", { n: figures.summary.overdue }), rate, within: tr.tt("dash.withinDays", { n: c.clearDays }) });
  return tr.tt("dash.atRiskWhy", { rate, n: tr.fmt.num(c.overDays), next });
}

/** "{n} more than last week", "{n} fewer than last week" or "Same as last week". */
export function weekDiffText(tr: Translator, figures: DashboardFigures): string {
  const d = figures.summary.doneThisWeek - figures.summary.doneLastWeek;
  return d === 0 ? tr.tt("dash.sameAsLast") : tr.tt(d > 0 ? "dash.moreThanLast" : "dash.fewerThanLast", { n: Math.abs(d) });
}
