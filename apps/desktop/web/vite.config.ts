import { defineConfig } from "vitest/config";
import solid from "vite-plugin-solid";

// Pages are served from the program's own URI scheme, so every asset address is relative, and the
// content security policy forbids inline scripts: the build emits one module script file.
export default defineConfig({
  base: "./",
  plugins: [solid()],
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
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
  },
});
