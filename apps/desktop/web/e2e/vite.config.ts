import { defineConfig } from "vite";

// The page the browser tests load: the platform layer built the way the program's bundle is.
export default defineConfig({
  root: "e2e/harness",
  base: "./",
  server: { fs: { allow: ["../.."] } },
  build: { outDir: "../dist", emptyOutDir: true, target: "es2022", modulePreload: { polyfill: false } },
  logLevel: "warn",
});
