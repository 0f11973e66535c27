// Starts the fixture server (tools/fixture-server) for a test and offers its control calls.
import { spawn, type ChildProcess } from "node:child_process";
import { dirname, resolve } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";

const RUN = resolve(dirname(fileURLToPath(import.meta.url)), "../../../../../../tools/fixture-server/run");

export interface LoggedRequest {
  method: string;
  path: string;
  query: Record<string, string>;
  changes: number | null;
  bearer: boolean;
  /** The JSON body of an assistant request. */
  body?: unknown;
  /** The client closed the connection of a request the fixture kept open. */
  closedByClient?: boolean;
}

export interface FixtureServer {
  readonly url: string;
  fault(fault: string, options?: { path?: string; times?: number; ms?: number }): Promise<void>;
  compact(): Promise<void>;
  /** The assistant's settings: API key, availability, quota and queued one-shot answers. */
  ai(settings: Record<string, unknown>): Promise<void>;
  requests(): Promise<LoggedRequest[]>;
  stop(): Promise<void>;
}

export async function startFixtureServer(args: string[] = []): Promise<FixtureServer> {
  const child: ChildProcess = spawn(RUN, ["--port", "0", ...args], { stdio: ["ignore", "pipe", "inherit"] });
  const url = await new Promise<string>((done, fail) => {
    child.on("error", fail);
    child.on("exit", (code) => fail(new Error(`fixture server exited (${code})`)));
    createInterface({ input: child.stdout! }).once("line", (line) => done((JSON.parse(line) as { url: string }).url));
  });
  const control = async (method: string, path: string, body?: unknown) => {
    const answer = await fetch(url + path, { method, ...(body !== undefined ? { body: JSON.stringify(body) } : {}) });
    if (!answer.ok) throw new Error(`fixture ${path}: ${answer.status} ${await answer.text()}`);
    return answer.json() as Promise<unknown>;
  };
  return {
    url,
    fault: async (fault, options = {}) => void (await control("POST", "/__fixture/fault", { fault, ...options })),
    compact: async () => void (await control("POST", "/__fixture/compact")),
    ai: async (settings) => void (await control("POST", "/__fixture/ai", settings)),
    requests: () => control("GET", "/__fixture/requests") as Promise<LoggedRequest[]>,
    stop: () =>
      new Promise<void>((done) => {
        if (child.exitCode !== null) return done();
        child.once("exit", () => done());
        child.kill("SIGTERM");
      }),
  };
}
