// Signing out of the open source and deleting the account: the pending and failed-write counts, the choice to
// keep or remove the local copy, and the deletion's confirmation by e-mail, password and (with two-step on) a code.
import { createResource, createSignal, Show } from "solid-js";
import { AccountError } from "../../account/accountApi";
import type { AccountStore } from "../../account/accountStore";
import { useTexts } from "../language";

export interface SignOutServices {
  /** Changes not synced yet; null when they could not be counted. */
  pendingCount(): Promise<number | null>;
  /** Entries of the failed-writes journal; null when it could not be read. */
  failedWrites(): Promise<number | null>;
  online(): boolean;
  /** Syncs now; true when the round succeeded. */
  syncNow(): Promise<boolean>;
  /** Signs out (the program then reopens on This device). */
  signOut(choice: "keep" | "remove", deleted: boolean): Promise<void>;
}

const DELETE_ERRORS: Readonly<Record<string, string>> = {
  confirmation_mismatch: "acct.x.deleteMismatch",
  invalid_password: "acct.x.wrongPassword",
  invalid_code: "auth.mfaInvalid",
  last_admin: "acct.x.deleteLastAdmin",
  locked: "acct.x.deleteLocked",
};

export function SignOutPanel(props: { mode: "signOut" | "delete"; sourceName: string; store: AccountStore; services: SignOutServices; onClose: () => void }) {
  const t = useTexts();
  const [choice, setChoice] = createSignal<"keep" | "remove">("keep");
  const [pending] = createResource(() => props.services.pendingCount().catch(() => null));
  const [failed, { refetch }] = createResource(() => props.services.failedWrites().catch(() => null));
  const [error, setError] = createSignal<string | null>(null);
  const [deleted, setDeleted] = createSignal(false);
  const [busy, setBusy] = createSignal(false);
  const [email, setEmail] = createSignal("");
  const [password, setPassword] = createSignal("");
  const [code, setCode] = createSignal("");
  const profile = () => props.store.state.profile;
  const n = () => pending() ?? 0;

  const signOut = async () => {
    setBusy(true);
    setError(null);
    try {
      await props.services.signOut(choice(), deleted());
    } catch {
      setError(deleted() ? "acct.x.deleteSignOutFailed" : "admin.err.generic");
    } finally {
      setBusy(false);
    }
  };

  // Signs out only once the pending changes reached the source; a failed round keeps the user signed in.
  const syncFirst = async () => {
    setBusy(true);
    setError(null);
    const ok = await props.services.syncNow().catch(() => false);
    setBusy(false);
    if (ok) await signOut();
    else setError("sync.errorDetail");
  };

  const deleteAccount = async () => {
    if (email().trim().toLowerCase() !== (profile()?.email ?? "").trim().toLowerCase()) {
      setError("acct.x.deleteMismatch");
      return;
    }
    setBusy(true);
    setError(null);
    try {
      await props.store.deleteAccount({ confirm: email().trim(), password: password(), ...(profile()?.mfaEnabled ? { code: code().trim() } : {}) });
      setPassword("");
      setDeleted(true);
    } catch (e) {
      setBusy(false);
      setError((e instanceof AccountError && e.code !== null && DELETE_ERRORS[e.code]) || "acct.x.deleteFailed");
      return;
    }
    setBusy(false);
    await signOut();
  };

  return (
    <div class="panel__confirm" role="dialog" aria-modal="true" data-dialog={props.mode === "delete" ? "deleteAccount" : "signOut"}>
      <strong>{props.mode === "delete" ? t()("acct.x.delete") : t()("signout.titleSrc", { source: props.sourceName })}</strong>
      <Show when={props.mode === "delete"}>
        <p>{t()("acct.x.deleteHint")}</p>
        <label>
          {t()("auth.email")} <input data-field="delete-email" type="email" dir="ltr" value={email()} onInput={(e) => setEmail(e.currentTarget.value)} />
        </label>
        <label>
          {t()("auth.password")} <input data-field="delete-password" type="password" value={password()} onInput={(e) => setPassword(e.currentTarget.value)} />
        </label>
        <Show when={profile()?.mfaEnabled}>
          <label>
            {t()("auth.code")} <input data-field="delete-code" dir="ltr" autocomplete="one-time-code" value={code()} onInput={(e) => setCode(e.currentTarget.value)} />
          </label>
        </Show>
      </Show>
      <Show when={n() > 0}>
        <p data-field="unsynced">
          {t()("signout.unsyncedTitle", { n: n() })} {props.services.online() ? t()("signout.unsyncedBody") : t()("signout.offlineNote")}
        </p>
      </Show>
      <Show when={!failed.loading}>
        <Show
          when={failed() !== null}
          fallback={
            <p role="alert" data-field="failed-unknown">
              {t()("admin.err.generic")}{" "}
              <button type="button" class="btn" data-action="count-again" onClick={() => void refetch()}>
                {t()("signout.retryCount")}
              </button>
            </p>
          }
        >
          <Show when={(failed() ?? 0) > 0}>
            <p data-field="failed-writes">{t()("signout.failedCount", { n: failed()! })}</p>
          </Show>
        </Show>
      </Show>
      <fieldset>
        <label>
          <input type="radio" name="copy" data-field="keep" checked={choice() === "keep"} onChange={() => setChoice("keep")} /> {t()("signout.keep")} — {t()("signout.keepHint")}
        </label>
        <label>
          <input type="radio" name="copy" data-field="remove" checked={choice() === "remove"} onChange={() => setChoice("remove")} /> {t()("signout.remove")} —{" "}
          {t()("signout.removeHintSrc", { source: props.sourceName })}
          <Show when={choice() === "remove" && n() > 0}> {t()("signout.removeLoss", { n: n() })}</Show>
        </label>
      </fieldset>
      <Show when={error()}>{(key) => <p role="alert" data-error="sign-out">{t()(key(), { source: props.sourceName })}</p>}</Show>
      <div class="panel__actions">
        <button type="button" class="btn" data-action="sign-out-cancel" disabled={busy() || deleted()} onClick={() => props.onClose()}>
          {t()("common.cancel")}
        </button>
        <Show when={props.mode === "signOut" && n() > 0}>
          <button type="button" class="btn" data-action="sync-first" disabled={busy() || !props.services.online()} onClick={() => void syncFirst()}>
            {t()("signout.syncFirst")}
          </button>
        </Show>
        <Show
          when={props.mode === "delete" && !deleted()}
          fallback={
            <button type="button" class="btn btn--primary" data-action="sign-out-confirm" disabled={busy() || failed.loading || failed() === null} onClick={() => void signOut()}>
              {deleted() ? t()("acct.x.retrySignOut") : t()("signout.confirm")}
            </button>
          }
        >
          <button
            type="button"
            class="btn btn--danger"
            data-action="delete-confirm"
            disabled={busy() || failed.loading || failed() === null || email().trim() === "" || password() === ""}
            onClick={() => void deleteAccount()}
          >
            {t()("acct.x.delete")}
          </button>
        </Show>
      </div>
    </div>
  );
}
