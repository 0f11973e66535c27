// Starts fetching the modules a window's boot imports while the page's entry script is still loading and running.
// The boot imports the store, the container, its role's view and the texts of its language only once the entry has
// run; fetched from then on, each arrives after a wait the page spends idle. A small script placed after the
// pre-paint script (which has set the page's language) asks for them at once, by the window's role: the menu
// surface fetches its menu and nothing of the store or the views, a satellite nothing of the main window, the main
// window no satellite. The boot's own imports then find the modules already fetched. The main window's shell is a
// module of its own that its first view imports once it is chosen: it is fetched early too, except on a very first
// start (no device identity stored yet), which shows setup first and fetches the shell while setup shows.
import { resolve } from "node:path";
import { fileURLToPath } from "node:url";
import type { Plugin } from "vite";
import { DEVICE_ID_KEY } from "../src/boot/deviceId";
import { ROLE_SPECS } from "../src/boot/roles";
import { LANGUAGE_CHUNK_ID } from "./languageChunks";

const PAGE_ROOT = fileURLToPath(new URL("..", import.meta.url));

/** The modules each kind of window imports during its boot, by source file (relative to the page's folder). */
const BOOT_MODULES = {
  popup: ["src/ui/menu/MenuSurfacePage.tsx", "src/ui/menu/surfaceApi.ts"],
  main: ["src/boot/openStore.ts", "src/container/container.ts", "src/container/mainParts.ts", "src/ui/MainView.tsx"],
  satellite: ["src/boot/openStore.ts", "src/container/container.ts", "src/ui/SatelliteHost.tsx"],
} as const;

/** The main window's shell, imported by its first view rather than by the boot. */
const SHELL_MODULES = ["src/ui/shell/MainShell.tsx"] as const;


/** The addresses a window fetches early: by kind of window and by language. */
export interface PreloadPlan {
  readonly popup: readonly string[];
  readonly main: readonly string[];
  readonly satellite: readonly string[];
  readonly en: readonly string[];
  readonly ar: readonly string[];
}

/**
 * The page script that starts the fetches of `plan`: the role is read from the query as the boot reads it ("win":
 * "popup-surface", one of `satelliteRoles`, anything else the main window), the language from the root's "lang".
 *
 * The main window also fetches `shell` when the page has started before (its local storage holds the device
 * identity); a page without local storage counts as a first start.
 *
 *     preloadScript(plan, ["sticky", "task"], shell) // "(function(){...})();"
 */
export function preloadScript(plan: PreloadPlan, satelliteRoles: readonly string[], shell: readonly string[] = []): string {
  const json = (value: unknown) => JSON.stringify(value).replace(/</g, "\\u003c");
  return (
    `(function(){try{var d=document,p=${json(plan)},s=${json(satelliteRoles)},g=${json(shell)},` +
    `w=new URLSearchParams(location.search).get("win"),` +
    `r=w==="popup-surface"?p.popup:w!==null&&s.indexOf(w)>=0?p.satellite:p.main,` +
    `l=d.documentElement.getAttribute("lang")==="ar"?p.ar:p.en;` +
    `if(r===p.main&&g.length){try{if(localStorage.getItem(${json(DEVICE_ID_KEY)})!==null)r=r.concat(g)}catch(e){}}` +
    `r.concat(l).forEach(function(h){var e=d.createElement("link");e.rel="modulepreload";e.crossOrigin="";e.href=h;d.head.appendChild(e)})}catch(e){}})();`
  );
}

interface BundleChunk {
  readonly type: "chunk";
  readonly fileName: string;
  readonly facadeModuleId: string | null;
  readonly imports: readonly string[];
}

/** Each file of `start` and every chunk it imports statically, minus those in `loaded`. */
function withImports(chunks: ReadonlyMap<string, BundleChunk>, start: readonly string[], loaded: ReadonlySet<string>): string[] {
  const seen = new Set<string>();
  const visit = (file: string) => {
    if (seen.has(file) || loaded.has(file)) return;
    seen.add(file);
    for (const next of chunks.get(file)?.imports ?? []) visit(next);
  };
  start.forEach(visit);
  return [...seen];
}

/** The chunks of a built bundle, by file name. */
function chunksOf(bundle: Record<string, { type: string }>): Map<string, BundleChunk> {
  const chunks = new Map<string, BundleChunk>();
  for (const output of Object.values(bundle)) if (output.type === "chunk") chunks.set((output as BundleChunk).fileName, output as BundleChunk);
  return chunks;
}

/** The file of the chunk whose facade is `moduleId`; the build fails when the module has no chunk of its own. */
function fileOf(chunks: ReadonlyMap<string, BundleChunk>, moduleId: string): string {
  for (const chunk of chunks.values()) if (chunk.facadeModuleId === moduleId) return chunk.fileName;
  throw new Error(`the boot module ${moduleId} has no chunk of its own`);
}

/** The plan for a built bundle; `entry` is the page's entry chunk, whose own imports load with it. */
export function planOf(bundle: Record<string, { type: string }>, entry: string, root = PAGE_ROOT): PreloadPlan {
  const chunks = chunksOf(bundle);
  const loaded = new Set(withImports(chunks, [entry], new Set()));
  const addresses = (moduleIds: readonly string[]) => withImports(chunks, moduleIds.map((id) => fileOf(chunks, id)), loaded).map((file) => `./${file}`);
  const sources = (files: readonly string[]) => files.map((file) => resolve(root, file));
  return {
    popup: addresses(sources(BOOT_MODULES.popup)),
    main: addresses(sources(BOOT_MODULES.main)),
    satellite: addresses(sources(BOOT_MODULES.satellite)),
    en: addresses([LANGUAGE_CHUNK_ID + "en"]),
    ar: addresses([LANGUAGE_CHUNK_ID + "ar"]),
  };
}

/**
 * The shell's addresses for a built bundle: its chunk and what it imports, minus what the entry and the main window's
 * boot modules load already (`main`, as planOf gives them).
 */
export function shellPlanOf(bundle: Record<string, { type: string }>, entry: string, main: readonly string[], root = PAGE_ROOT): string[] {
  const chunks = chunksOf(bundle);
  const loaded = new Set([...withImports(chunks, [entry], new Set()), ...main.map((address) => address.replace(/^\.\//, ""))]);
  return withImports(chunks, SHELL_MODULES.map((file) => fileOf(chunks, resolve(root, file))), loaded).map((file) => `./${file}`);
}

const ENTRY_TAG = /<script type="module"[^>]*><\/script>/;

export function bootPreload(): Plugin {
  let enabled = false;
  return {
    name: "nimbra-boot-preload",
    configResolved(config) {
      enabled = config.command === "build" && resolve(config.root) === resolve(PAGE_ROOT);
    },
    transformIndexHtml: {
      order: "post",
      handler(html, ctx) {
        if (!enabled || !ctx.bundle || !ctx.chunk) return html;
        const tag = ENTRY_TAG.exec(html);
        if (!tag) throw new Error("the page has no entry script");
        const plan = planOf(ctx.bundle, ctx.chunk.fileName);
        const shell = shellPlanOf(ctx.bundle, ctx.chunk.fileName, plan.main);
        const script = `<script>${preloadScript(plan, Object.keys(ROLE_SPECS), shell)}</script>\n    `;
        return html.slice(0, tag.index) + script + html.slice(tag.index);
      },
    },
  };
}
