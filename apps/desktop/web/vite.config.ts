import { defineConfig } from "vitest/config";
import solid from "vite-plugin-solid";
import { languageChunks } from "./build/languageChunks.js";
import { prepaintInline } from "./build/prepaintInline.js";
import { bootPreload } from "./build/bootPreload.js";
import { constantsValues } from "./build/constantsValues.js";

// Pages are served from the program's own URI scheme, so every asset address is relative, and the
// content security policy forbids inline scripts: the build emits module script files, and the one inline
// script, the pre-paint script, is admitted by its digest (the program's build computes it from the page). The
// page loads the texts of its own language only, from a chunk per language. A second inline script starts fetching
// the modules the window's boot imports, by its role and language, before the entry has run (build/bootPreload.ts).
// The constants document is carried with what the page reads of its entries only (build/constantsValues.ts).
export default defineConfig({
  base: "./",
  plugins: [solid(), prepaintInline(), languageChunks(), bootPreload(), constantsValues()],
  // The constants document lives beside the front end, in the desktop program's folder.
  server: { fs: { allow: [".."] } },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
  },
  test: {
    environment: "node",
    include: ["src/**/*.test.ts", "src/**/*.test.tsx", "build/**/*.test.ts"],
  },
});
