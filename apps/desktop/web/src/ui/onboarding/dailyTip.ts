// The tip of the day: a fixed rotation of sixteen tips, one a day, skipping the tips this device cannot use
// (keyboard tips without a keyboard, desktop tips outside the desktop program).
import type { LocalDate } from "../../domain/dates";

export interface DailyTipDef {
  readonly id: string;
  /** Needs a keyboard ("keyboard") or the desktop program ("desktop"); null suits every device. */
  readonly needs: "keyboard" | "desktop" | null;
}

export const DAILY_TIPS: readonly DailyTipDef[] = Object.freeze([
  { id: "sentence", needs: null },
  { id: "marks", needs: null },
  { id: "palette", needs: "keyboard" },
  { id: "dates", needs: null },
  { id: "ai", needs: null },
  { id: "goKeys", needs: "keyboard" },
  { id: "quotes", needs: null },
  { id: "smart", needs: null },
  { id: "capture", needs: "desktop" },
  { id: "preview", needs: null },
  { id: "taskKeys", needs: "keyboard" },
  { id: "templates", needs: null },
  { id: "planAi", needs: "keyboard" },
  { id: "focus", needs: null },
  { id: "sticky", needs: "desktop" },
  { id: "tour", needs: null },
] as const);

export interface DailyTipState {
  readonly day: LocalDate;
  readonly n: number;
  readonly hidden: boolean;
}

export interface DeviceAbilities {
  readonly keyboard: boolean;
  readonly desktop: boolean;
}

const suits = (tip: DailyTipDef, device: DeviceAbilities) => tip.needs === null || device[tip.needs];

/**
 * Today's tip: the stored one when it was chosen today (hidden or not), else the next tip after the stored
 * one that suits the device, shown again (not hidden).
 *
 * @example
 *   pickDailyTip({ day: "2026-12-14", n: 1, hidden: true }, "2026-12-15", { keyboard: false, desktop: true });
 *   // { day: "2026-12-15", n: 3, hidden: false }: "palette" needs a keyboard
 */
export function pickDailyTip(stored: DailyTipState | null, today: LocalDate, device: DeviceAbilities): DailyTipState {
  const count = DAILY_TIPS.length;
  const last = stored !== null && Number.isInteger(stored.n) && stored.n >= 0 ? stored.n % count : null;
  if (stored !== null && last !== null && stored.day === today) return { day: today, n: last, hidden: stored.hidden };
  const from = last === null ? 0 : last + 1;
  for (let step = 0; step < count; step++) {
    const n = (from + step) % count;
    if (suits(DAILY_TIPS[n]!, device)) return { day: today, n, hidden: false };
  }
  return { day: today, n: from % count, hidden: false };
}

/** The catalogue key of a tip's text. */
export const dailyTipKey = (n: number): string => `onb.tip.${DAILY_TIPS[n]?.id ?? DAILY_TIPS[0]!.id}`;
