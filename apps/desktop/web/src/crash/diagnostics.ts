// The diagnostics service: the redacted report a user can copy or mail to support, the details rows of the crash
// panels, the capture of unhandled rejections, and the public facts of a self-hosted server. Nothing of the
// user's data goes into a report beyond the redacted error: no titles, no paths, no addresses.
import * as v from "valibot";
import type { Logger } from "../platform/bridge";
import type { DataSource } from "../boot/activeSource";
import { redactError, requestIdOf, type RedactedError } from "./redact";
import { mailtoLink, plainAddress } from "./supportAddress";

export const BUILD = Object.freeze({ version: "2.0.0", date: null as string | null });

export type CrashArea = "window" | "route" | "section" | "panel" | "background";

export interface DiagnosticsEnvironment {
  readonly source: DataSource;
  readonly schema: number | null;
  readonly userAgent: string;
  readonly root: () => { language: string; theme: string; mode: string };
  readonly now: () => number;
  readonly log: Logger;
  readonly copyText: (text: string) => Promise<boolean>;
  readonly openUrl: (url: string) => Promise<void>;
  readonly fetchJson?: (url: string, timeoutMs: number) => Promise<unknown>;
  /** The build's support address for this device and the online service (a build setting). */
  readonly buildSupportAddress: string | null;
  /** Shows the generic error ("admin.err.generic"). */
  readonly genericError: () => void;
}

export interface DetailsRow {
  readonly key: string;
  readonly value: string;
}

export interface ServerFacts {
  readonly version: string;
  readonly schema: number;
  readonly supportEmail: string | null;
}

const channelOf = (version: string) => (version.includes("-") ? "prerelease" : "stable");

/** The operating system as the user agent names it: Windows with its NT version, Linux with its machine, else "unknown". */
export function osFromUserAgent(userAgent: string): string {
  const windows = /Windows NT (\d+(?:\.\d+)*)/.exec(userAgent);
  if (windows) return `Windows ${windows[1]}`;
  const linux = /\bLinux(?: ([A-Za-z0-9_]+))?/.exec(userAgent);
  if (linux && !/Android/.test(userAgent)) return linux[1] ? `Linux ${linux[1]}` : "Linux";
  return "unknown";
}

/** The client: Edg, Chrome, Firefox or Version (in that order of preference) with its version. */
export function browserFromUserAgent(userAgent: string): string | null {
  for (const name of ["Edg", "Chrome", "Firefox", "Version"]) {
    const found = new RegExp(`\\b${name}/([\\d.]+)`).exec(userAgent);
    if (found) return `${name}/${found[1]}`;
  }
  return null;
}

/** UTC "YYYY-MM-DD HH:MM:SS" (or without seconds). */
export function utcText(ms: number, seconds = true): string {
  const iso = new Date(ms).toISOString();
  return `${iso.slice(0, 10)} ${iso.slice(11, seconds ? 19 : 16)}`;
}

/** The first three "at" lines of a stack, without origins and query strings. */
export function whereOf(stack: string): string {
  const lines = stack
    .split("\n")
    .map((line) => line.trim())
    .filter((line) => line.startsWith("at "))
    .slice(0, 3)
    .map((line) => line.replace(/[a-z][a-z0-9+.-]*:\/\/[^/\s)]*/gi, "").replace(/\?[^:\s)]*/g, ""));
  return lines.length > 0 ? lines.join(" · ") : "-";
}

const PublicConfig = v.looseObject({
  version: v.pipe(v.string(), v.regex(/^\d+\.\d+\.\d+(?:[-+].*)?$/)),
  schema: v.pipe(v.number(), v.integer(), v.minValue(0)),
  supportEmail: v.optional(v.unknown()),
});

export interface Diagnostics {
  text(error: unknown): string;
  presentation(error: unknown, componentStack?: string): DetailsRow[];
  technical(error: unknown): { code: string | null; status: number | null; requestId: string | null };
  /** Reports unhandled rejections of the window as "background"; answers the function that stops it. */
  watchUnhandled(win: Window): () => void;
  report(area: CrashArea, error: unknown): void;
  setServerFacts(config: unknown): ServerFacts | null;
  refreshServerFacts(): Promise<ServerFacts | null>;
  supportAddress(override?: string | null): string | null;
  /** The report, after learning a self-hosted server's version when none is known yet. */
  prepare(error: unknown): Promise<string>;
  copy(text: string): Promise<boolean>;
  email(text: string, override?: string | null): Promise<boolean>;
}

/**
 * Builds the window's diagnostics.
 *
 *     const diagnostics = createDiagnostics({ source, schema: 26, userAgent: navigator.userAgent, ... });
 *     await diagnostics.copy(diagnostics.text(error));
 */
