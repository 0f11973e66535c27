// The sign-in dialog: password, two-step code, recovery code, help, sign-up and the browser wait, over the
// sign-in machine and its controller. Passwords and codes live only in this dialog's fields and are cleared when
// it closes.
import { createSignal, Match, onCleanup, Show, Switch } from "solid-js";
import type { BrowserSignIn } from "../../account/browserSignIn";
import { insecureAddress } from "../../account/http";
import { PASSWORD_MAX, PASSWORD_MIN, signUpProblems, type SignInCalls, type SignInFailure, type SignUpField, type SignUpProblem } from "../../account/signInCalls";
import { SignInController } from "../../account/signInController";
import { initialSnapshot, SignInMachine, type SignInSnapshot, type SignInSource, type SignInStep } from "../../account/signInMachine";
import type { TokenClock } from "../../account/tokens";
import type { KeyringState } from "../../platform/services";
import { Dialog } from "../layers/Dialog";
import { useTexts } from "../language";
import { useTranslator } from "../translatorContext";
import "./account.css";

export interface SignInDialogProps {
  request: { sourceId: string; src: SignInSource; sourceName: string; step?: SignInStep; email?: string; expired?: boolean; error?: SignInFailure; retryMin?: number };
  calls: SignInCalls;
  browser: BrowserSignIn | null;
  clock: TokenClock;
  lang: () => "en" | "ar";
  theme: () => "light" | "dark";
  /** The support address for the help step (online service only); null: no such action. */
  supportAddress: string | null;
  copyLink(url: string): void;
  /** Where the tokens went: anything but "available" keeps them for this run only. */
  keyringState(): Promise<KeyringState>;
  /** Signed in; `memoryOnly`: the host warns with "auth.keyringMemory" that the sign-in will not outlast this run. */
  onSignedIn(memoryOnly: boolean): void;
  onDismissed(expired: boolean): void;
}

const ERROR_TEXT: Partial<Record<SignInFailure, string>> = {
  required: "auth.reqEmail",
  requiredPassword: "auth.reqPassword",
  credentials: "auth.error",
  mfaExpired: "auth.mfaExpired",
  server: "auth.serverError",
  browserTimeout: "auth.browserTimeout",
  passkeyFailed: "auth.serverError",
  emailUsed: "auth.err.emailUsed",
  pwMismatch: "auth.err.pwMismatch",
  tooShort: "auth.passwordRule",
  signupsClosed: "auth.err.signupsClosed",
};

