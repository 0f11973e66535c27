// The Account page of the settings.
//
// Props (`services: AccountPageServices`, built over the container by the settings frame, or scripted by tests):
// - source: the open source {kind "device" | "online" | "server", id, name}; for This device the page offers
//   signing in and signing up to the online service;
// - store: the AccountStore of the open remote source (null for This device);
// - sharing(): shares joined and owned from the shares cache (null while unknown: the part is hidden);
// - keyringState(): where tokens are kept ("available", "locked", "unavailable": memory only);
// - signIn(signUp): opens the sign-in dialog (on its sign-up step when asked);
// - copy(text), saveRecoveryCodes(codes), printRecoveryCodes(codes), openPasskeys(), openSharing(), toast(key, params);
// - pendingCount(), failedWrites(), online(), syncNow(), signOut(choice, deleted): for the sign-out and delete flows.
import { createSignal, For, Match, onMount, Show, Switch } from "solid-js";
import { AccountError, type SessionRecord } from "../../account/accountApi";
import type { AccountStore } from "../../account/accountStore";
import { useTexts } from "../language";
import { PasswordForm } from "../account/PasswordForm";
import { ProfileForm } from "../account/ProfileForm";
import { SignOutPanel, type SignOutServices } from "../account/SignOutPanel";
import { TwoStepSection, type TwoStepServices } from "../account/TwoStepSection";
import type { SharingSummary } from "./accountSharing";
import "../account/account.css";

export interface AccountPageServices extends TwoStepServices, SignOutServices {
  source: { kind: "device" | "online" | "server"; id: string; name: string };
  store: AccountStore | null;
  sharing(): SharingSummary | null;
  signIn(signUp: boolean): void;
  openPasskeys(): void;
  openSharing(): void;
}

const appLabel = (s: SessionRecord): string | null =>
  s.app === "desktop" ? "acct.x.appWindows" : s.app === "android" ? "acct.x.appAndroid" : s.app === "web" || s.app === "admin" ? "acct.x.appWeb" : null;

