// The shares this user lost in this session, by their root (list or project id), so a page showing that root
// can say why and whose it was. Kept per sharing slot from the first time the shell asks for it.
import { createSignal, type Accessor } from "solid-js";
import type { ShareEndedReport } from "../../sharing/collaboration";
import type { SharingSlot } from "../../sharing/slot";

export type EndedShares = Accessor<ReadonlyMap<string, ShareEndedReport>>;

const bySlot = new WeakMap<SharingSlot, EndedShares>();

export function endedSharesOf(slot: SharingSlot): EndedShares {
  let ended = bySlot.get(slot);
  if (!ended) {
    const [reports, setReports] = createSignal<ReadonlyMap<string, ShareEndedReport>>(new Map());
    slot.onEnded((report) => setReports((all) => new Map(all).set(report.entityId, report)));
    ended = reports;
    bySlot.set(slot, ended);
  }
  return ended;
}

/** The ended state's body: who ended it and why, when this session saw it end. */
export function endedBody(report: ShareEndedReport | undefined): { key: string; params?: Record<string, { user: string }> } {
  if (!report) return { key: "ws.endedBody" };
  const name = { user: report.title };
  if (report.reason === "removed") return { key: "share.endedRemoved", params: { name } };
  if (!report.ownerName) return { key: "ws.endedBody" };
  return { key: report.ownerGender === "feminine" ? "share.endedBanner.f" : "share.endedBanner", params: { name, owner: { user: report.ownerName } } };
}
