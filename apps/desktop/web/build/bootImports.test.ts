// What the main window's boot parses before its first screen: the page's entry and the modules the boot imports
// (the store, the container and its main-window parts, the main view), with everything they import statically. The
// modules that only a write, sync, a quit, the reminders or one of setup's choices needs load when used, and none of
// them is reached from there.
import { existsSync, readFileSync } from "node:fs";
import { dirname, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

const PAGE = fileURLToPath(new URL("..", import.meta.url));
const BOOT = ["src/main.tsx", "src/boot/openStore.ts", "src/container/container.ts", "src/container/mainParts.ts", "src/ui/MainView.tsx"];

// `import … from "x"`, `export … from "x"` and `import "x"`, but not `import type` / `export type` (erased) nor `import("x")`.
const STATIC_IMPORT = /^\s*(?:import|export)\s+(?!type\s)(?:[^"';]*?\sfrom\s+)?["']([^"']+)["']/gm;

function resolveSource(from: string, specifier: string): string | null {
  if (!specifier.startsWith(".")) return null;
  const base = resolve(dirname(from), specifier);
  for (const candidate of [base, `${base}.ts`, `${base}.tsx`, `${base}/index.ts`, `${base}/index.tsx`]) {
    if (/\.tsx?$/.test(candidate) && existsSync(candidate)) return candidate;
  }
  return null;
}

/** Every source file reached from `start` by static imports, relative to the page's folder. */
function staticClosure(start: readonly string[]): Set<string> {
  const seen = new Set<string>();
  const visit = (file: string) => {
    if (seen.has(file)) return;
    seen.add(file);
    for (const match of readFileSync(file, "utf8").matchAll(STATIC_IMPORT)) {
      const next = resolveSource(file, match[1]!);
      if (next) visit(next);
    }
  };
  start.forEach((file) => visit(resolve(PAGE, file)));
  return new Set([...seen].map((file) => relative(PAGE, file)));
}

describe("the main window's boot imports", () => {
  const reached = staticClosure(BOOT);

  it("reach the store, the container and setup", () => {
    expect([...reached]).toEqual(expect.arrayContaining(["src/boot/bootWindow.ts", "src/store/repositories/index.ts", "src/ui/onboarding/SetupFlow.tsx", "src/backup/v1/detect.ts"]));
  });

  it.each([
    ["the write compiler", "src/store/writes/compiler.ts"],
    ["sync's service", "src/sync/service.ts"],
    ["the replica bindings", "src/sync/binding/replicaBinding.ts"],
    ["a backup's restore", "src/backup/restore.ts"],
    ["the 1.x import", "src/backup/v1/store.ts"],
    ["the sample", "src/sample/seed.ts"],
    ["the reminders' poller", "src/reminders/poller.ts"],
    ["the notification service", "src/notifications/service.ts"],
    ["the read model", "src/domain/readModel.ts"],
    ["the quick-add phrase parser", "src/domain/quickAdd.ts"],
  ])("leave %s to be loaded when used", (_what, file) => {
    expect(reached.has(file)).toBe(false);
  });
});

// The shell is what every later start paints first: its side bar, title bar and router, and the view it opens on,
// which it loads by itself. The editor and the other pages load once that view is painted or when first shown.
describe("the main window's shell imports", () => {
  const reached = staticClosure(["src/ui/shell/MainShell.tsx"]);

  it("reach the shell, its side bar and its router", () => {
    expect([...reached]).toEqual(expect.arrayContaining(["src/ui/shell/AppShell.tsx", "src/ui/shell/SideBar.tsx", "src/ui/shell/router.ts"]));
  });

  it.each([
    ["the editor", "src/ui/editor/TaskEditor.tsx"],
    ["the editor's details", "src/ui/editor/EditorDetails.tsx"],
    ["the lists view", "src/ui/workspace/WorkspaceView.tsx"],
    ["the upcoming view", "src/ui/views/UpcomingView.tsx"],
    ["settings", "src/ui/settings/SettingsView.tsx"],
    ["the palette", "src/ui/palette/Palette.tsx"],
  ])("leave %s to be loaded when shown", (_what, file) => {
    expect(reached.has(file)).toBe(false);
  });
});
