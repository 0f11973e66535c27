// The icon table: every icon of the front end as the inner markup of a 24 x 24 outline drawing (path, rect,
// circle, line and polyline only). Names, not files, are the interface; the icon element draws a name in the
// current text colour with the theme's stroke width, and flips the names of the mirror list in right-to-left.

const p = (d: string) => `<path d="${d}"/>`;
const c = (cx: number, cy: number, r: number) => `<circle cx="${cx}" cy="${cy}" r="${r}"/>`;
const dot = (cx: number, cy: number, r = 1.25) => `<circle cx="${cx}" cy="${cy}" r="${r}" fill="currentColor" stroke="none"/>`;
const solid = (d: string) => `<path d="${d}" fill="currentColor" stroke="none"/>`;
const r = (x: number, y: number, w: number, h: number, rx = 2) => `<rect x="${x}" y="${y}" width="${w}" height="${h}" rx="${rx}"/>`;
const l = (x1: number, y1: number, x2: number, y2: number) => `<line x1="${x1}" y1="${y1}" x2="${x2}" y2="${y2}"/>`;
const pl = (points: string) => `<polyline points="${points}"/>`;

const CHECK = pl("5 12.5 10 17.5 19 7");
const CHEVRON_START = pl("15 5 8 12 15 19");
const CHEVRON_END = pl("9 5 16 12 9 19");
const ARROW_START = l(19, 12, 5, 12) + pl("11 6 5 12 11 18");
const ARROW_END = l(5, 12, 19, 12) + pl("13 6 19 12 13 18");
const PLUS = l(12, 5, 12, 19) + l(5, 12, 19, 12);
const CROSS = l(6, 6, 18, 18) + l(18, 6, 6, 18);
const CLOCK = c(12, 12, 8.5) + pl("12 7.5 12 12 15 14");
const CALENDAR = r(3.5, 5, 17, 15.5) + l(3.5, 9.5, 20.5, 9.5) + l(8, 3, 8, 6.5) + l(16, 3, 16, 6.5);
const LIST = l(9, 7, 20, 7) + l(9, 12, 20, 12) + l(9, 17, 20, 17) + dot(5, 7) + dot(5, 12) + dot(5, 17);
const PERSON = c(12, 8, 3.75) + p("M4.5 20c.8-3.8 3.8-6 7.5-6s6.7 2.2 7.5 6");
const CLOUD = p("M7 18.5h10.5a4 4 0 0 0 .6-7.95A6 6 0 0 0 6.6 9.1 4.7 4.7 0 0 0 7 18.5z");
const GEAR =
  c(12, 12, 3) +
  p("M12 2.75l1.6 2.4 2.8-.7.7 2.8 2.4 1.6-1.2 2.65 1.2 2.65-2.4 1.6-.7 2.8-2.8-.7L12 21.25l-1.6-2.4-2.8.7-.7-2.8-2.4-1.6 1.2-2.65-1.2-2.65 2.4-1.6.7-2.8 2.8.7z");
const WINDOW = r(3.5, 4.5, 17, 15, 2) + l(3.5, 8.5, 20.5, 8.5);
const quadrant = (x: number, y: number) => `<rect x="${x}" y="${y}" width="6.5" height="6.5" rx="1" fill="currentColor" stroke="none"/>`;
const PRIO_FRAME = r(4, 4, 16, 16, 3) + l(12, 4, 12, 20) + l(4, 12, 20, 12);

