// Signing out of a remote source (also after the account was deleted): the local copy kept or removed, the
// credentials cleared, the refresh token revoked at the source (awaited for a short while, since the relaunch
// that follows would cut the request off), then the program reopens on This device.
import * as v from "valibot";
import type { Logger } from "../platform/bridge";
import type { DeviceStorage } from "../platform/storage";
import { SOURCE_KEYS } from "../boot/activeSource";
import type { FetchLike } from "./http";
import type { ReplicaCopy } from "./replica";
import { revokeRefreshToken } from "./signInCalls";
import type { TokenStore } from "./tokens";

export const SIGNED_OUT_TOAST = "nimbra.session.signedOutToast";
export const ACCOUNT_DELETED_TOAST = "nimbra.session.accountDeletedToast";
export const REVOKE_WAIT_MS = 3000;

export interface SignOutOptions {
  sourceId: string;
  origin: string | null;
  choice: "keep" | "remove";
  toast: typeof SIGNED_OUT_TOAST | typeof ACCOUNT_DELETED_TOAST;
  tokens: TokenStore;
  replica: ReplicaCopy;
  fetch: FetchLike;
  storage: DeviceStorage;
  log: Logger;
  /** Emits "app:reload" to every window and relaunches the program. */
  reload: () => void;
  wait?: (ms: number) => Promise<void>;
}

const sleep = (ms: number) => new Promise<void>((done) => setTimeout(done, ms));

/** Signs out; throws (before anything is cleared) when the local copy could not be kept or removed. */
export async function signOut(o: SignOutOptions): Promise<void> {
  const record = await o.tokens.load(o.sourceId);
  if (o.choice === "remove") {
    await o.replica.removeCopy();
    await o.tokens.forget(o.sourceId);
  } else {
    await o.replica.keepCopy();
    await o.tokens.clear(o.sourceId);
  }
  if (record) {
    const controller = new AbortController();
    const revoke = revokeRefreshToken(o.fetch, o.origin, record.refreshToken, controller.signal).then((status) => {
      if (status < 200 || status >= 300) o.log(`[sign-out] revoke answered ${status}`);
    });
    await Promise.race([revoke, (o.wait ?? sleep)(REVOKE_WAIT_MS).then(() => controller.abort())]);
  }
  const written = o.storage.write(SOURCE_KEYS.active, "local");
  if (!written.ok) o.log(`[sign-out] This device not opened: ${written.reason}`);
  o.storage.write(o.toast, true);
  o.reload();
}

/** Shows the toast of the last sign-out once: answers its kind and removes the flag. */
export function takeSignOutToast(storage: DeviceStorage): "signedOut" | "accountDeleted" | null {
  const read = (key: string) => storage.read(key, v.boolean(), false);
  for (const [key, kind] of [
    [ACCOUNT_DELETED_TOAST, "accountDeleted"],
    [SIGNED_OUT_TOAST, "signedOut"],
  ] as const) {
    if (read(key)) {
      storage.remove(key);
      return kind;
    }
  }
  return null;
}
