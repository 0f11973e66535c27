// Redaction: what of an error may leave the page in a report or a log line. Quoted text (task titles, names),
// addresses, e-mail, credentials (JWT-shaped tokens too) and paths are replaced by a mark; a message survives only when what is left is
// one of a few known wordings, and a stack keeps only its line and column numbers.
export const MARK = "‹redacted›";

// Applied in this order; each match becomes MARK.
const RULES: readonly RegExp[] = [
  /"[^"]*"|'[^']*'|`[^`]*`|“[^”]*”|‘[^’]*’|«[^»]*»|‹(?!redacted›)[^›]*›/g,
  /\b(?:https?|file|mailto):[^\s)]*/gi,
  /[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,}/g,
  /\bbearer\s+\S+|\b(?:token|pin|password|key|secret)\s*[:=]\s*\S+/gi,
  // JWT-shaped text (three base64url parts, the first a JSON header): access tokens wherever they appear.
  /\beyJ[A-Za-z0-9_-]{4,}\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]*/g,
  /(?:\b[A-Za-z]:[\\/]|(?<![\w.~-])\/)[^\s)"'`]*/g,
];

/**
 * The text with every rule applied.
 *
 *     redactText(`Cannot read properties of null (reading 'title')`)
 *     // "Cannot read properties of null (reading ‹redacted›)"
 */
export function redactText(text: string): string {
  return RULES.reduce((current, rule) => current.replace(rule, MARK), text);
}

const KEPT_NAMES = new Set([
  "Error", "TypeError", "RangeError", "ReferenceError", "SyntaxError", "URIError", "EvalError", "AggregateError",
  "AbortError", "TimeoutError", "NetworkError",
]);
const KEPT_MESSAGES = new Set(["Failed to fetch", "Network request failed", "Load failed", "ResizeObserver loop limit exceeded"]);
const NULL_READ = new RegExp(`^Cannot read properties of (?:undefined|null) \\(reading ${MARK}\\)$`);
const LINE_COLUMN = /:(\d+):(\d+)\)?\s*$/;

export interface RedactedError {
  readonly name: string;
  readonly message: string;
  readonly stack: string;
}

function field(error: unknown, name: "name" | "message" | "stack"): string {
  if (error === null || typeof error !== "object") return name === "message" && typeof error === "string" ? error : "";
  const value = (error as Record<string, unknown>)[name];
  return typeof value === "string" ? value : "";
}

/** The stack's "at" lines after the first line, each reduced to the mark and its line and column. */
function redactStack(stack: string): string {
  return stack
    .split("\n")
    .slice(1)
    .map((line) => line.trim())
    .filter((line) => line.startsWith("at"))
    .map((line) => {
      const position = LINE_COLUMN.exec(line);
      return `at ${MARK}${position ? `:${position[1]}:${position[2]}` : ""}`;
    })
    .join("\n");
}

/**
 * What of an error a report may carry.
 *
 *     redactError(new TypeError('no task "Pay rent" in /home/ana/list'))
 *     // { name: "TypeError", message: "‹redacted›", stack: "at ‹redacted›:1:2 ..." }
 */
export function redactError(error: unknown): RedactedError {
  const name = field(error, "name");
  const message = redactText(field(error, "message"));
  const kept = NULL_READ.test(message) || KEPT_MESSAGES.has(message);
  return {
    name: KEPT_NAMES.has(name) ? name : "Error",
    message: kept ? message : MARK,
    stack: redactStack(field(error, "stack")),
  };
}

const REQUEST_ID = /^[0-7][0-9A-HJKMNP-TV-Z]{25}$/;

const member = (value: unknown, name: string): unknown =>
  value !== null && typeof value === "object" ? (value as Record<string, unknown>)[name] : undefined;

/** A request id found in the error's technical details, its body's requestId or its body's details. */
export function requestIdOf(error: unknown): string | null {
  const candidates = [member(error, "requestId"), member(member(error, "body"), "requestId"), member(member(member(error, "body"), "details"), "requestId")];
  for (const candidate of candidates) if (typeof candidate === "string" && REQUEST_ID.test(candidate)) return candidate;
  return null;
}
