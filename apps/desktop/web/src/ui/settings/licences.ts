// The licences of the packages the program ships, gathered from their folders when the program is built and
// loaded only when someone asks to read them.
const FILES = import.meta.glob(
  [
    "../../../node_modules/solid-js/LICENSE",
    "../../../node_modules/valibot/LICENSE*",
    "../../../node_modules/@noble/hashes/LICENSE",
    "../../../node_modules/@fontsource/*/LICENSE",
    "../../../node_modules/@fontsource-variable/*/LICENSE",
  ],
  { query: "?raw", import: "default" },
) as Record<string, () => Promise<string>>;

/** Each package's name with its licence text, by name. */
export async function loadLicences(): Promise<{ name: string; text: string }[]> {
  const entries = await Promise.all(
    Object.entries(FILES).map(async ([path, load]) => ({ name: path.replace(/^.*node_modules\//, "").replace(/\/LICENSE.*$/, ""), text: await load() })),
  );
  return entries.sort((a, b) => (a.name < b.name ? -1 : 1));
}
