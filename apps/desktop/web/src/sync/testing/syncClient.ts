// One sync round of a device as a process of its own (run with tsx), so a test can kill the engine and its
// store together with SIGKILL. Usage: syncClient.ts <home> <fixture url> <name>. Prints {"round": ...} when
// the round ended, or {"error": ...}.
import { startDevice } from "./devices";

const [home, url, name] = process.argv.slice(2);
const device = await startDevice(name!, url!, { home: home! });
try {
  const round = await device.channel.sync(device.transport);
  process.stdout.write(JSON.stringify({ round }) + "\n");
} catch (failure) {
  process.stdout.write(JSON.stringify({ error: String(failure) }) + "\n");
}
await device.db.close();
// the folders belong to the test: end the driver without removing them
await device.driver.kill();
