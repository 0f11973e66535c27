// The two-step row of the account page: turning it on (the set-up key as a QR code and as text, a code to
// activate, then the recovery codes to copy, save or print), turning it off, and new recovery codes.
import { createSignal, For, Match, Show, Switch } from "solid-js";
import { MFA_DIGITS } from "../../account/signInCalls";
import { AccountError } from "../../account/accountApi";
import type { AccountStore } from "../../account/accountStore";
import { useTexts } from "../language";
import { QrCode } from "./QrCode";
import "./account.css";

export interface TwoStepServices {
  copy(text: string): Promise<boolean>;
  saveRecoveryCodes(codes: readonly string[]): Promise<void>;
  printRecoveryCodes(codes: readonly string[]): void;
  toast(key: string, params?: Record<string, string | number>): void;
}

type Phase =
  | { kind: "idle" }
  | { kind: "enrolling"; secret: string; uri: string }
  | { kind: "codes"; codes: string[] }
  | { kind: "disabling" };

export function TwoStepSection(props: { store: AccountStore; services: TwoStepServices }) {
  const t = useTexts();
  const [phase, setPhase] = createSignal<Phase>({ kind: "idle" });
  const [code, setCode] = createSignal("");
  const [error, setError] = createSignal<string | null>(null);
  const profile = () => props.store.state.profile;

  const fail = (e: unknown) => setError(e instanceof AccountError && e.code === "invalid_code" ? "auth.mfaInvalid" : "admin.err.generic");
  const run = async (job: () => Promise<void>) => {
    setError(null);
    try {
      await job();
    } catch (e) {
      fail(e);
    }
  };

  const enroll = () =>
    run(async () => {
      setPhase({ kind: "enrolling", ...(await props.store.enrollTotp()) });
    });
  const activate = () =>
    run(async () => {
      const codes = await props.store.activateTotp(code().trim());
      setCode("");
      setPhase({ kind: "codes", codes });
    });
  const disable = () =>
    run(async () => {
      await props.store.disableTotp(code().trim());
      setCode("");
      setPhase({ kind: "idle" });
    });
  const copy = (text: string) => void props.services.copy(text).then((ok) => ok && props.services.toast("acct.x.copied"));
  const cancel = () => setPhase({ kind: "idle" });
  const newCodes = () =>
    run(async () => {
      setPhase({ kind: "codes", codes: await props.store.newRecoveryCodes() });
    });

  return (
    <section data-part="two-step">
      <h2>{t()("acct.x.twoStep")}</h2>
      <p data-field="two-step-state">
        {profile()?.mfaEnabled ? t()("acct.x.twoStepOn") : t()("acct.x.twoStepOff")}
        <Show when={profile()?.mfaEnabled}> · {t()("acct.x.codesLeft", { n: profile()!.recoveryCodesLeft })}</Show>
      </p>
      <Switch>
        <Match when={phase().kind === "idle"}>
          <Show
            when={profile()?.mfaEnabled}
            fallback={
              <button type="button" class="btn" data-action="two-step-on" disabled={props.store.state.busy} onClick={() => void enroll()}>
                {t()("acct.x.turnOn")}
              </button>
            }
          >
            <button type="button" class="btn" data-action="two-step-off" onClick={() => setPhase({ kind: "disabling" })}>
              {t()("acct.x.turnOff")}
            </button>
            <button type="button" class="btn" data-action="new-codes" disabled={props.store.state.busy} onClick={() => void newCodes()}>
              {t()("acct.x.newCodes")}
            </button>
          </Show>
        </Match>
        <Match when={phase().kind === "enrolling" && (phase() as Extract<Phase, { kind: "enrolling" }>)}>
          {(p) => (
            <div data-state="enrolling">
              <p>{t()("acct.x.scan")}</p>
              <QrCode text={p().uri} label={t()("acct.x.twoStep")} />
              <p>
                {t()("acct.x.secret")}:{" "}
                <code dir="ltr" data-field="secret">
                  {p().secret}
                </code>{" "}
                <button type="button" class="btn" data-action="copy-secret" onClick={() => copy(p().secret)}>
                  {t()("acct.x.copy")}
                </button>
              </p>
              <label>
                {t()("auth.code")}{" "}
                <input data-field="activate-code" inputmode="numeric" autocomplete="one-time-code" maxLength={MFA_DIGITS} dir="ltr" value={code()} onInput={(e) => setCode(e.currentTarget.value)} />
              </label>
              <button type="button" class="btn btn--primary" data-action="activate" disabled={!new RegExp(`^\\d{${MFA_DIGITS}}$`).test(code().trim()) || props.store.state.busy} onClick={() => void activate()}>
                {t()("acct.x.activate")}
              </button>
              <button type="button" class="btn" data-action="two-step-cancel" onClick={cancel}>
                {t()("common.cancel")}
              </button>
            </div>
          )}
        </Match>
        <Match when={phase().kind === "codes" && (phase() as Extract<Phase, { kind: "codes" }>)}>
          {(p) => (
            <div data-state="codes">
              <strong>{t()("acct.x.recoveryTitle")}</strong>
              <p>{t()("acct.x.recoveryHint")}</p>
              <ul class="recovery-codes" dir="ltr" data-field="recovery-codes">
                <For each={p().codes}>{(c) => <li><code>{c}</code></li>}</For>
              </ul>
              <button type="button" class="btn" data-action="copy-codes" onClick={() => copy(p().codes.join("\n"))}>
                {t()("acct.x.copy")}
              </button>
              <button type="button" class="btn" data-action="save-codes" onClick={() => void props.services.saveRecoveryCodes(p().codes).catch(() => props.services.toast("admin.err.generic"))}>
                {t()("acct.x.save")}
              </button>
              <button type="button" class="btn" data-action="print-codes" onClick={() => props.services.printRecoveryCodes(p().codes)}>
                {t()("acct.x.print")}
              </button>
              <button
                type="button"
                class="btn btn--primary"
                data-action="codes-done"
                onClick={() => {
                  cancel();
                  props.services.toast("acct.x.twoStepDone");
                }}
              >
                {t()("acct.x.done")}
              </button>
            </div>
          )}
        </Match>
        <Match when={phase().kind === "disabling"}>
          <div data-state="disabling">
            <p>{t()("acct.x.offHint")}</p>
            <input data-field="disable-code" autocomplete="one-time-code" dir="ltr" value={code()} onInput={(e) => setCode(e.currentTarget.value)} />
            <button type="button" class="btn btn--primary" data-action="disable" disabled={code().trim() === "" || props.store.state.busy} onClick={() => void disable()}>
              {t()("acct.x.turnOff")}
            </button>
            <button type="button" class="btn" data-action="two-step-cancel" onClick={cancel}>
              {t()("common.cancel")}
            </button>
          </div>
        </Match>
      </Switch>
      <Show when={error()}>{(key) => <p role="alert" data-error="two-step">{t()(key())}</p>}</Show>
    </section>
  );
}
