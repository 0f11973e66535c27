// What only the main window's container builds: quitting's reads of the store, the first run's backup and 1.x
// adapters, the account services and the sync bindings. The main window loads this beside the container; the other
// windows never load it, nor what it pulls in.
export { createQuitData } from "./quitData";
export { createBackupRestoreAdapter, createV1ImportAdapter } from "../backup/firstRun";
export { createAccountServices } from "../account/accountServices";
export { BindingRegistry } from "../sync/binding/bindingRegistry";
export { createSignInPrompt } from "../account/signInPrompt";
export { createSharingSlot } from "../sharing/slot";
