// The data-location step's view of the data-source flow: which places it may offer, checking a server's
// address, and switching the data source (which reloads the window). The main window hands in the flow of
// the data sources; `deviceOnlyLocation` stands in where that flow is not there and offers only this device.
import type { SignInDialogProps } from "../account/SignInDialog";
import type { SignInRequest } from "../sources/sourcesServices";

export type DataChoice = { kind: "device" } | { kind: "online" } | { kind: "server"; address: string };

export type ServerCheck = { ok: true; version: string } | { ok: false; key: string };

export interface DataLocationFlow {
  readonly offers: { readonly online: boolean; readonly server: boolean };
  /** Asks the server at the address who it is. */
  check(address: string): Promise<ServerCheck>;
  /**
   * Gets the switch to a place ready: the id of the source it will open and the switch itself, which reloads
   * the window. Staying on this device needs no switch (null).
   */
  prepare(choice: DataChoice): Promise<{ sourceId: string; commit(): Promise<void> } | null>;
  /** The sign-in a switch asks for, shown over setup; absent where no place needs one. */
  readonly signIn?: {
    request(): SignInRequest | null;
    dialog(request: SignInRequest): SignInDialogProps | null;
  };
}

export const deviceOnlyLocation: DataLocationFlow = Object.freeze({
  offers: { online: false, server: false },
  check: async (): Promise<ServerCheck> => ({ ok: false, key: "onb.data.checkFailed" }),
  prepare: async () => null,
});
