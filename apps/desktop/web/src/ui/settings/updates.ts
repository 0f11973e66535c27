// The update check: the manifest at the build's update endpoint, read without cache or credentials, over HTTPS
// only; its version compared with this program's by semantic versioning. Nothing downloaded is run: an
// available update is an address to open in the browser.
import * as v from "valibot";

const SEMVER = /^v?(\d+)\.(\d+)\.(\d+)(?:-([0-9A-Za-z-]+(?:\.[0-9A-Za-z-]+)*))?(?:\+[0-9A-Za-z.-]+)?$/;

function parse(version: string): { core: [number, number, number]; pre: string[] } | null {
  const match = SEMVER.exec(version.trim());
  if (!match) return null;
  return { core: [Number(match[1]), Number(match[2]), Number(match[3])], pre: match[4] ? match[4].split(".") : [] };
}

const numeric = (id: string) => /^\d+$/.test(id);

/**
 * Compares two versions: negative when a is older, positive when newer, 0 when equal or unreadable.
 * Major, minor and patch, then pre-release identifiers: a version without them is newer; numeric identifiers
 * compare as numbers and sort before alphanumeric ones; more identifiers are newer when the others are equal.
 *
 *     compareVersions("2.1.0", "2.1.0-beta.2")   // 1
 */
export function compareVersions(a: string, b: string): number {
  const x = parse(a);
  const y = parse(b);
  if (!x || !y) return 0;
  for (let i = 0; i < 3; i += 1) if (x.core[i] !== y.core[i]) return Math.sign(x.core[i]! - y.core[i]!);
  if (x.pre.length === 0 && y.pre.length === 0) return 0;
  if (x.pre.length === 0) return 1;
  if (y.pre.length === 0) return -1;
  for (let i = 0; i < Math.min(x.pre.length, y.pre.length); i += 1) {
    const p = x.pre[i]!;
    const q = y.pre[i]!;
    if (p === q) continue;
    if (numeric(p) && numeric(q)) return Math.sign(Number(p) - Number(q));
    if (numeric(p)) return -1;
    if (numeric(q)) return 1;
    return p < q ? -1 : 1;
  }
  return Math.sign(x.pre.length - y.pre.length);
}

export type UpdateCheck = { state: "upToDate" } | { state: "available"; version: string; url: string } | { state: "failed" };

const ManifestSchema = v.looseObject({ version: v.pipe(v.string(), v.maxLength(64)), url: v.pipe(v.string(), v.maxLength(2048)) });
const isHttps = (address: string) => {
  try {
    return new URL(address).protocol === "https:";
  } catch {
    return false;
  }
};

/**
 * Fetches the manifest and answers what the About page shows.
 *
 *     await checkForUpdates({ endpoint: "https://example.test/manifest.json", current: "2.0.0", fetch })
 *     // { state: "available", version: "2.1.0", url: "https://example.test/download" }
 */
export async function checkForUpdates(input: { endpoint: string | null; current: string; fetch: (url: string, init: RequestInit) => Promise<Response> }): Promise<UpdateCheck> {
  if (!input.endpoint || !isHttps(input.endpoint)) return { state: "failed" };
  try {
    const response = await input.fetch(input.endpoint, { cache: "no-store", credentials: "omit", redirect: "error", headers: { accept: "application/json" } });
    if (!response.ok) return { state: "failed" };
    const text = await response.text();
    if (text.length > 64 * 1024) return { state: "failed" };
    const manifest = v.safeParse(ManifestSchema, JSON.parse(text));
    if (!manifest.success || parse(manifest.output.version) === null || !isHttps(manifest.output.url)) return { state: "failed" };
    return compareVersions(manifest.output.version, input.current) > 0 ? { state: "available", version: manifest.output.version, url: manifest.output.url } : { state: "upToDate" };
  } catch {
    return { state: "failed" };
  }
}
