import { defineConfig } from "vitest/config";

// Page tests: the built pages in Debian's Chromium with a page-side fake of the bridge (e2e/).
export default defineConfig({
  test: {
    environment: "node",
    include: ["e2e/**/*.page.test.ts"],
    globalSetup: ["e2e/global-setup.ts"],
    testTimeout: 30_000,
    hookTimeout: 60_000,
    fileParallelism: false,
  },
});
