// What the assistant needs of the data source and its sync, held by this small interface so the assistant does
// not depend on how sync is built. The main window hands in the real one; tests hand in a fake.
export interface AiSource {
  /** "device" for This device; "online" or "server" for a remote source. */
  kind: "device" | "online" | "server";
  /** The server's label for a self-hosted server (the online service is named by the text "app.online"). */
  label: string | null;
  /** Where the assistant is asked: the remote's own address; for This device the online service's, if any. */
  address: string | null;
}

export interface AiSyncPort {
  /** The open source. */
  source(): AiSource;
  /** This device only: whether sign-in tokens of the online service exist. */
  hasOnlineTokens(): Promise<boolean>;
  /** Whether sync reports offline now. */
  offline(): boolean;
  /** The credential at request time: the access token, else the source's API key; null when there is none. */
  credential(): Promise<string | null>;
  /** Refreshes the access token once: "refreshed" when a new one can be read. */
  refresh(): Promise<string>;
}
