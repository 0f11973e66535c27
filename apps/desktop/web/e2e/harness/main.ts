// A page for the browser tests: the platform layer as the program builds it, reachable from the test through
// `window.__harness`. Log lines are kept so that tests can check them.
import * as v from "valibot";
import * as platform from "../../src/platform";
import { SyncTransport } from "../../src/sync/transport";
import { createWindowServices } from "../../src/container/services";

const logLines: string[] = [];
const log = (line: string) => {
  logLines.push(line);
};

declare global {
  interface Window {
    __harness: typeof harness;
  }
}

const harness = {
  ...platform,
  v,
  logLines,
  log,
  SyncTransport,
  createWindowServices,
  /** The platform of this page, built with the harness's logger. */
  create: (options: platform.DesktopPlatformOptions = {}) => platform.createDesktopPlatform({ log, ...options }),
};

window.__harness = harness;
document.title = "harness ready";
