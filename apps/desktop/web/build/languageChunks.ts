// Splits the message catalogue by language for the program's page. The message files keep English and Arabic
// side by side; the page's build evaluates the catalogue once and emits one chunk per language, and the text
// source module (src/i18n/textSource.ts) becomes one that imports the chunk of the language asked for. Test and
// harness builds (another root) and the development server keep the whole catalogue.
import { resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { runnerImport, type Plugin } from "vite";
import type { Messages } from "../src/i18n/catalogue";
import { sideOf, type TextLanguage } from "../src/i18n/languageTexts";

const PAGE_ROOT = fileURLToPath(new URL("..", import.meta.url));
const CATALOGUE_FILE = fileURLToPath(new URL("../src/i18n/catalogue.ts", import.meta.url));
const SOURCE_FILE = fileURLToPath(new URL("../src/i18n/textSource.ts", import.meta.url));
const LANGUAGES: readonly TextLanguage[] = ["en", "ar"];
const CHUNK_ID = "virtual:nimbra-texts/";
export const LANGUAGE_CHUNK_ID = "\0nimbra-texts:";

/** The text source of the page: each language from its chunk. */
export function chunkedTextSource(): string {
  const branches = LANGUAGES.map((language) => `    case ${JSON.stringify(language)}: return import(${JSON.stringify(CHUNK_ID + language)}).then((m) => m.default);`);
  return [
    "export function sourceTexts(language) {",
    "  switch (language) {",
    ...branches,
    "    default: return Promise.reject(new Error(`Unsupported language: ${String(language)}`));",
    "  }",
    "}",
    "",
  ].join("\n");
}

/** The chunk of one language: its side of every message, read by JSON.parse (quicker to load than a literal). */
export function languageChunk(catalogue: Messages, language: TextLanguage): string {
  const json = JSON.stringify(sideOf(catalogue, language));
  return `export default Object.freeze(JSON.parse(${JSON.stringify(json)}));\n`;
}

export function languageChunks(): Plugin {
  let enabled = false;
  let catalogue: Promise<{ messages: Messages; files: string[] }> | null = null;
  const evaluate = () =>
    (catalogue ??= runnerImport<{ CATALOGUE: Messages }>(CATALOGUE_FILE, { configFile: false, logLevel: "silent" }).then((result) => ({
      messages: result.module.CATALOGUE,
      files: [CATALOGUE_FILE, ...result.dependencies],
    })));
  return {
    name: "nimbra-language-chunks",
    enforce: "pre",
    configResolved(config) {
      enabled = config.command === "build" && resolve(config.root) === resolve(PAGE_ROOT);
    },
    buildStart() {
      catalogue = null;
    },
    resolveId(id) {
      if (!enabled || !id.startsWith(CHUNK_ID)) return null;
      const language = id.slice(CHUNK_ID.length);
      return (LANGUAGES as readonly string[]).includes(language) ? LANGUAGE_CHUNK_ID + language : null;
    },
    async load(id) {
      if (!enabled) return null;
      if (id === SOURCE_FILE) return chunkedTextSource();
      if (!id.startsWith(LANGUAGE_CHUNK_ID)) return null;
      const { messages, files } = await evaluate();
      for (const file of files) this.addWatchFile(file);
      return languageChunk(messages, id.slice(LANGUAGE_CHUNK_ID.length) as TextLanguage);
    },
    // The whole catalogue must stay out of the page: one import of it would bring both languages back.
    generateBundle(_options, bundle) {
      if (!enabled) return;
      for (const output of Object.values(bundle))
        if (output.type === "chunk" && Object.hasOwn(output.modules, CATALOGUE_FILE))
          this.error(`${output.fileName} holds the whole message catalogue: read texts through src/i18n/loadedTexts.ts`);
    },
  };
}
