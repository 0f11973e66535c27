// Starting the open store's sync from the main window once its data has loaded: the binding's parts over the
// container (the platform's fetch, clock, replicas and journal, the account tokens, the binding registry) and the
// window's sync façade. The shell lends the sign-in step, which needs its screens.
import { ensureDeviceId } from "../boot/deviceId";
import { randomIdGenerator } from "../domain/ids";
import { createTranslator } from "../i18n/translator";
import { openStoreExecutor } from "../store/executor";
import { startOpenStoreSync } from "../sync/binding/openStoreSync";
import type { StartedSync } from "../sync/binding/startSync";
import type { AppContainer } from "./container";

export interface MainSyncPorts {
  /** Shows the sign-in dialog for a source; answers whether the user signed in. */
  signIn(sourceId: string): Promise<boolean>;
  /** The status fell into sign-in after working: ask the user to sign in again (default: the container's prompt). */
  promptSignIn?: () => void;
  log: (line: string) => void;
}

const NOT_STARTED: StartedSync = { kind: "none" };

/**
 * Starts sync for the main window's store; answers what started (nothing without an active source record, a
 * token store or a binding registry, as in other windows).
 *
 *     const started = await startMainSync(container, { signIn, log });
 */
export async function startMainSync(container: AppContainer, ports: MainSyncPorts): Promise<StartedSync> {
  const { platform, active, accounts, bindings } = container;
  if (container.role !== "main" || !active || !accounts || !bindings) return NOT_STARTED;
  const prompt = container.signInPrompt;
  const promptSignIn = ports.promptSignIn ?? (prompt ? () => prompt.prompt() : undefined);
  // The quit path stops sync once the relaunch is certain (a quit dialog may still be cancelled).
  const relaunch = () => {
    platform.bus.emit("app:reload", {});
    platform.lifecycle.relaunch();
  };
  return startOpenStoreSync({
    active,
    db: container.repos.context.executor,
    storage: platform.storage,
    fetch: (input, init) => platform.fetch(input, init),
    clock: platform.clock,
    tokens: accounts.tokens,
    journal: platform.journal,
    removeReplica: (sourceId) => platform.replicas.remove(sourceId),
    openDeviceStore: async () => {
      if (active.source.kind === "device") return null;
      const db = openStoreExecutor("nimbra.db", platform);
      return { db, origin: ensureDeviceId(platform.storage, () => platform.ids.next("task")), close: () => db.close() };
    },
    registry: bindings,
    facade: container.sync,
    signIn: (id) => ports.signIn(id),
    ...(promptSignIn ? { promptSignIn } : {}),
    relaunch,
    log: ports.log,
    ...(container.sharing
      ? {
          sharing: {
            slot: container.sharing,
            ids: randomIdGenerator,
            copyName: (name: string) =>
              createTranslator({ language: document.documentElement.lang === "ar" ? "ar" : "en" }).tt("share.endedCopyName", { name }),
          },
        }
      : {}),
  });
}