/** Icon name to drawing. */
export const ICONS: Readonly<Record<string, string>> = {
  // nav
  "nav.workspace": r(3.5, 3.5, 7, 7) + r(13.5, 3.5, 7, 7) + r(3.5, 13.5, 7, 7) + r(13.5, 13.5, 7, 7),
  "nav.upcoming": CALENDAR + pl("9 15 11.5 17 15.5 13"),
  "nav.calendar": CALENDAR + dot(8, 13.5) + dot(12, 13.5) + dot(16, 13.5) + dot(8, 17) + dot(12, 17),
  "nav.board": r(3.5, 4, 5, 16, 1.5) + r(9.5, 4, 5, 11, 1.5) + r(15.5, 4, 5, 7, 1.5),
  "nav.timeline": l(4, 4, 4, 20) + r(7, 5.5, 8, 3.5, 1.5) + r(10, 10.5, 10, 3.5, 1.5) + r(7, 15.5, 6, 3.5, 1.5),
  "nav.matrix": r(3.5, 3.5, 17, 17, 2.5) + l(12, 3.5, 12, 20.5) + l(3.5, 12, 20.5, 12),
  "nav.dashboard": p("M4 18a8 8 0 1 1 16 0") + l(12, 18, 15.5, 11.5) + dot(12, 18, 1.5),
  "nav.activity": pl("3 12 7 12 10 5 14 19 17 12 21 12"),
  "nav.summary": r(5, 3.5, 14, 17, 2) + l(8.5, 8, 15.5, 8) + l(8.5, 12, 15.5, 12) + l(8.5, 16, 12.5, 16),
  "nav.sharing": c(7, 12, 2.5) + c(17, 6, 2.5) + c(17, 18, 2.5) + l(9.2, 10.8, 14.8, 7.2) + l(9.2, 13.2, 14.8, 16.8),
  "nav.settings": GEAR,
  "nav.help": c(12, 12, 8.5) + p("M9.5 9.5a2.5 2.5 0 1 1 3.5 2.3c-.6.3-1 .9-1 1.6v.6") + dot(12, 16.75),
  "nav.back": ARROW_START,
  "nav.forward": ARROW_END,
  "nav.drill": CHEVRON_END,
  "nav.prev": CHEVRON_START,
  "nav.next": CHEVRON_END,
  "nav.home": p("M4 11l8-7 8 7") + p("M6 9.5V20h12V9.5") + p("M10 20v-5h4v5"),
  "nav.menu": l(4, 7, 20, 7) + l(4, 12, 20, 12) + l(4, 17, 20, 17),
  "nav.collapse": r(3.5, 4.5, 17, 15, 2) + l(9, 4.5, 9, 19.5) + pl("15.5 9.5 13 12 15.5 14.5"),
  "nav.expandNav": r(3.5, 4.5, 17, 15, 2) + l(9, 4.5, 9, 19.5) + pl("13 9.5 15.5 12 13 14.5"),
  // tool
  "tool.search": c(10.5, 10.5, 6) + l(15, 15, 20, 20),
  "tool.command": p("M9 9V6.5A2.5 2.5 0 1 0 6.5 9H9zm0 0v6m0-6h6m-6 6H6.5A2.5 2.5 0 1 0 9 17.5V15zm0 0h6m0 0v2.5a2.5 2.5 0 1 0 2.5-2.5H15zm0 0V9m0 0h2.5A2.5 2.5 0 1 0 15 6.5V9z"),
  "tool.shortcuts": r(2.5, 6, 19, 12, 2) + l(6, 10, 7, 10) + l(10, 10, 11, 10) + l(14, 10, 15, 10) + l(17, 10, 18, 10) + l(7, 14, 17, 14),
  "tool.appearance": p("M12 3.5a8.5 8.5 0 1 0 0 17c1.2 0 1.8-.8 1.8-1.7 0-1.2-1-1.6-1-2.6 0-1 .8-1.7 1.8-1.7h2a3.9 3.9 0 0 0 3.9-3.9C20.5 6.8 16.7 3.5 12 3.5z") + dot(7.5, 11) + dot(10, 7.25) + dot(14.5, 7.25),
  "tool.viewOptions": l(4, 7, 20, 7) + l(4, 17, 20, 17) + c(9, 7, 2.25) + c(15, 17, 2.25),
  "tool.filter": p("M4 5h16l-6.2 7.4V19l-3.6-1.8v-4.8z"),
  "tool.sort": l(7, 5, 7, 19) + pl("4 8 7 5 10 8") + l(17, 5, 17, 19) + pl("14 16 17 19 20 16"),
  "tool.select": r(3.5, 3.5, 17, 17, 3) + pl("7.5 12 10.5 15 16.5 9"),
  "tool.show": p("M2.5 12S6 5.5 12 5.5 21.5 12 21.5 12 18 18.5 12 18.5 2.5 12 2.5 12z") + c(12, 12, 3),
  "tool.hide": p("M9.9 5.8A9 9 0 0 1 12 5.5c6 0 9.5 6.5 9.5 6.5a16 16 0 0 1-2.4 3.2M6.3 7.3A15.6 15.6 0 0 0 2.5 12S6 18.5 12 18.5a9.4 9.4 0 0 0 4.7-1.3") + l(3.5, 3.5, 20.5, 20.5),
  "tool.ai": p("M12 3.5l1.8 4.7 4.7 1.8-4.7 1.8-1.8 4.7-1.8-4.7-4.7-1.8 4.7-1.8z") + p("M18.5 15.5l.7 1.8 1.8.7-1.8.7-.7 1.8-.7-1.8-1.8-.7 1.8-.7z"),
  "tool.print": p("M7 9V3.5h10V9") + r(3.5, 9, 17, 8, 2) + r(7, 14, 10, 6.5, 1),
  "tool.export": p("M12 15V3.5") + pl("7.5 8 12 3.5 16.5 8") + p("M4.5 13.5v5a2 2 0 0 0 2 2h11a2 2 0 0 0 2-2v-5"),
  "tool.import": p("M12 3.5V15") + pl("7.5 10.5 12 15 16.5 10.5") + p("M4.5 13.5v5a2 2 0 0 0 2 2h11a2 2 0 0 0 2-2v-5"),
  "tool.zoomIn": c(10.5, 10.5, 6.5) + l(15.3, 15.3, 20, 20) + l(10.5, 8, 10.5, 13) + l(8, 10.5, 13, 10.5),
  "tool.zoomOut": c(10.5, 10.5, 6.5) + l(15.3, 15.3, 20, 20) + l(8, 10.5, 13, 10.5),
  "tool.today": CALENDAR + r(9.5, 12.5, 5, 5, 1),
  // obj
  "obj.project": p("M3.5 7.5a2 2 0 0 1 2-2h4l2 2.5h7a2 2 0 0 1 2 2v8.5a2 2 0 0 1-2 2h-13a2 2 0 0 1-2-2z"),
  "obj.allProjects": p("M6.5 5.5a2 2 0 0 1 2-2h3l1.5 2h6a2 2 0 0 1 2 2v6.5") + p("M3 10a2 2 0 0 1 2-2h3.5l1.5 2h6a2 2 0 0 1 2 2v6.5a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z"),
  "obj.list": LIST,
  "obj.smartList": l(9, 7, 20, 7) + l(9, 12, 20, 12) + l(9, 17, 14, 17) + dot(5, 7) + dot(5, 12) + p("M18 14.5l.8 2 2 .8-2 .8-.8 2-.8-2-2-.8 2-.8z"),
  "obj.template": r(4.5, 3.5, 15, 17, 2) + l(8, 8, 16, 8) + `<rect x="8" y="11" width="8" height="5.5" rx="1" stroke-dasharray="2 2"/>`,
  "obj.tag": p("M3.5 12.2V4.5a1 1 0 0 1 1-1h7.7l8.3 8.3a1.5 1.5 0 0 1 0 2.1l-6.1 6.1a1.5 1.5 0 0 1-2.1 0z") + dot(8, 8, 1.5),
  "obj.subtasks": l(5, 4, 5, 16) + p("M5 16a3 3 0 0 0 3 3h2") + p("M5 9a3 3 0 0 0 3 3h2") + r(11, 9.5, 9, 5, 1.5) + r(11, 16.5, 9, 5, 1.5),
  "obj.comment": p("M4.5 5.5a2 2 0 0 1 2-2h11a2 2 0 0 1 2 2v9a2 2 0 0 1-2 2H10l-4.5 4v-4h0a1 1 0 0 1-1-1z"),
  "obj.attachment": p("M19.5 11.5l-7.6 7.6a4.7 4.7 0 0 1-6.6-6.6l8-8a3.1 3.1 0 0 1 4.4 4.4l-8 8a1.6 1.6 0 0 1-2.2-2.2l7.4-7.4"),
  "obj.file": p("M6.5 3.5h7l4.5 4.5v11a2 2 0 0 1-2 2h-9.5a2 2 0 0 1-2-2V5.5a2 2 0 0 1 2-2z") + pl("13.5 3.5 13.5 8 18 8"),
  "obj.image": r(3.5, 4.5, 17, 15, 2) + c(9, 10, 1.75) + pl("20.5 16 15.5 11 6 19.5"),
  "obj.sticky": p("M4.5 5.5a2 2 0 0 1 2-2h11a2 2 0 0 1 2 2v8.5l-6 6h-7a2 2 0 0 1-2-2z") + p("M13.5 20v-4a2 2 0 0 1 2-2h4"),
  "obj.compactWindow": WINDOW + l(7, 12, 17, 12) + l(7, 15.5, 13, 15.5),
  "obj.timerWindow": WINDOW + c(12, 14, 3.5) + l(12, 14, 12, 12.5),
  "obj.person": PERSON,
  "obj.people": c(9, 8.5, 3.25) + p("M3 19.5c.6-3.3 3-5.2 6-5.2s5.4 1.9 6 5.2") + p("M15.5 5.6a3.25 3.25 0 0 1 0 6") + p("M17.5 14.6c1.9.7 3.1 2.4 3.5 4.9"),
  // field
  "field.due": CALENDAR + l(12, 12.5, 12, 15.5) + dot(12, 17.75),
  "field.start": CALENDAR + pl("10.5 12.5 14 15 10.5 17.5"),
  "field.time": CLOCK,
  "field.repeat": p("M4.5 11a7 7 0 0 1 12.3-4.6L19 8.5") + pl("19 4 19 8.5 14.5 8.5") + p("M19.5 13a7 7 0 0 1-12.3 4.6L5 15.5") + pl("5 20 5 15.5 9.5 15.5"),
  "field.estimate": p("M7 3.5h10") + p("M7 20.5h10") + p("M8 3.5c0 4 8 5.5 8 8.5s-8 4.5-8 8.5") + p("M16 3.5c0 4-8 5.5-8 8.5s8 4.5 8 8.5"),
  "field.effort": p("M13 3L5 13.5h6L10 21l8-10.5h-6z"),
  "field.status": c(12, 12, 8.5) + solid("M12 3.5a8.5 8.5 0 0 1 0 17z"),
  "field.priority": p("M5.5 20.5V4") + p("M5.5 4.5h11l-2.5 4 2.5 4h-11"),
  "field.missed": c(12, 12, 8.5) + l(7.5, 16.5, 16.5, 7.5),
  "field.overdue": c(12, 12, 8.5) + l(12, 7.5, 12, 12.5) + dot(12, 16),
  "field.focus": c(12, 12, 8.5) + c(12, 12, 4.5) + dot(12, 12, 1.5),
  "field.reminder": p("M6 16.5V11a6 6 0 0 1 12 0v5.5l1.5 2h-15z") + p("M10 20.5a2 2 0 0 0 4 0"),
  "field.dependency": c(5.5, 7, 2.5) + c(18.5, 17, 2.5) + p("M8 7h4a3 3 0 0 1 3 3v4a3 3 0 0 0 1 2.2"),
  // act
  "act.add": PLUS,
  "act.edit": p("M4.5 19.5l1-4.5L15.8 4.7a2 2 0 0 1 2.8 0l.7.7a2 2 0 0 1 0 2.8L9 18.5z") + l(13.5, 7, 17, 10.5),
  "act.delete": p("M4.5 6.5h15") + p("M9 6.5V4.5h6v2") + p("M6.5 6.5l1 13a1.5 1.5 0 0 0 1.5 1.5h6a1.5 1.5 0 0 0 1.5-1.5l1-13") + l(10, 10.5, 10, 17) + l(14, 10.5, 14, 17),
  "act.remove": c(12, 12, 8.5) + l(8, 12, 16, 12),
  "act.close": CROSS,
  "act.duplicate": r(8.5, 8.5, 12, 12, 2) + p("M15.5 5.5v-.5a1.5 1.5 0 0 0-1.5-1.5H5a1.5 1.5 0 0 0-1.5 1.5v9A1.5 1.5 0 0 0 5 15.5h.5") + l(14.5, 11.5, 14.5, 17.5) + l(11.5, 14.5, 17.5, 14.5),
  "act.copy": r(8.5, 8.5, 12, 12, 2) + p("M15.5 5.5v-.5a1.5 1.5 0 0 0-1.5-1.5H5a1.5 1.5 0 0 0-1.5 1.5v9A1.5 1.5 0 0 0 5 15.5h.5"),
  "act.move": l(4, 12, 20, 12) + pl("15 7 20 12 15 17") + l(4, 6, 4, 18),
  "act.moveUp": l(12, 20, 12, 4) + pl("6 10 12 4 18 10"),
  "act.moveDown": l(12, 4, 12, 20) + pl("6 14 12 20 18 14"),
  "act.indent": l(10, 6, 20, 6) + l(10, 12, 20, 12) + l(10, 18, 20, 18) + pl("4 8.5 7 12 4 15.5"),
  "act.outdent": l(10, 6, 20, 6) + l(10, 12, 20, 12) + l(10, 18, 20, 18) + pl("7 8.5 4 12 7 15.5"),
  "act.more": dot(6, 12, 1.5) + dot(12, 12, 1.5) + dot(18, 12, 1.5),
  "act.drag": dot(9, 6, 1.4) + dot(15, 6, 1.4) + dot(9, 12, 1.4) + dot(15, 12, 1.4) + dot(9, 18, 1.4) + dot(15, 18, 1.4),
  "act.check": CHECK,
  "act.undo": p("M9 14.5L4.5 10 9 5.5") + p("M4.5 10h10a5 5 0 0 1 0 10h-3"),
  "act.redo": p("M15 14.5l4.5-4.5L15 5.5") + p("M19.5 10h-10a5 5 0 0 0 0 10h3"),
  "act.retry": p("M19.5 12a7.5 7.5 0 1 1-2.2-5.3") + pl("19.5 4 19.5 8.5 15 8.5"),
  "act.expand": pl("6 9 12 15 18 9"),
  "act.collapse": pl("6 15 12 9 18 15"),
  "act.select": r(4, 4, 16, 16, 3) + pl("8 12 11 15 16 9"),
  "act.openWindow": r(3.5, 7.5, 13, 13, 2) + p("M11 3.5h9.5V13") + l(20.5, 3.5, 12, 12),
  "act.openPanel": r(3.5, 4.5, 17, 15, 2) + l(14, 4.5, 14, 19.5) + pl("7 9.5 9.5 12 7 14.5"),
  "act.link": p("M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7l-1 1") + p("M14 10a4 4 0 0 0-5.7 0l-3 3a4 4 0 0 0 5.7 5.7l1-1"),
  "act.external": p("M18.5 13.5v5a2 2 0 0 1-2 2h-11a2 2 0 0 1-2-2v-11a2 2 0 0 1 2-2h5") + p("M14 3.5h6.5V10") + l(20.5, 3.5, 11, 13),
  "act.share": p("M12 15V3.5") + pl("8 7.5 12 3.5 16 7.5") + p("M8 10H6.5a2 2 0 0 0-2 2v6.5a2 2 0 0 0 2 2h11a2 2 0 0 0 2-2V12a2 2 0 0 0-2-2H16"),
  "act.invite": c(9.5, 8, 3.5) + p("M3 20c.7-3.6 3.3-5.8 6.5-5.8s5.8 2.2 6.5 5.8") + l(19, 8, 19, 14) + l(16, 11, 22, 11),
  "act.leave": p("M14.5 4.5H18a2 2 0 0 1 2 2v11a2 2 0 0 1-2 2h-3.5") + l(15, 12, 4, 12) + pl("8 8 4 12 8 16"),
  "act.send": p("M4 12L20 4l-5 16-3.5-6.5z") + l(11.5, 13.5, 20, 4),
  "act.pin": p("M9 3.5h6l-1 5.5 3.5 3.5v1.5h-11V12.5L10 9z") + l(12, 14, 12, 20.5),
  "act.unpin": p("M9 3.5h6l-1 5.5 3.5 3.5v1.5h-11V12.5L10 9z") + l(12, 14, 12, 20.5) + l(3.5, 3.5, 20.5, 20.5),
  "act.saveTemplate": r(4.5, 3.5, 15, 17, 2) + p("M8.5 3.5v5h7v-5") + l(8.5, 14, 15.5, 14) + l(8.5, 17, 13, 17),
  "act.addToList": l(4, 7, 14, 7) + l(4, 12, 14, 12) + l(4, 17, 10, 17) + l(17, 13, 17, 21) + l(13, 17, 21, 17),
  "act.colour": p("M12 3.5s6 6.2 6 10.5a6 6 0 0 1-12 0c0-4.3 6-10.5 6-10.5z"),
  "act.increase": c(12, 12, 8.5) + l(12, 8, 12, 16) + l(8, 12, 16, 12),
  "act.decrease": c(12, 12, 8.5) + l(8, 12, 16, 12),
  "act.sortAsc": l(5, 18, 9, 18) + l(5, 12, 13, 12) + l(5, 6, 17, 6) + l(18, 10, 18, 20) + pl("15.5 17.5 18 20 20.5 17.5"),
  "act.sortDesc": l(5, 6, 9, 6) + l(5, 12, 13, 12) + l(5, 18, 17, 18) + l(18, 14, 18, 4) + pl("15.5 6.5 18 4 20.5 6.5"),
  // acct
  "acct.noAccess": c(12, 12, 8.5) + l(6, 6, 18, 18),
  "acct.account": c(12, 12, 8.5) + c(12, 10, 3) + p("M6.5 18.2c1.2-2.2 3.1-3.4 5.5-3.4s4.3 1.2 5.5 3.4"),
  "acct.signIn": p("M14.5 4.5H18a2 2 0 0 1 2 2v11a2 2 0 0 1-2 2h-3.5") + l(4, 12, 15, 12) + pl("11 8 15 12 11 16"),
  "acct.signOut": p("M9.5 4.5H6a2 2 0 0 0-2 2v11a2 2 0 0 0 2 2h3.5") + l(9, 12, 20, 12) + pl("16 8 20 12 16 16"),
  "acct.password": r(3.5, 8, 17, 8, 2.5) + dot(8, 12) + dot(12, 12) + dot(16, 12),
  "acct.twoStep": r(6.5, 3, 11, 18, 2.5) + l(10.5, 17.5, 13.5, 17.5) + pl("9.5 10 11.3 11.8 14.5 8.5"),
  "acct.passkey": c(8.5, 8.5, 4) + p("M4 20.5c.3-2.8 2.2-4.5 4.5-4.5 1 0 2 .3 2.7.9") + p("M17.5 12a2.5 2.5 0 1 0-1.3 2.2V20l1.5 1 1.5-1.5-1-1 1-1-1-1"),
  "acct.devices": r(2.5, 5, 13, 10, 1.5) + l(5, 18.5, 13, 18.5) + r(17, 8, 4.5, 11, 1.2),
  "acct.email": r(3, 5.5, 18, 13, 2) + pl("3.5 7 12 13 20.5 7"),
  "acct.code": pl("8.5 7 3.5 12 8.5 17") + pl("15.5 7 20.5 12 15.5 17") + l(13.5, 5, 10.5, 19),
  "acct.qr": r(3.5, 3.5, 6.5, 6.5, 1) + r(14, 3.5, 6.5, 6.5, 1) + r(3.5, 14, 6.5, 6.5, 1) + l(14, 14, 14, 16) + l(17, 14, 20.5, 14) + l(14, 20.5, 17, 20.5) + l(20.5, 17, 20.5, 20.5) + l(17.25, 17.25, 17.25, 17.35),
  // timer
  "timer.start": p("M7.5 4.8v14.4a.8.8 0 0 0 1.2.7l11.2-7.2a.8.8 0 0 0 0-1.4L8.7 4.1a.8.8 0 0 0-1.2.7z"),
  "timer.pause": r(6.5, 5, 3.5, 14, 1) + r(14, 5, 3.5, 14, 1),
  "timer.stop": r(6, 6, 12, 12, 2),
  // status
  "status.todo": c(12, 12, 8),
  "status.inProgress": c(12, 12, 8) + solid("M12 4a8 8 0 0 1 0 16z"),
  "status.done": c(12, 12, 8.5) + pl("8 12.5 10.8 15.3 16 9.5"),
  // fb
  "fb.success": c(12, 12, 8.5) + pl("8 12.5 10.8 15.3 16 9.5"),
  "fb.info": c(12, 12, 8.5) + l(12, 11, 12, 16.5) + dot(12, 7.75),
  "fb.warning": p("M10.3 4.2L2.9 17.5a2 2 0 0 0 1.7 3h14.8a2 2 0 0 0 1.7-3L13.7 4.2a2 2 0 0 0-3.4 0z") + l(12, 9.5, 12, 13.5) + dot(12, 16.75),
  "fb.error": c(12, 12, 8.5) + l(9, 9, 15, 15) + l(15, 9, 9, 15),
  "fb.loading": p("M12 3.5a8.5 8.5 0 1 0 8.5 8.5"),
  "fb.empty": p("M3.5 13.5L6 5.5h12l2.5 8v5a2 2 0 0 1-2 2h-13a2 2 0 0 1-2-2z") + p("M3.5 13.5h5l1.5 2.5h4l1.5-2.5h5"),
  "fb.notFound": c(10.5, 10.5, 6.5) + l(15.3, 15.3, 20, 20) + l(8.5, 8.5, 12.5, 12.5) + l(12.5, 8.5, 8.5, 12.5),
  // sync
  "sync.synced": CLOUD + pl("9.5 13.5 11.5 15.5 15 12"),
  "sync.syncing": p("M19.5 12a7.5 7.5 0 0 1-13.1 5") + pl("6.4 21 6.4 17 10.4 17") + p("M4.5 12a7.5 7.5 0 0 1 13.1-5") + pl("17.6 3 17.6 7 13.6 7"),
  "sync.pending": CLOUD + pl("12 11 12 13.5 13.5 14.5"),
  "sync.offline": CLOUD + l(4, 4, 20, 20),
  "sync.error": CLOUD + l(12, 10.5, 12, 13.5) + dot(12, 16),
  // data
  "data.device": r(3, 4.5, 18, 12, 2) + l(8, 20, 16, 20) + l(12, 16.5, 12, 20),
  "data.online": CLOUD,
  "data.server": r(4, 4, 16, 6.5, 1.5) + r(4, 13.5, 16, 6.5, 1.5) + dot(7.5, 7.25) + dot(7.5, 16.75),
  "data.backup": p("M4 7c0-1.7 3.6-3 8-3s8 1.3 8 3-3.6 3-8 3-8-1.3-8-3z") + p("M4 7v10c0 1.7 3.6 3 8 3s8-1.3 8-3V7") + p("M4 12c0 1.7 3.6 3 8 3s8-1.3 8-3"),
  "data.restore": p("M4.5 12a7.5 7.5 0 1 0 2.2-5.3") + pl("4.5 4 4.5 8.5 9 8.5") + pl("12 8 12 12 14.5 13.5"),
  // sec
  "sec.lock": r(4.5, 10.5, 15, 10, 2) + p("M8 10.5V7.5a4 4 0 0 1 8 0v3"),
  "sec.unlock": r(4.5, 10.5, 15, 10, 2) + p("M8 10.5V7.5a4 4 0 0 1 7.7-1.5"),
  "sec.security": p("M12 3l7.5 3v5.5c0 4.6-3.2 8.3-7.5 9.5-4.3-1.2-7.5-4.9-7.5-9.5V6z") + pl("9 12 11.2 14.2 15.5 9.8"),
  // sys
  "sys.notifications": p("M6 16.5V11a6 6 0 0 1 12 0v5.5l1.5 2h-15z") + p("M10 20.5a2 2 0 0 0 4 0"),
  "sys.language": c(12, 12, 8.5) + l(3.5, 12, 20.5, 12) + p("M12 3.5c2.3 2.3 3.5 5.1 3.5 8.5s-1.2 6.2-3.5 8.5c-2.3-2.3-3.5-5.1-3.5-8.5S9.7 5.8 12 3.5z"),
  "sys.region": p("M12 21s-6.5-6-6.5-11a6.5 6.5 0 0 1 13 0c0 5-6.5 11-6.5 11z") + c(12, 10, 2.5),
  "sys.light": c(12, 12, 4) + l(12, 2.5, 12, 4.5) + l(12, 19.5, 12, 21.5) + l(2.5, 12, 4.5, 12) + l(19.5, 12, 21.5, 12) + l(5.3, 5.3, 6.7, 6.7) + l(17.3, 17.3, 18.7, 18.7) + l(5.3, 18.7, 6.7, 17.3) + l(17.3, 6.7, 18.7, 5.3),
  "sys.dark": p("M20 14.5A8.5 8.5 0 1 1 9.5 4a7 7 0 0 0 10.5 10.5z"),
  "sys.system": r(3, 4.5, 18, 12, 2) + l(8, 20, 16, 20) + l(12, 16.5, 12, 20) + c(12, 10.5, 3) + solid("M12 7.5a3 3 0 0 1 0 6z"),
  "sys.density": l(4, 5, 20, 5) + l(4, 19, 20, 19) + pl("9 8.5 12 11 15 8.5") + pl("9 15.5 12 13 15 15.5"),
  "sys.motion": c(15, 12, 5) + l(3, 9, 7, 9) + l(2, 12, 7, 12) + l(3, 15, 7, 15),
  "sys.power": p("M7 6.5a7.5 7.5 0 1 0 10 0") + l(12, 3, 12, 11.5),
  "sys.about": c(12, 12, 8.5) + l(12, 11, 12, 16.5) + dot(12, 7.75),
  "sys.phone": r(6.5, 2.5, 11, 19, 2.5) + l(10.5, 18, 13.5, 18),
  // win
  "win.minimize": l(6, 12, 18, 12),
  "win.maximize": r(6, 6, 12, 12, 1.5),
  "win.restore": r(5, 8.5, 10.5, 10.5, 1.5) + p("M8.5 8.5V6.5A1.5 1.5 0 0 1 10 5h7.5A1.5 1.5 0 0 1 19 6.5V14a1.5 1.5 0 0 1-1.5 1.5h-2"),
  "win.close": CROSS,
  // prio: a 2 x 2 grid with one quadrant filled (start and end as in the priority matrix)
  "prio.do": PRIO_FRAME + quadrant(4.75, 4.75),
  "prio.schedule": PRIO_FRAME + quadrant(12.75, 4.75),
  "prio.delegate": PRIO_FRAME + quadrant(4.75, 12.75),
  "prio.drop": PRIO_FRAME + quadrant(12.75, 12.75),
  "prio.none": `<rect x="4" y="4" width="16" height="16" rx="3" stroke-dasharray="3 3"/>`,
};

/** Names drawn flipped under dir "rtl". */
export const MIRRORED: ReadonlySet<string> = new Set([
  "nav.timeline", "nav.back", "nav.forward", "nav.drill", "nav.prev", "nav.next", "field.dependency", "act.move",
  "act.indent", "act.outdent", "act.undo", "act.redo", "act.openPanel", "act.send", "nav.collapse", "nav.expandNav",
  "acct.signIn", "acct.signOut", "prio.do", "prio.schedule", "prio.delegate", "prio.drop",
]);

/** A name from stored or received data: kept only when the table knows it. */
export function knownIcon(name: unknown): string | null {
  return typeof name === "string" && Object.hasOwn(ICONS, name) ? name : null;
}
