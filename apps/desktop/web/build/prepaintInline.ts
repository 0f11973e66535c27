// Inlines the pre-paint script (src/theme/prepaint.ts) into the page where it says <!-- nimbra:prepaint -->.
// The script is bundled and minified here, on every build and every served page, so a change to it or to the
// rules and themes it imports reaches the page, whose digest the program's build then recomputes.
import { fileURLToPath } from "node:url";
import { build, type Plugin } from "vite";
import { DEFAULT_THEME, THEME_TABLE } from "../src/theme/themeTable";

export const PREPAINT_MARKER = "<!-- nimbra:prepaint -->";
const entry = fileURLToPath(new URL("../src/theme/prepaint.ts", import.meta.url));
const themeTable = fileURLToPath(new URL("../src/theme/themeTable.ts", import.meta.url));
const TABLE_ID = "\0nimbra-prepaint-theme-table";

/** Swaps the theme table module for a literal copy of the table, so that the catalogue stays out of the script. */
function literalThemeTable(): Plugin {
  return {
    name: "nimbra-prepaint-theme-table",
    enforce: "pre",
    async resolveId(source, importer) {
      const resolved = await this.resolve(source, importer, { skipSelf: true });
      return resolved?.id === themeTable ? TABLE_ID : null;
    },
    load(id) {
      if (id !== TABLE_ID) return null;
      return `export const DEFAULT_THEME = ${JSON.stringify(DEFAULT_THEME)};\nexport const THEME_TABLE = ${JSON.stringify(THEME_TABLE)};\n`;
    },
  };
}

/** The pre-paint script as the page carries it: one self-contained classic script. */
export async function bundlePrepaint(): Promise<string> {
  const result = await build({
    configFile: false,
    logLevel: "silent",
    plugins: [literalThemeTable()],
    build: {
      write: false,
      minify: true,
      target: "es2022",
      lib: { entry, formats: ["iife"], name: "nimbraPrepaint" },
    },
  });
  const outputs = Array.isArray(result) ? result : [result];
  for (const out of outputs)
    if ("output" in out) {
      const chunk = out.output.find((o) => o.type === "chunk");
      if (chunk && chunk.type === "chunk") {
        const code = chunk.code.trim();
        if (code.includes("</script")) throw new Error("the pre-paint script cannot be inlined");
        return code;
      }
    }
  throw new Error("the pre-paint script did not build");
}

export function prepaintInline(): Plugin {
  return {
    name: "nimbra-prepaint-inline",
    transformIndexHtml: {
      order: "post",
      async handler(html) {
        if (!html.includes(PREPAINT_MARKER)) throw new Error("the page has no place for the pre-paint script");
        return html.replace(PREPAINT_MARKER, `<script>${await bundlePrepaint()}</script>`);
      },
    },
  };
}
