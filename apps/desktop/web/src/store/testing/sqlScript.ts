// Small SQL scripts for test fixtures: one statement per ";" at the end of a line (a trigger ends at "END;"),
// "--" lines skipped. Each statement goes through the executor on its own, as a page would send it.
import { readFileSync } from "node:fs";
import type { SqlExecutor } from "../executor";

export function splitSqlScript(text: string): string[] {
  const statements: string[] = [];
  let current: string[] = [];
  for (const line of text.split("\n")) {
    const trimmed = line.trim();
    if (current.length === 0 && (trimmed === "" || trimmed.startsWith("--"))) continue;
    current.push(line);
    const head = current[0]!.trim().toUpperCase();
    const inTrigger = head.startsWith("CREATE TRIGGER");
    if (inTrigger ? /^END;$/i.test(trimmed) : trimmed.endsWith(";")) {
      statements.push(current.join("\n").trim().replace(/;$/, ""));
      current = [];
    }
  }
  if (current.length > 0) throw new Error(`unterminated statement: ${current.join("\n")}`);
  return statements;
}

/** Runs the script file at `url` (resolved against `base`, usually import.meta.url). */
export async function runSqlScript(executor: SqlExecutor, url: string, base: string): Promise<void> {
  const text = readFileSync(new URL(url, base), "utf8");
  for (const sql of splitSqlScript(text)) await executor.execute(sql);
}
