import { describe, expect, it } from "vitest";
import { normaliseServerAddress } from "./address";

describe("server addresses", () => {
  it.each([
    // Public hosts get https; a typed scheme is kept; the default port and trailing slashes go.
    ["tasks.example.org", ["https://tasks.example.org"]],
    ["  https://tasks.example.org:443/ ", ["https://tasks.example.org"]],
    ["HTTPS://Tasks.Example.ORG:8443/nimbra//", ["https://tasks.example.org:8443/nimbra"]],
    ["http://tasks.example.org:80", ["http://tasks.example.org"]],
    ["http://tasks.example.org:443", ["http://tasks.example.org:443"]],
    // Local hosts: https tested first, then http; the default port of each scheme is left out of its own form.
    ["nas.local:8787", ["https://nas.local:8787", "http://nas.local:8787"]],
    ["127.0.0.1:41234", ["https://127.0.0.1:41234", "http://127.0.0.1:41234"]],
    ["localhost:443", ["https://localhost", "http://localhost:443"]],
    ["dev.localhost", ["https://dev.localhost", "http://dev.localhost"]],
    ["10.1.2.3", ["https://10.1.2.3", "http://10.1.2.3"]],
    ["172.31.0.1", ["https://172.31.0.1", "http://172.31.0.1"]],
    ["172.32.0.1", ["https://172.32.0.1"]],
    ["169.254.1.1", ["https://169.254.1.1", "http://169.254.1.1"]],
    ["8.8.8.8", ["https://8.8.8.8"]],
    // IPv6 in its shortest form; loopback, unique-local and mapped private addresses are local.
    ["[0:0:0:0:0:0:0:1]:9000", ["https://[::1]:9000", "http://[::1]:9000"]],
    ["[2001:DB8:0:0:1:0:0:1]", ["https://[2001:db8::1:0:0:1]"]],
    ["[fd12:3456::1]", ["https://[fd12:3456::1]", "http://[fd12:3456::1]"]],
    ["[::ffff:192.168.1.5]", ["https://[::ffff:c0a8:105]", "http://[::ffff:c0a8:105]"]],
    ["[::ffff:8.8.8.8]", ["https://[::ffff:808:808]"]],
    // Host names: NFC, lower case, punycode.
    ["Bücher.Example", ["https://xn--bcher-kva.example"]],
    ["http://my-nas.example/sub/path/", ["http://my-nas.example/sub/path"]],
  ])("%s is tested as %j", (typed, candidates) => {
    expect(normaliseServerAddress(typed)).toEqual({ phase: "typed", candidates });
  });

  it.each([
    ["", "empty"],
    ["   ", "empty"],
    ["user@tasks.example.org", "invalid"],
    ["tasks.example.org/?x=1", "invalid"],
    ["tasks.example.org#top", "invalid"],
    ["tasks example.org", "invalid"],
    ["tasks.example.org\\x", "invalid"],
    ["ftp://tasks.example.org", "invalid"],
    ["javascript://x.org", "invalid"],
    ["https://", "invalid"],
    ["tasks.example.org:0", "invalid"],
    ["tasks.example.org:65536", "invalid"],
    ["tasks.example.org:", "invalid"],
    ["tasks.example.org:80a", "invalid"],
    ["tasks.example.org/a//b", "invalid"],
    ["01.2.3.4", "invalid"],
    ["256.1.1.1", "invalid"],
    ["1.2.3", "invalid"],
    ["-tasks.example.org", "invalid"],
    ["tasks-.example.org", "invalid"],
    ["tasks..example.org", "invalid"],
    ["tasks.example.org.", "invalid"],
    [`${"a".repeat(64)}.example`, "invalid"],
    ["tasks_1.example", "invalid"],
    ["[::1", "invalid"],
    ["[fe80::1%eth0]", "invalid"],
    ["[not:an:address]", "invalid"],
    ["a:b:c", "invalid"],
  ])("%j is %s", (typed, phase) => {
    expect(normaliseServerAddress(typed)).toEqual({ phase, candidates: [] });
  });
});
