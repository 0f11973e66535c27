// The backup page's services over a window's container: export through the save dialog, files through the
// open dialog, checks and restore through the container's backup adapter; a restore tells this window (the
// reload) and every other window that the restored data and the locks changed.
import { backupMaxBytes } from "../../backup/read";
import { countRowsToTombstone } from "../../backup/restore";
import { createBackupService } from "../../backup/service";
import type { BackupSource } from "../../backup/format";
import type { AppContainer } from "../../container/container";
import { BUILD } from "../../crash/diagnostics";
import type { BackupPageServices } from "./BackupPage";

const MIB = 1_048_576;

function sourceOf(container: AppContainer): BackupSource {
  const source = container.source as { kind: "device" | "online" | "server"; id: string; url?: string };
  return { kind: source.kind, label: source.kind === "server" ? (source.url ?? source.id) : source.kind };
}

export function createBackupPageServices(
  container: AppContainer,
  options: { toast(key: string, params?: Record<string, number | string>): void; changed(entities: string[]): void },
): BackupPageServices {
  const now = () => new Date(container.platform.clock.now()).toISOString();
  const service = createBackupService({
    repos: container.repos,
    now,
    changed: options.changed,
    announce: (entities) => container.platform.bus.emit("data:changed", { entities }),
  });
  const adapter = () => {
    const restore = container.options.backupRestore;
    if (!restore) throw new Error("restoring backups is not available here");
    return restore;
  };
  return {
    maxMb: backupMaxBytes() / MIB,
    async exportNow() {
      const { name, bytes } = await service.export({ appVersion: BUILD.version, source: sourceOf(container) });
      const saved = await container.platform.files.saveBackup(name, bytes);
      return saved.status === "saved" ? { status: "saved", name, path: saved.path } : { status: "cancelled" };
    },
    openFile: () => container.platform.files.openBackup(),
    validate: (bytes) => adapter().validate(bytes),
    tombstoneCount: (read) => countRowsToTombstone(container.repos, read),
    restore: (read) => service.restore(read),
    toast: options.toast,
  };
}
