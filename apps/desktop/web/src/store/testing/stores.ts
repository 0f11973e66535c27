// Fresh migrated stores for tests that talk to the real store through the driver: each call opens a new file
// in the driver's data root and brings it to the latest schema with the tests' origin.
import { openStoreExecutor, type SqlExecutor } from "../executor";
import { migrateStore } from "../migrations/runner";
import type { Driver } from "./driverHarness";

/** The origin that test stores stamp into row_origin. */
export const TEST_ORIGIN = "dev_test";

let counter = 0;

/** A file name no other store of this test process has. */
export function newStoreFile(prefix = "store"): string {
  return `${prefix}-${process.pid}-${++counter}.db`;
}

/**
 * Opens and migrates a new store file; the caller closes it (or lets the driver's stop() take it away).
 *
 * @example
 *   const db = await openMigratedStore(driver, "compiler");
 */
export async function openMigratedStore(driver: Driver, prefix = "store", window = "main", file = newStoreFile(prefix)): Promise<SqlExecutor> {
  const db = openStoreExecutor(file, driver.bridge(window));
  await migrateStore(db, { origin: TEST_ORIGIN });
  return db;
}
