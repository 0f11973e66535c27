// Builds the harness pages before the browser tests, and the program's bundle when it is not built yet.
import { existsSync } from "node:fs";
import { resolve } from "node:path";
import { build } from "vite";

export default async function setup(): Promise<void> {
  const web = resolve(import.meta.dirname, "..");
  await build({ configFile: resolve(web, "e2e/vite.config.ts"), root: resolve(web, "e2e/harness") });
  // The frame and panels' page, with the program's own build settings (Solid, the style sheet, the fonts).
  await build({
    configFile: resolve(web, "vite.config.ts"),
    root: resolve(web, "e2e/ui"),
    build: { outDir: resolve(web, "e2e/dist-ui"), emptyOutDir: true },
    logLevel: "warn",
  });
  if (!existsSync(resolve(web, "dist/index.html"))) await build({ configFile: resolve(web, "vite.config.ts"), root: web });
}
