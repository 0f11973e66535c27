// The release notes the program carries, shown by "What's new": releases newest first, each item with its kind,
// the channels it concerns and its text in both languages. The desktop program shows "all" and "desktop" items.
export type ReleaseItemKind = "new" | "improved" | "fixed" | "upcoming";

export interface ReleaseItem {
  readonly kind: ReleaseItemKind;
  readonly channels: "all" | readonly string[];
  readonly en: string;
  readonly ar: string;
}

export interface Release {
  readonly version: string;
  readonly date: string;
  readonly items: readonly ReleaseItem[];
}

export const RELEASE_NOTES: readonly Release[] = [
  {
    version: "2.0.0",
    date: "2026-12-01",
    items: [
      { kind: "new", channels: "all", en: "Themes, each in light and dark, applied to every window at once.", ar: "سمات، لكل منها فاتح وداكن، تُطبَّق على كل النوافذ معًا." },
      { kind: "new", channels: ["desktop"], en: "Sticky notes, a compact window and a timer window on your desktop.", ar: "ملاحظات لاصقة ونافذة مضغوطة ونافذة مؤقت على سطح مكتبك." },
      { kind: "improved", channels: "all", en: "The whole app reads right to left in Arabic.", ar: "التطبيق كله يُقرأ من اليمين إلى اليسار بالعربية." },
    ],
  },
];

/** The items of the notes for a channel, grouped by kind in the order New, Improved, Fixed, Upcoming. */
export function notesFor(releases: readonly Release[], channel: string): { kind: ReleaseItemKind; items: { version: string; item: ReleaseItem }[] }[] {
  const kinds: ReleaseItemKind[] = ["new", "improved", "fixed", "upcoming"];
  return kinds
    .map((kind) => ({
      kind,
      items: releases.flatMap((release) =>
        release.items.filter((item) => item.kind === kind && (item.channels === "all" || item.channels.includes(channel))).map((item) => ({ version: release.version, item })),
      ),
    }))
    .filter((group) => group.items.length > 0);
}
