// A device's sync work as a process of its own (run with tsx), so a test can kill the engine and its store
// together with SIGKILL, or sync the program's own data folder while the program is closed.
// Usage: syncClient.ts <home> <fixture url> <name> [sync | seed | titles]
//   sync: one round; seed: a list "Groceries" with tasks "Milk" and "Bread", then a round;
//   titles: a round, then the live tasks' titles.
// Prints {"round": ...} when the round ended (with "titles" or "list" when asked), or {"error": ...}.
import { putList, putTask, stamp, startDevice } from "./devices";

const [home, url, name, command = "sync"] = process.argv.slice(2);
const device = await startDevice(name!, url!, { home: home! });
try {
  const out: Record<string, unknown> = {};
  if (command === "seed") {
    await putList(device.db, "list_groceries", "Groceries", stamp(1));
    await putTask(device.db, "task_milk", "list_groceries", "Milk", stamp(1));
    await putTask(device.db, "task_bread", "list_groceries", "Bread", stamp(2));
    out.list = "list_groceries";
  }
  out.round = await device.channel.sync(device.transport);
  if (command === "titles") {
    out.titles = (await device.db.select("SELECT title FROM tasks WHERE deleted_at IS NULL ORDER BY title")).map((r) => r.title);
  }
  process.stdout.write(JSON.stringify(out) + "\n");
} catch (failure) {
  process.stdout.write(JSON.stringify({ error: String(failure) }) + "\n");
}
await device.db.close();
// the folders belong to the caller: end the driver without removing them
await device.driver.kill();
