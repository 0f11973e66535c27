import { describe, expect, it } from "vitest";
import { browserFromUserAgent, createDiagnostics, osFromUserAgent, type DiagnosticsEnvironment } from "./diagnostics";
import { mailtoLink, plainAddress } from "./supportAddress";

const WEBKITGTK = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 Safari/605.1.15";

function environment(overrides: Partial<DiagnosticsEnvironment> = {}): DiagnosticsEnvironment & { opened: string[]; lines: string[] } {
  const opened: string[] = [];
  const lines: string[] = [];
  return {
    source: { id: "local", kind: "device" },
    schema: 26,
    userAgent: WEBKITGTK,
    root: () => ({ language: "ar", theme: "simple", mode: "dark" }),
    now: () => Date.UTC(2026, 2, 1, 9, 5, 7),
    log: (line) => lines.push(line),
    copyText: async () => true,
    openUrl: async (url) => void opened.push(url),
    buildSupportAddress: "help@nimbra.example",
    genericError: () => lines.push("generic"),
    opened,
    lines,
    ...overrides,
  };
}

describe("diagnostics", () => {
  it.each([
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Chrome/126.0 Safari/537.36 Edg/126.0.1", "Windows 10.0", "Edg/126.0.1"],
    [WEBKITGTK, "Linux x86_64", "Version/18.0"],
    ["Mozilla/5.0 (X11; Linux) Firefox/128.0", "Linux", "Firefox/128.0"],
    ["something else", "unknown", null],
  ])("reads the OS and client of %s", (agent, os, browser) => {
    expect(osFromUserAgent(agent)).toBe(os);
    expect(browserFromUserAgent(agent)).toBe(browser);
  });

  it("writes the report's fields in order with the redacted error only", () => {
    const text = createDiagnostics(environment()).text(new Error('no task "Pay rent"'));
    expect(Object.keys(JSON.parse(text))).toEqual(["version", "channel", "platform", "os", "browser", "language", "theme", "source", "schema", "error", "requestId", "timestamp"]);
    expect(text).not.toContain("Pay rent");
    expect(JSON.parse(text)).toMatchObject({ version: "2.0.0", channel: "stable", os: "Linux x86_64", theme: "simple · dark", source: "device", timestamp: "2026-03-01T09:05:07.000Z" });
  });

  it("shows the details rows, with the code when the error has one", () => {
    const rows = createDiagnostics(environment()).presentation(Object.assign(new TypeError("x"), { code: "io_error", stack: "" }));
    expect(rows.map((r) => [r.key, r.value])).toEqual([
      ["crash.message", "TypeError: ‹redacted›"],
      ["crash.where", "-"],
      ["crash.version", "Nimbra 2.0.0 · desktop · Linux x86_64"],
      ["app.theme", "simple · dark · ar"],
      ["ext.err.time", "2026-03-01 09:05:07"],
      ["ext.err.code", "io_error"],
    ]);
  });

  it("mails only a plain address, percent-encoded, and takes a server's published one only when it is plain", async () => {
    const env = environment({ source: { id: "ds_a1", kind: "server", url: "https://tasks.example" } });
    const diagnostics = createDiagnostics(env);
    expect(diagnostics.supportAddress()).toBeNull();
    diagnostics.setServerFacts({ version: "1.2.3", schema: 4, supportEmail: "ops@tasks.example?cc=all@x.example" });
    expect(diagnostics.supportAddress()).toBeNull();
    diagnostics.setServerFacts({ version: "1.2.3", schema: 4, supportEmail: "ops+help@tasks.example" });
    expect(await diagnostics.email('{"requestId":null,"timestamp":"T"}')).toBe(true);
    expect(env.opened).toEqual(["mailto:ops%2Bhelp%40tasks.example?subject=Nimbra%202.0.0%20%E2%80%94%20crash%20report%20%C2%B7%20T&body=%7B%22requestId%22%3Anull%2C%22timestamp%22%3A%22T%22%7D"]);
  });

  it.each([
    ["a@b.co", true],
    ["first.last+tag@sub.example.org", true],
    ["a@b", false],
    ["a b@c.de", false],
    ["a@b.co\r\nBcc: x@y.z", false],
    ["a@b.co&body=x", false],
    ["a..b@c.de", false],
    ["<a@b.co>", false],
  ])("%s is a plain address: %s", (address, plain) => {
    expect(plainAddress(address) !== null).toBe(plain);
  });

  it("refuses to build a mail link for anything but a plain address", () => {
    expect(() => mailtoLink("x@y.z?cc=q@r.s", "s", "b")).toThrow();
  });
});
