// Action links: what a notification's body or button opens. A link names the action, the task, the toast's
// sequence number and this device's action token; it comes back from outside the program, so it is read with one
// exact pattern and the token is compared in constant time.

export const ACTION_IDS = ["open", "done", "snooze", "startBreak", "keepGoing", "keep", "discard", "test"] as const;
export type ActionId = (typeof ACTION_IDS)[number];

export const TOAST_GROUPS = ["reminder", "focus", "idle", "capture", "test"] as const;
export type ToastGroup = (typeof TOAST_GROUPS)[number];

/** The deep-link schemes of the program's identities; any other means no toast can come back. */
export const ACTION_SCHEMES: readonly string[] = ["nimbra", "nimbra-dev", "nimbra-e2e"];

/** Which actions a toast of a group may run. */
export const ALLOWED_ACTIONS: Readonly<Record<ToastGroup, readonly ActionId[]>> = {
  reminder: ["open", "done", "snooze"],
  focus: ["open", "startBreak", "keepGoing"],
  idle: ["open", "keep", "discard"],
  capture: ["open"],
  test: ["test"],
};

export interface ActionLink {
  action: ActionId;
  taskId: string | null;
  n: number;
  token: string;
}

const SAFE = "[A-Za-z0-9_.~-]+";
const LINK_TAIL = new RegExp(`^://action/([A-Za-z]+)\\?(?:task=(${SAFE})&)?n=(\\d{1,16})&k=(${SAFE})$`);

/** The link of one action of one toast. */
export function actionLink(scheme: string, action: ActionId, taskId: string | null, n: number, token: string): string {
  const task = taskId === null ? "" : `task=${taskId}&`;
  return `${scheme}://action/${action}?${task}n=${n}&k=${token}`;
}

/** Whether two texts are equal, in a time that depends only on their length. */
export function sameToken(a: string, b: string): boolean {
  if (a.length !== b.length) return false;
  let diff = 0;
  for (let i = 0; i < a.length; i++) diff |= a.charCodeAt(i) ^ b.charCodeAt(i);
  return diff === 0;
}

/**
 * Reads a link of this scheme and token; null for anything else (another scheme, another device's token, an
 * unknown action, a malformed or oversized link).
 *
 *     parseActionLink("nimbra://action/done?task=t1&n=4&k=abc", "nimbra", "abc"); // {action: "done", taskId: "t1", n: 4, ...}
 */
export function parseActionLink(url: unknown, scheme: string, token: string): ActionLink | null {
  if (typeof url !== "string" || url.length > 2048 || !url.startsWith(scheme)) return null;
  const match = LINK_TAIL.exec(url.slice(scheme.length));
  if (!match) return null;
  const [, action, taskId, n, linkToken] = match;
  if (!sameToken(linkToken!, token)) return null;
  if (!(ACTION_IDS as readonly string[]).includes(action!)) return null;
  const sequence = Number(n);
  if (!Number.isSafeInteger(sequence)) return null;
  return { action: action as ActionId, taskId: taskId ?? null, n: sequence, token: linkToken! };
}

/** The action id of a link, when it looks like an action link at all. */
export function actionOfLink(url: string): string | null {
  return /:\/\/action\/([A-Za-z]+)\?/.exec(url)?.[1] ?? null;
}
