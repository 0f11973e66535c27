// Builds the harness page before the browser tests, and the program's bundle when it is not built yet.
import { existsSync } from "node:fs";
import { resolve } from "node:path";
import { build } from "vite";

export default async function setup(): Promise<void> {
  const web = resolve(import.meta.dirname, "..");
  await build({ configFile: resolve(web, "e2e/vite.config.ts"), root: resolve(web, "e2e/harness") });
  if (!existsSync(resolve(web, "dist/index.html"))) await build({ configFile: resolve(web, "vite.config.ts"), root: web });
}
