// The fixture server: a faithful stand-in for the remote of the sync API and of accounts (with --auth accounts
// the sync calls need a signed-in user), and, as they come, of shares and AI; listening on 127.0.0.1 only. The
// first line it prints is {"url": ...}.
import { readFileSync } from "node:fs";
import { createFixtureServer } from "./lib/server.mjs";

function readArgs(argv) {
  const options = { port: 0, pageMax: 5000 };
  for (let i = 0; i < argv.length; i++) {
    const value = argv[i + 1];
    const number = Number(value);
    if (argv[i] === "--port" && Number.isInteger(number) && number >= 0 && number < 65536) options.port = number;
    else if (argv[i] === "--page-max" && Number.isInteger(number) && number > 0) options.pageMax = Math.min(number, 5000);
    else if (argv[i] === "--auth" && (value === "accounts" || value === "none")) options.auth = value;
    else if ((argv[i] === "--tls-cert" || argv[i] === "--tls-key") && value) (options.tlsFiles ??= {})[argv[i].slice(6)] = value;
    else {
      process.stderr.write(`fixture-server: bad argument ${argv[i]} ${value ?? ""}\n`);
      process.exit(2);
    }
    i++;
  }
  return options;
}

const options = readArgs(process.argv.slice(2));
if (options.tlsFiles) {
  if (!options.tlsFiles.cert || !options.tlsFiles.key) {
    process.stderr.write("fixture-server: --tls-cert and --tls-key go together\n");
    process.exit(2);
  }
  options.tls = { cert: readFileSync(options.tlsFiles.cert), key: readFileSync(options.tlsFiles.key) };
}
const server = createFixtureServer(options);
server.listen(options.port).then((url) => process.stdout.write(JSON.stringify({ url }) + "\n"));
const stop = () => server.close().then(() => process.exit(0));
process.on("SIGTERM", stop);
process.on("SIGINT", stop);