export function SignInDialog(props: SignInDialogProps) {
  const t = useTexts();
  const tr = useTranslator();
  const [snap, setSnap] = createSignal<SignInSnapshot>(initialSnapshot({ ...props.request }, props.clock.now()));
  const [email, setEmail] = createSignal(snap().email);
  const [password, setPassword] = createSignal("");
  const [code, setCode] = createSignal("");
  const [name, setName] = createSignal("");
  const [confirm, setConfirm] = createSignal("");
  const [problems, setProblems] = createSignal<Partial<Record<SignUpField, SignUpProblem>>>({});
  let passwordField: HTMLInputElement | undefined;
  let emailField: HTMLInputElement | undefined;

  const controller = new SignInController({
    machine: new SignInMachine(snap(), props.clock.now),
    calls: props.calls,
    browser: props.browser,
    clock: props.clock,
    sourceId: props.request.sourceId,
    lang: props.lang,
    theme: props.theme,
    onChange: (s) => {
      setSnap(s);
      if (s.state === "two-step" || s.state === "recovery") setCode((c) => (s.error === "code" ? "" : c));
    },
    onFocus: (field) => queueMicrotask(() => (field === "email" ? emailField : passwordField)?.focus()),
    onClearPassword: () => setPassword(""),
    onSignedIn: () => void props.keyringState().then((k) => props.onSignedIn(k !== "available"), () => props.onSignedIn(true)),
    onDismissed: (expired) => props.onDismissed(expired),
  });
  onCleanup(() => {
    controller.dispose();
    setPassword("");
    setConfirm("");
    setCode("");
  });

  const busy = () => ["submitting", "verifying", "verifying-recovery", "signing-up"].includes(snap().state);
  const locked = () => snap().lockedUntil !== null && props.clock.now() < snap().lockedUntil!;
  const insecure = () => props.calls.address !== null && insecureAddress(props.calls.address);

  const errorText = () => {
    const e = snap().error;
    if (!e) return null;
    if (e === "code") return t()(snap().state === "recovery" ? "auth.recoveryInvalid" : "auth.mfaInvalid");
    if (e === "throttled") return `${t()("auth.throttledTitle")}. ${t()("auth.throttled", { n: snap().retryMin ?? 1 })}`;
    if (e === "disabled") return `${t()("auth.disabledTitle")}. ${t()("auth.disabled")}`;
    if (e === "network") return `${t()("auth.networkTitle", { name: props.request.sourceName })}. ${t()("auth.networkBody")}`;
    if (e === "tooShort") return t()("auth.passwordRule", { count: PASSWORD_MIN });
    return t()(ERROR_TEXT[e] ?? "auth.serverError");
  };

  const signUp = () => {
    const found = signUpProblems({ name: name(), email: email(), password: password(), confirm: confirm() });
    setProblems(found);
    if (Object.keys(found).length === 0) controller.send({ type: "signUp", name: name(), email: email(), password: password() });
  };

  const problemText = (field: SignUpField) => {
    const p = problems()[field];
    if (!p) return null;
    if (p === "tooLong") return t()("auth.err.passwordTooLong", { max: field === "name" ? 128 : PASSWORD_MAX });
    if (p === "required") return t()("auth.reqEmail");
    if (p === "format") return t()("acct.err.emailInvalid");
    if (p === "tooShort") return t()("auth.passwordRule", { count: PASSWORD_MIN });
    return t()("auth.err.pwMismatch");
  };

  const signingUp = () => snap().state === "sign-up" || snap().state === "signing-up";
  return (
    <Dialog
      name="signIn"
      state={() => snap().state}
      titleKey={signingUp() ? "auth.createAccount" : "auth.titleSrc"}
      titleParams={{ name: tr().U(props.request.sourceName) }}
      busy={busy}
      onClose={() => controller.send({ type: "close" })}
      footer={
        <button type="button" class="btn" data-action="close" disabled={busy()} onClick={() => controller.send({ type: "close" })}>
          {t()("common.close")}
        </button>
      }
    >
      <div class="sign-in-dialog">
        <Show when={snap().expired}>
          <p data-field="expired">{t()("auth.sessionExpired", { name: props.request.sourceName })}</p>
        </Show>
        <Show when={insecure()}>
          <p role="note" data-field="insecure">
            {t()("auth.insecure")}
          </p>
        </Show>
        <Show when={errorText()}>
          {(text) => (
            <p role="alert" aria-live="assertive" data-error={snap().error ?? ""}>
              {text()}
              <Show when={snap().error === "network"}>
                {" "}
                <button type="button" class="btn" data-action="retry" onClick={() => controller.send({ type: "retry", email: email(), password: password() })}>
                  {t()("auth.retry")}
                </button>
              </Show>
            </p>
          )}
        </Show>
        <Switch>
          <Match when={snap().state === "password" || snap().state === "submitting"}>
            <form data-form="password" noValidate onSubmit={(e) => (e.preventDefault(), controller.send({ type: "submit", email: email(), password: password() }))}>
              <label>
                {t()("auth.email")} <input ref={emailField} autofocus={email() === ""} data-field="email" type="email" dir="ltr" autocomplete="username" value={email()} onInput={(e) => setEmail(e.currentTarget.value)} />
              </label>
              <label>
                {t()("auth.password")}{" "}
                <input ref={passwordField} autofocus={email() !== ""} data-field="password" type="password" autocomplete="current-password" value={password()} onInput={(e) => setPassword(e.currentTarget.value)} />
              </label>
              <button type="submit" class="btn btn--primary" data-action="submit" disabled={busy() || locked()}>
                {busy() ? t()("auth.submitting") : t()("auth.submit")}
              </button>
            </form>
            <button type="button" class="btn" data-action="browser" disabled={busy()} onClick={() => controller.send({ type: "startBrowser" })}>
              {t()("auth.browser")}
            </button>
            <button type="button" class="btn" data-action="passkey" disabled={busy()} onClick={() => controller.send({ type: "startBrowser" })}>
              {t()("auth.passkey")}
            </button>
            <button type="button" class="btn btn--link" data-action="to-sign-up" disabled={busy()} onClick={() => controller.send({ type: "step", step: "signUp" })}>
              {t()("auth.createAccount")}
            </button>
          </Match>
          <Match when={["two-step", "verifying", "recovery", "verifying-recovery"].includes(snap().state)}>
            <form data-form="code" onSubmit={(e) => (e.preventDefault(), controller.send({ type: "verify", code: code() }))}>
              <p>{snap().state.includes("recovery") ? t()("auth.recoveryHint") : t()("auth.mfaHint")}</p>
              <label>
                {t()("auth.code")} <input autofocus data-field="code" dir="ltr" autocomplete="one-time-code" value={code()} onInput={(e) => setCode(e.currentTarget.value)} />
              </label>
              <button type="submit" class="btn btn--primary" data-action="verify" disabled={busy() || locked() || code().trim() === ""}>
                {t()("auth.verify")}
              </button>
            </form>
            <Show when={snap().state === "two-step"}>
              <button type="button" class="btn btn--link" data-action="to-recovery" onClick={() => controller.send({ type: "step", step: "recovery" })}>
                {t()("auth.useRecovery")}
              </button>
            </Show>
            <button type="button" class="btn btn--link" data-action="to-help" onClick={() => controller.send({ type: "step", step: "lockedOut" })}>
              {t()("auth.cantSignIn")}
            </button>
          </Match>
          <Match when={snap().state === "help"}>
            <p>{t()("auth.locked.title")}</p>
            <Show when={props.supportAddress}>
              {(address) => (
                <a class="btn" data-action="support" href={`mailto:${address()}`}>
                  {t()("auth.locked.support")}
                </a>
              )}
            </Show>
            <button type="button" class="btn" data-action="to-recovery" onClick={() => controller.send({ type: "step", step: "recovery" })}>
              {t()("auth.useRecovery")}
            </button>
          </Match>
          <Match when={snap().state === "sign-up" || snap().state === "signing-up"}>
            <form data-form="sign-up" noValidate onSubmit={(e) => (e.preventDefault(), signUp())}>
              <label>
                {t()("auth.name")} <input autofocus data-field="name" value={name()} onInput={(e) => setName(e.currentTarget.value)} />
              </label>
              <Show when={problemText("name")}>{(text) => <p data-problem="name">{text()}</p>}</Show>
              <label>
                {t()("auth.email")} <input data-field="email" type="email" dir="ltr" value={email()} onInput={(e) => setEmail(e.currentTarget.value)} />
              </label>
              <Show when={problemText("email")}>{(text) => <p data-problem="email">{text()}</p>}</Show>
              <label>
                {t()("auth.password")} <input data-field="password" type="password" autocomplete="new-password" value={password()} onInput={(e) => setPassword(e.currentTarget.value)} />
              </label>
              <Show when={problemText("password")}>{(text) => <p data-problem="password">{text()}</p>}</Show>
              <label>
                {t()("auth.confirmPassword")} <input data-field="confirm" type="password" autocomplete="new-password" value={confirm()} onInput={(e) => setConfirm(e.currentTarget.value)} />
              </label>
              <Show when={problemText("confirm")}>{(text) => <p data-problem="confirm">{text()}</p>}</Show>
              <button type="submit" class="btn btn--primary" data-action="sign-up" disabled={busy() || locked()}>
                {t()("auth.signUp")}
              </button>
            </form>
            <button type="button" class="btn btn--link" data-action="to-password" disabled={busy()} onClick={() => controller.send({ type: "step", step: "password" })}>
              {t()("auth.haveAccount")}
            </button>
          </Match>
          <Match when={snap().state === "browser"}>
            <p role="status">{t()("auth.browserWaiting")}</p>
            <button type="button" class="btn" data-action="copy-link" disabled={!props.browser?.link} onClick={() => props.browser?.link && props.copyLink(props.browser.link)}>
              {t()("auth.copyLink")}
            </button>
            <button type="button" class="btn" data-action="cancel-browser" onClick={() => controller.send({ type: "cancel" })}>
              {t()("common.cancel")}
            </button>
          </Match>
        </Switch>
      </div>
    </Dialog>
  );
}
