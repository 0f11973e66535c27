// Runs the real program's test driver (build/bin/nimbra-driver) in private temporary XDG folders and offers
// tests a command bridge over it, so the store layer talks to the C++ store exactly as a window's page does.
// The driver is found through NIMBRA_DRIVER (the Makefile sets it), else in the default build folder.
import { spawn, type ChildProcessWithoutNullStreams } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import type { StoreBridge } from "../bridge";

const WEB_ROOT = resolve(dirname(fileURLToPath(import.meta.url)), "../../..");

/** Where the driver is: $NIMBRA_DRIVER, else ../../../build/bin/nimbra-driver from the front end's folder. */
export function driverPath(): string {
  return resolve(WEB_ROOT, process.env.NIMBRA_DRIVER || "../../../build/bin/nimbra-driver");
}

export interface DriverEvent {
  event: string;
  window: string;
  payload: unknown;
}

export interface Driver {
  /** The driver's private folder: its HOME, holding its XDG folders. */
  readonly home: string;
  /** The bridge of the page in window `window` (default "main"). */
  bridge(window?: string): StoreBridge;
  /** The data root's parent: the driver's $XDG_DATA_HOME. */
  readonly dataHome: string;
  /** The program's data root inside it. */
  readonly dataRoot: string;
  /** The driver's $TMPDIR. */
  readonly tempDir: string;
  /** Everything the driver wrote to standard error so far. */
  stderr(): string;
  /** Every command that went through the bridges, in order, with its arguments. */
  readonly sent: { cmd: string; args: Record<string, unknown> }[];
  readonly events: DriverEvent[];
  /** Ends the driver at once with SIGKILL, as a crash would; its folders stay for a driver started on them. */
  kill(): Promise<void>;
  stop(): Promise<void>;
}

interface Pending {
  resolve(value: unknown): void;
  reject(reason: unknown): void;
}

const READY_TIMEOUT_MS = 15_000;
const EXIT_TIMEOUT_MS = 5_000;

/**
 * Starts a driver in fresh folders (or in the folders of a driver that was killed, to start again on its
 * data); stop() ends it and removes the folders.
 *
 * @example
 *   const driver = await startDriver();
 *   const executor = openStoreExecutor("nimbra.db", driver.bridge());
 *   ...
 *   await driver.stop();
 */
export async function startDriver(options: { env?: Record<string, string>; home?: string } = {}): Promise<Driver> {
  const exe = driverPath();
  if (!existsSync(exe)) throw new Error(`nimbra-driver not found at ${exe}: build it first (make build)`);
  const home = options.home ?? mkdtempSync(join(tmpdir(), "nimbra-web-"));
  const folders = { data: join(home, "data"), config: join(home, "config"), runtime: join(home, "runtime"), tmp: join(home, "tmp") };
  for (const folder of Object.values(folders)) mkdirSync(folder, { mode: 0o700, recursive: true });

  const env: NodeJS.ProcessEnv = {};
  for (const [key, value] of Object.entries(process.env)) {
    if (key.startsWith("XDG_") || key === "TMPDIR" || key === "HOME" || key === "DBUS_SESSION_BUS_ADDRESS") continue;
    env[key] = value;
  }
  Object.assign(env, {
    XDG_DATA_HOME: folders.data,
    XDG_CONFIG_HOME: folders.config,
    XDG_RUNTIME_DIR: folders.runtime,
    TMPDIR: folders.tmp,
    HOME: home,
    // No session bus unless the test brings its own: nothing reaches the developer's keyring or desktop.
    DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(folders.runtime, "no-bus")}`,
    ...options.env,
  });

  const child: ChildProcessWithoutNullStreams = spawn(exe, [], { env, stdio: ["pipe", "pipe", "pipe"] });
  const pending = new Map<number, Pending>();
  const sent: Driver["sent"] = [];
  const events: DriverEvent[] = [];
  let errText = "";
  let nextId = 1;
  let exited = false;
  child.stderr.setEncoding("utf8");
  child.stderr.on("data", (chunk: string) => (errText += chunk));
  // A write racing a killed driver breaks the pipe; the exit below fails every waiting call,
  // so the broken pipe itself needs no second report.
  child.stdin.on("error", () => {});

  const exit = new Promise<void>((done) =>
    child.on("exit", () => {
      exited = true;
      for (const waiter of pending.values()) waiter.reject(new Error("nimbra-driver exited"));
      pending.clear();
      done();
    }),
  );

  const ready = new Promise<void>((done, fail) => {
    const timer = setTimeout(() => fail(new Error(`nimbra-driver did not start: ${errText}`)), READY_TIMEOUT_MS);
    child.on("error", (error) => {
      clearTimeout(timer);
      fail(error);
    });
    child.on("exit", () => {
      clearTimeout(timer);
      fail(new Error(`nimbra-driver exited before it was ready: ${errText}`));
    });
    createInterface({ input: child.stdout }).on("line", (line) => {
      const message = JSON.parse(line) as Record<string, unknown>;
      if (message.ready === true) {
        clearTimeout(timer);
        done();
      } else if (typeof message.event === "string") {
        events.push(message as unknown as DriverEvent);
      } else if (typeof message.id === "number") {
        const waiter = pending.get(message.id);
        pending.delete(message.id);
        if (!waiter) return;
        if ("ok" in message) waiter.resolve(message.ok);
        else waiter.reject(message.err);
      }
    });
  });
  await ready;

  const send = (line: Record<string, unknown>): Promise<unknown> => {
    if (exited) return Promise.reject(new Error("nimbra-driver exited"));
    const id = nextId++;
    return new Promise((resolveAnswer, rejectAnswer) => {
      pending.set(id, { resolve: resolveAnswer, reject: rejectAnswer });
      child.stdin.write(JSON.stringify({ id, ...line }) + "\n");
    });
  };

  return {
    home,
    dataHome: folders.data,
    dataRoot: join(folders.data, "zuzi.ulvo.nimbra2"),
    tempDir: folders.tmp,
    sent,
    events,
    stderr: () => errText,
    bridge(window = "main") {
      return {
        invoke(cmd, args = {}) {
          sent.push({ cmd, args });
          return send({ window, cmd, args });
        },
      };
    },
    async kill() {
      if (!exited) {
        child.kill("SIGKILL");
        await exit;
      }
    },
    async stop() {
      if (!exited) {
        child.stdin.end();
        const timer = setTimeout(() => child.kill("SIGKILL"), EXIT_TIMEOUT_MS);
        await exit;
        clearTimeout(timer);
      }
      rmSync(home, { recursive: true, force: true });
    },
  };
}
