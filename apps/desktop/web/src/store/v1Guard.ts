// Paths that belong to the earlier generation (1.x) never reach the store plug-in: its data folder, and its
// own store file names. The plug-in refuses them too; this check keeps the refusal on the page's side.

/** The 1.x data folder's name. */
export const V1_FOLDER = "zuzi.ulvo.nimbra";

const STORE_EXTENSION = /\.(db|sqlite|sqlite3)$/i;

/** True when the text names a path rather than a bare file name in the data root. */
export function isPathLike(file: string): boolean {
  return /[/\\:]/.test(file);
}

/** True for a path inside the 1.x folder, and for a lone 1.x store name such as "/nimbra.db". */
export function isV1Path(path: string): boolean {
  const pieces = path
    .replaceAll("\\", "/")
    .split("/")
    .filter((piece) => piece !== "");
  if (pieces.some((piece) => piece.toLowerCase() === V1_FOLDER)) return true;
  if (pieces.length !== 1) return false;
  const stem = pieces[0]!.replace(STORE_EXTENSION, "").toLowerCase();
  return stem === "nimbra" || (stem.startsWith("nimbra-") && !stem.startsWith("nimbra-src-"));
}

export function v1PathMessage(path: string): string {
  return `PD-969: ${path} belongs to Nimbra 1.x and is never opened or written`;
}
