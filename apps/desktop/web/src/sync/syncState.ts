// What the window knows of its data source's sync, as the title bar's badge, the banners and the tray show it.
export type SyncState = "local" | "synced" | "syncing" | "first-sync" | "pending" | "offline" | "error" | "signin";
