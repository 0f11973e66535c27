// Debian's Chromium under playwright-core (never a downloaded browser), and a local server on an ephemeral port
// for the built pages. Each test file gets its own browser and its own profile folder.
import { createReadStream, existsSync, mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { createServer, type Server } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, normalize, resolve } from "node:path";
import { chromium, type BrowserContext, type Page } from "playwright-core";

export const CHROMIUM = process.env.NIMBRA_CHROMIUM ?? "/usr/bin/chromium";
const WEB_ROOT = resolve(import.meta.dirname, "..");
const FAKE_BRIDGE = readFileSync(join(import.meta.dirname, "fake-bridge.js"), "utf8");

const TYPES: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".json": "application/json",
  ".svg": "image/svg+xml",
  ".woff2": "font/woff2",
};

/** Serves `root` on 127.0.0.1 at an ephemeral port; answers its base address. */
async function serve(root: string): Promise<{ server: Server; base: string }> {
  const server = createServer((request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url ?? "/", "http://x").pathname));
    const file = join(root, path);
    if (!file.startsWith(root) || !existsSync(file) || !statSync(file).isFile()) {
      response.writeHead(404).end("not found");
      return;
    }
    response.writeHead(200, { "content-type": TYPES[extname(file)] ?? "application/octet-stream" });
    createReadStream(file).pipe(response);
  });
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  const address = server.address();
  if (address === null || typeof address === "string") throw new Error("no server address");
  return { server, base: `http://127.0.0.1:${address.port}` };
}

export interface PageSession {
  readonly base: string;
  readonly context: BrowserContext;
  /** Opens a page of the served tree with the fake bridge; `label` is the window label it reports. */
  open(path: string, label?: string): Promise<Page>;
  close(): Promise<void>;
}

/**
 * Starts Chromium and a server for the web folder (the harness is at /e2e/dist/, the program's bundle at /dist/).
 *
 *     const session = await startSession();
 *     const page = await session.open("/e2e/dist/index.html", "main");
 */
export async function startSession(): Promise<PageSession> {
  const profile = mkdtempSync(join(tmpdir(), "nimbra-chromium-"));
  const { server, base } = await serve(WEB_ROOT);
  let context: BrowserContext;
  try {
    // A fresh profile folder per session: the persistent context is its --user-data-dir.
    context = await chromium.launchPersistentContext(profile, {
      executablePath: CHROMIUM,
      headless: true,
      args: [
        "--headless",
        "--no-sandbox",
        "--disable-gpu",
        "--disable-quic",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
      ],
    });
  } catch (error) {
    server.close();
    rmSync(profile, { recursive: true, force: true });
    throw error;
  }
  await context.addInitScript({ content: FAKE_BRIDGE });
  return {
    base,
    context,
    async open(path, label = "main") {
      const page = await context.newPage();
      const url = new URL(path, base);
      url.searchParams.set("label", label);
      await page.goto(url.toString());
      return page;
    },
    async close() {
      await context.close();
      await new Promise<void>((done) => server.close(() => done()));
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

/** Opens the harness page and waits until its platform layer is there. */
export async function openHarness(session: PageSession, label = "main"): Promise<Page> {
  const page = await session.open("/e2e/dist/index.html", label);
  await page.waitForFunction(() => document.title === "harness ready");
  return page;
}

/** The UI harness page (panels and screens mounted through `window.__ui`) in a language. */
export async function openUiPage(session: PageSession, language: "en" | "ar" = "en"): Promise<Page> {
  const page = await session.context.newPage();
  await page.goto(new URL("/e2e/dist-ui/index.html?label=main", session.base).toString());
  await page.waitForFunction(() => document.title === "ui ready");
  await page.evaluate((lang) => {
    document.documentElement.lang = lang;
    document.documentElement.dir = lang === "ar" ? "rtl" : "ltr";
  }, language);
  return page;
}