export function AccountPage(props: { services: AccountPageServices }) {
  const t = useTexts();
  const s = props.services;
  const store = () => s.store;
  const [dialog, setDialog] = createSignal<"signOut" | "delete" | null>(null);
  const [editing, setEditing] = createSignal(false);
  const [changing, setChanging] = createSignal(false);

  onMount(() => {
    const st = store();
    if (!st) return;
    void st.loadIdentity().then(() => {
      if (st.state.identity === "ready") {
        void st.loadSessions();
        void st.loadPasskeys();
      }
    });
  });

  const keyringNotice = () => {
    const k = store()?.state.keyring;
    return k === "locked" ? "acct.keyring.locked" : k === "unavailable" ? "acct.keyring.unavailable" : k === "available" ? "acct.keyring.available" : null;
  };

  return (
    <div class="account-page" data-page="settings-account">
      <h1>{t()("acct.title")}</h1>
      <Show
        when={s.source.kind !== "device" && store()}
        fallback={
          <section data-part="device">
            <p>{t()("acct.deviceHint")}</p>
            <button type="button" class="btn btn--primary" data-action="sign-in" onClick={() => s.signIn(false)}>
              {t()("acct.signIn")}
            </button>
            <button type="button" class="btn" data-action="sign-up" onClick={() => s.signIn(true)}>
              {t()("auth.createAccount")}
            </button>
          </section>
        }
      >
        {(st) => (
          <>
            <Show when={keyringNotice()}>
              {(key) => (
                <p data-field="keyring" data-state={st().state.keyring ?? ""} role={key() === "acct.keyring.available" ? undefined : "status"}>
                  {t()(key())}
                </p>
              )}
            </Show>
            <Switch>
              <Match when={st().state.identity === "signedOut"}>
                <section data-part="signed-out">
                  <p>{t()("acct.signedOutHint", { source: s.source.name })}</p>
                  <button type="button" class="btn btn--primary" data-action="sign-in" onClick={() => s.signIn(false)}>
                    {t()("acct.signIn")}
                  </button>
                </section>
              </Match>
              <Match when={st().state.identity === "error"}>
                <p role="alert" data-state="load-failed">
                  {t()("acct.loadFailed")}
                </p>
              </Match>
              <Match when={st().state.identity !== "ready"}>
                <p role="status" data-state="loading">
                  {t()("acct.loading")}
                </p>
              </Match>
              <Match when={st().state.profile}>
                {(profile) => (
                  <>
                    <section data-part="profile">
                      <h2 data-field="name">{profile().displayName || profile().email}</h2>
                      <p>
                        <span dir="ltr" data-field="email">
                          {profile().email}
                        </span>{" "}
                        <span class="badge" data-field="source">
                          {s.source.kind === "online" ? t()("acct.x.online") : s.source.name}
                        </span>
                        <Show when={!profile().emailVerified && profile().email !== ""}>
                          {" "}
                          <span data-field="unverified">{t()("acct.x.unverified")}</span>{" "}
                          <button type="button" class="btn" data-action="send-link" onClick={() => void sendLink(st(), s, profile().email)}>
                            {t()("acct.x.sendLinkAgain")}
                          </button>
                        </Show>
                      </p>
                      <Show when={editing()} fallback={<button type="button" class="btn" data-action="edit-profile" onClick={() => setEditing(true)}>{t()("acct.x.editProfile")}</button>}>
                        <ProfileForm store={st()} onDone={(saved) => { setEditing(false); if (saved) s.toast("acct.x.profileSaved"); }} />
                      </Show>
                    </section>
                    <section data-part="password">
                      <h2>{t()("acct.x.password")}</h2>
                      <Show when={changing()} fallback={<button type="button" class="btn" data-action="change-password" onClick={() => setChanging(true)}>{t()("acct.x.changePassword")}</button>}>
                        <PasswordForm store={st()} onDone={(changed) => { setChanging(false); if (changed) s.toast("acct.x.passwordChanged"); }} />
                      </Show>
                    </section>
                    <TwoStepSection store={st()} services={s} />
                    <section data-part="passkeys">
                      <h2>{t()("acct.x.passkeys")}</h2>
                      <Switch>
                        <Match when={st().state.passkeys.status === "error"}>
                          <p role="alert">{t()("acct.x.listFailed")}</p>
                        </Match>
                        <Match when={st().state.passkeys.status === "ready" && (st().state.passkeys as { items: { id: string; name: string | null; createdAt: string }[] }).items}>
                          {(items) => (
                            <Show when={items().length > 0} fallback={<p>{t()("acct.x.noPasskeys")}</p>}>
                              <ul data-field="passkeys">
                                <For each={items()}>
                                  {(p) => (
                                    <li>
                                      {p.name ?? ""} {t()("acct.x.added", { date: p.createdAt.slice(0, 10) })}{" "}
                                      <button
                                        type="button"
                                        class="btn"
                                        data-action="remove-passkey"
                                        onClick={() => window.confirm(t()("acct.x.removePasskey")) && void st().removePasskey(p.id).catch(() => s.toast("admin.err.generic"))}
                                      >
                                        {t()("common.remove")}
                                      </button>
                                    </li>
                                  )}
                                </For>
                              </ul>
                            </Show>
                          )}
                        </Match>
                      </Switch>
                      <button type="button" class="btn" data-action="add-passkey" onClick={() => s.openPasskeys()}>
                        {t()("acct.x.addPasskey")}
                      </button>
                    </section>
                    <section data-part="sessions">
                      <h2>{t()("acct.x.sessions")}</h2>
                      <Switch>
                        <Match when={st().state.sessions.status === "error"}>
                          <p role="alert">{t()("acct.x.listFailed")}</p>
                        </Match>
                        <Match when={st().state.sessions.status === "ready" && (st().state.sessions as { items: SessionRecord[] }).items}>
                          {(items) => (
                            <ul data-field="sessions">
                              <For each={items()}>
                                {(session) => (
                                  <li data-current={session.current}>
                                    {appLabel(session) ? t()(appLabel(session)!) : (session.clientName ?? "")} · {session.device ?? session.os ?? ""}
                                    <Show when={session.current} fallback={
                                      <button type="button" class="btn" data-action="revoke-session" onClick={() => void st().revokeSession(session.id).catch(() => s.toast("admin.err.generic"))}>
                                        {t()("acct.x.revoke")}
                                      </button>
                                    }>
                                      {" "}({t()("acct.x.thisDevice")})
                                    </Show>
                                  </li>
                                )}
                              </For>
                            </ul>
                          )}
                        </Match>
                      </Switch>
                      <button type="button" class="btn" data-action="revoke-others" onClick={() => void st().revokeOtherSessions().catch(() => s.toast("admin.err.generic"))}>
                        {t()("acct.x.revokeOthers")}
                      </button>
                    </section>
                    <Show when={s.sharing()}>
                      {(sharing) => (
                        <section data-part="sharing">
                          <h2>{t()("acct.x.sharing")}</h2>
                          <p>{t()("acct.x.sharingSummary", { joined: sharing().joined, owned: sharing().owned })}</p>
                          <button type="button" class="btn" data-action="open-sharing" onClick={() => s.openSharing()}>
                            {t()("acct.x.sharingLink")}
                          </button>
                        </section>
                      )}
                    </Show>
                    <section data-part="leave">
                      <button type="button" class="btn" data-action="sign-out" onClick={() => setDialog("signOut")}>
                        {t()("acct.x.signOut")}
                      </button>
                      <button type="button" class="btn btn--danger" data-action="delete-account" onClick={() => setDialog("delete")}>
                        {t()("acct.x.delete")}
                      </button>
                    </section>
                  </>
                )}
              </Match>
            </Switch>
            <Show when={dialog()}>
              {(mode) => <SignOutPanel mode={mode()} sourceName={s.source.name} store={st()} services={s} onClose={() => setDialog(null)} />}
            </Show>
          </>
        )}
      </Show>
    </div>
  );
}

async function sendLink(store: AccountStore, s: AccountPageServices, email: string) {
  try {
    const r = await store.sendEmailVerification();
    if (r === "alreadyVerified") {
      s.toast("acct.x.emailConfirmed");
      await store.loadIdentity();
    } else s.toast("acct.x.linkSent", { email });
  } catch (e) {
    s.toast(e instanceof AccountError && e.code === "resend_cooldown" ? "acct.x.linkWait" : "admin.err.generic");
  }
}