export function createDiagnostics(env: DiagnosticsEnvironment): Diagnostics {
  let facts: ServerFacts | null = null;
  const isServer = env.source.kind === "server";

  const message = (redacted: RedactedError) => {
    const line = redacted.name === "Error" ? redacted.message : `${redacted.name}: ${redacted.message}`;
    const first = line.split("\n")[0] ?? "";
    return (first === "" ? "Unknown error" : first).slice(0, 300);
  };

  const technical = (error: unknown) => {
    const e = error !== null && typeof error === "object" ? (error as Record<string, unknown>) : {};
    const code = typeof e.code === "string" ? e.code : typeof e.nativeCode === "string" ? e.nativeCode : null;
    const status = typeof e.status === "number" ? e.status : null;
    return { code, status, requestId: requestIdOf(error) };
  };

  const failed = (what: string, error: unknown) => {
    report("background", error, what);
    env.genericError();
  };

  function report(area: CrashArea, error: unknown, what = "an uncaught error was caught") {
    env.log(`[${area}] ${what} ${JSON.stringify(redactError(error))}`);
  }

  const setServerFacts = (config: unknown): ServerFacts | null => {
    const checked = v.safeParse(PublicConfig, config);
    if (!checked.success) {
      facts = null;
      return null;
    }
    const email = plainAddress(checked.output.supportEmail);
    facts = { version: checked.output.version, schema: checked.output.schema, supportEmail: email };
    return facts;
  };

  const service: Diagnostics = {
    text(error) {
      const root = env.root();
      const ordered: Record<string, unknown> = {
        version: BUILD.version,
        channel: channelOf(BUILD.version),
        platform: "desktop",
        os: osFromUserAgent(env.userAgent),
        browser: browserFromUserAgent(env.userAgent),
        language: root.language,
        theme: `${root.theme} · ${root.mode}`,
        source: env.source.kind,
        schema: env.schema,
      };
      if (isServer) ordered.serverVersion = facts?.version ?? null;
      ordered.error = redactError(error);
      ordered.requestId = requestIdOf(error);
      ordered.timestamp = new Date(env.now()).toISOString();
      return JSON.stringify(ordered, null, 2);
    },

    presentation(error, componentStack) {
      const redacted = redactError(error);
      const root = env.root();
      const tech = technical(error);
      const rows: DetailsRow[] = [
        { key: "crash.message", value: message(redacted) },
        { key: "crash.where", value: whereOf(componentStack ?? (error as { stack?: string } | null)?.stack ?? "") },
        { key: "crash.version", value: `Nimbra ${BUILD.version} · desktop · ${osFromUserAgent(env.userAgent)}` },
        { key: "app.theme", value: `${root.theme} · ${root.mode} · ${root.language}` },
        { key: "ext.err.time", value: utcText(env.now()) },
      ];
      if (tech.code !== null) rows.push({ key: "ext.err.code", value: tech.code });
      if (tech.requestId !== null) rows.push({ key: "ext.err.request", value: tech.requestId });
      return rows;
    },

    technical,

    watchUnhandled(win) {
      const onRejection = (event: PromiseRejectionEvent) => {
        event.preventDefault();
        report("background", event.reason);
      };
      win.addEventListener("unhandledrejection", onRejection);
      return () => win.removeEventListener("unhandledrejection", onRejection);
    },

    report,
    setServerFacts,

    async refreshServerFacts() {
      if (!isServer || !env.source.url || !env.fetchJson) return null;
      try {
        const answer = await env.fetchJson(`${env.source.url.replace(/\/+$/, "")}/api/auth/config`, 8000);
        const set = setServerFacts(answer);
        if (set === null) throw new Error("Invalid public config");
        return set;
      } catch (error) {
        facts = null;
        failed("Public config unavailable", error);
        return null;
      }
    },

    supportAddress(override) {
      if (override !== undefined && override !== null) return plainAddress(override);
      if (isServer) return facts?.supportEmail ?? null;
      return plainAddress(env.buildSupportAddress);
    },

    async prepare(error) {
      if (isServer && facts === null) await service.refreshServerFacts();
      return service.text(error);
    },

    async copy(text) {
      try {
        if (await env.copyText(text)) return true;
        env.genericError();
        return false;
      } catch (error) {
        failed("the details could not be copied", error);
        return false;
      }
    },

    async email(text, override) {
      const address = service.supportAddress(override);
      if (address === null) return false;
      try {
        let parsed: { requestId?: unknown; timestamp?: unknown } = {};
        try {
          parsed = JSON.parse(text) as typeof parsed;
        } catch {
          parsed = {};
        }
        const subjectId = typeof parsed.requestId === "string" ? parsed.requestId : typeof parsed.timestamp === "string" ? parsed.timestamp : null;
        const subject = `Nimbra ${BUILD.version} — crash report · ${subjectId ?? new Date(env.now()).toISOString()}`;
        await env.openUrl(mailtoLink(address, subject, text));
        return true;
      } catch (error) {
        failed("the support mail could not be opened", error);
        return false;
      }
    },
  };
  return service;
}
