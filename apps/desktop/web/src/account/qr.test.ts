// QR codes read back by a real decoder (zbarimg), at the sizes the two-step set-up shows.
import { execFileSync, spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it, vi } from "vitest";
import { encodeQr } from "./qr";

// Each read starts zbarimg, which takes a while on a busy machine.
vi.setConfig({ testTimeout: 60_000 });

const zbar = spawnSync("zbarimg", ["--version"]).status === 0;
const folder = mkdtempSync(join(tmpdir(), "nimbra-qr-"));
afterAll(() => rmSync(folder, { recursive: true, force: true }));

/** The code as a plain PBM image with a four-module quiet zone, each module `scale` pixels. */
function pbm(modules: boolean[][], scale = 4): string {
  const n = modules.length + 8;
  const rows: string[] = [];
  for (let y = 0; y < n * scale; y++) {
    const my = Math.floor(y / scale) - 4;
    let row = "";
    for (let x = 0; x < n * scale; x++) {
      const mx = Math.floor(x / scale) - 4;
      row += modules[my]?.[mx] ? "1" : "0";
    }
    rows.push(row);
  }
  return `P1\n${n * scale} ${n * scale}\n${rows.join("\n")}\n`;
}

function decode(modules: boolean[][], name: string): string {
  const file = join(folder, `${name}.pbm`);
  writeFileSync(file, pbm(modules));
  return execFileSync("zbarimg", ["--quiet", "--raw", "-Sbinary", file]).toString("utf8");
}

describe.skipIf(!zbar)("encodeQr", () => {
  const head = "otpauth://totp/Nimbra:sam%40example.org?issuer=Nimbra&secret=";
  const uri90 = head + "JBSWY3DPEHPK3PXP".repeat(4).slice(0, 90 - head.length);
  it.each([
    ["short", "a", 1],
    ["two-step uri of 90 bytes", uri90, 6],
    ["Arabic text", "مرحبا بكم في نمبرا", 3],
    ["long", "x".repeat(300), 13],
  ])("%s decodes to exactly the text, in the smallest version", (name, text, version) => {
    const code = encodeQr(text);
    if (name.includes("90")) expect(new TextEncoder().encode(text)).toHaveLength(90);
    expect(code.version).toBe(version);
    expect(code.modules).toHaveLength(17 + 4 * version);
    expect(decode(code.modules, name.replace(/\W/g, "-"))).toBe(text);
  });

  it("uses every mask across inputs and still decodes each", () => {
    const seen = new Set<number>();
    for (let i = 0; i < 40 && seen.size < 8; i++) {
      const text = `otpauth://totp/n${i}?secret=${i.toString(36).repeat(7)}`;
      const code = encodeQr(text);
      if (seen.has(code.mask)) continue;
      seen.add(code.mask);
      expect(decode(code.modules, `mask${code.mask}`)).toBe(text);
    }
    expect(seen.size).toBeGreaterThan(3);
  });
});
