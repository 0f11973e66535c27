// Asks for a sign-in by itself when the session of the open source ends (sync was refused, or an account request
// was): the sign-in dialog when nothing else is open over the window, else the "signInToSync" banner, whose action
// opens the dialog. One prompt runs at a time; further endings while it asks are the same ending.
import type { Logger } from "../platform/bridge";

/** What the window lends the prompt: its screens. */
export interface SignInPromptHost {
  /** Another dialog (or any modal layer) is open over the window. */
  dialogOpen(): boolean;
  /** Opens the sign-in dialog of the open source on its password step, saying the session ended; resolves true
   *  once the user signed in, false when the dialog was dismissed. */
  signIn(email: string | null): Promise<boolean>;
  /** Shows the "signInToSync" banner; its action calls `open`. */
  showBanner(open: () => void): void;
  clearBanner(): void;
  /** A failure the user should hear of ("admin.err.generic"). */
  genericError(): void;
}

export interface SignInPrompt {
  /** The session of the open source ended: ask the user to sign in again. */
  prompt(): void;
  /** The window's screens are up; a prompt asked before runs now. Answers the detach. */
  attach(host: SignInPromptHost): () => void;
  dispose(): void;
}

export interface SignInPromptOptions {
  /** The account's e-mail as the replica knows it, to fill the form. */
  accountEmail(): string | null;
  /** The user signed in again: the sync service resumes. */
  signedIn(): Promise<unknown>;
  log: Logger;
}

/**
 * The main window's sign-in prompt.
 *
 *     const prompt = createSignInPrompt({ accountEmail: () => sync.accountEmail(), signedIn: () => sync.signedIn(), log });
 *     const detach = prompt.attach(host);     // once the shell shows
 *     prompt.prompt();                        // from the sync service's promptSignIn hook
 */
export function createSignInPrompt(options: SignInPromptOptions): SignInPrompt {
  let host: SignInPromptHost | null = null;
  let asking = false;
  let waiting = false;
  let disposed = false;

  const open = () => {
    const shown = host;
    if (disposed || asking || !shown) return;
    asking = true;
    shown.signIn(options.accountEmail()).then(
      (signedIn) => {
        asking = false;
        if (disposed) return;
        if (!signedIn) {
          shown.showBanner(open);
          return;
        }
        shown.clearBanner();
        options.signedIn().catch(() => shown.genericError());
      },
      () => {
        asking = false;
        options.log("[account] the sign-in dialog could not be shown");
        if (!disposed) shown.showBanner(open);
      },
    );
  };

  return {
    prompt() {
      if (disposed || asking) return;
      if (!host) {
        waiting = true;
        return;
      }
      if (host.dialogOpen()) host.showBanner(open);
      else open();
    },
    attach(next) {
      host = next;
      if (waiting) {
        waiting = false;
        this.prompt();
      }
      return () => {
        if (host === next) host = null;
      };
    },
    dispose() {
      disposed = true;
      host = null;
    },
  };
}
