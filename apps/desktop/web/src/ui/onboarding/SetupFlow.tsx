// The first run's setup: language, look and data location, then the start step. Language and look show at once
// but are kept only on finishing or skipping, so a reload in the middle comes back to setup. A place other than
// this device needs a data-source switch: the start choice waits for the reload in "nimbra.onb.pendingStart".
import { createSignal, For, Match, Show, Switch, type JSX } from "solid-js";
import type { StartChoice } from "../../backup/firstRun";
import type { Language } from "../../i18n/texts";
const SignInDialog = lazyNamed(() => import("../account/SignInDialog"), "SignInDialog");
import { useTexts } from "../language";
import type { DataChoice, DataLocationFlow } from "./dataLocation";
import type { PendingStart } from "./pendingStart";
import "./onboarding.css";
import { lazyNamed } from "../lazyNamed";

export interface SetupLook {
  readonly language: Language;
  readonly theme: string;
  readonly mode: "light" | "dark" | "system";
}

export interface SetupServices {
  readonly initial: SetupLook;
  readonly themes: readonly { readonly id: string; readonly name: readonly [string, string] }[];
  /** Shows a language and look at once without keeping them. */
  preview(look: SetupLook): void;
  /** Keeps the choices as preferences; false when they could not be kept. */
  keep(look: SetupLook): boolean;
  readonly dataLocation: DataLocationFlow;
  writePendingStart(pending: PendingStart): boolean;
  /** Skipping: this device keeps the data, the default list is made and the shell opens with its banner. */
  skip(): Promise<void>;
  log(line: string): void;
}

/** How setup drives the start step: the choices it may offer, and a hook that may take the finish over. */
export interface StartHooks {
  readonly only: readonly StartChoice[] | null;
  /** Called with the start chosen; true when setup took the finish over (a data-source switch). */
  intercept(choice: StartChoice): Promise<boolean>;
  /** The start step finished in this store. */
  done(): void;
}

type StepId = "language" | "look" | "data" | "start";
const STEPS: readonly StepId[] = ["language", "look", "data", "start"];
const MODES = ["light", "dark", "system"] as const;

export function SetupFlow(props: { services: SetupServices; start: (hooks: StartHooks) => JSX.Element; done(): void }) {
  const t = useTexts();
  const services = props.services;
  const [step, setStep] = createSignal(0);
  const [look, setLook] = createSignal<SetupLook>(services.initial);
  const [place, setPlace] = createSignal<DataChoice["kind"]>("device");
  const [address, setAddress] = createSignal("");
  const [checked, setChecked] = createSignal<{ address: string; version: string } | null>(null);
  const [checkFailed, setCheckFailed] = createSignal<string | null>(null);
  const [failed, setFailed] = createSignal(false);
  const [busy, setBusy] = createSignal(false);

  const change = (next: Partial<SetupLook>) => {
    const value = { ...look(), ...next };
    setLook(value);
    try {
      services.preview(value);
    } catch {
      services.log("[onboarding] the look could not be shown");
    }
  };
  const dataChoice = (): DataChoice => (place() === "server" ? { kind: "server", address: address().trim() } : { kind: place() as "device" | "online" });
  const canContinue = () => STEPS[step()] !== "data" || place() !== "server" || checked()?.address === address().trim();

  const check = async () => {
    setCheckFailed(null);
    setChecked(null);
    const at = address().trim();
    if (at === "") return;
    try {
      const answer = await services.dataLocation.check(at);
      if (answer.ok) setChecked({ address: at, version: answer.version });
      else setCheckFailed(answer.key);
    } catch {
      setCheckFailed("onb.data.checkFailed");
    }
  };

  const keep = () => {
    if (services.keep(look())) return true;
    setFailed(true);
    return false;
  };

  const skip = async () => {
    if (busy()) return;
    setBusy(true);
    setFailed(false);
    try {
      if (keep()) await services.skip();
    } catch {
      services.log("[onboarding] setup could not be skipped");
      setFailed(true);
    } finally {
      setBusy(false);
    }
  };

  const intercept = async (choice: StartChoice): Promise<boolean> => {
    setFailed(false);
    const target = dataChoice();
    if (target.kind === "device") return false;
    let pendingWritten = false;
    try {
      const prepared = await services.dataLocation.prepare(target);
      if (prepared === null) return false;
      if (choice !== "empty" && choice !== "sample") return false;
      if (!services.writePendingStart({ source: prepared.sourceId, start: choice })) throw new Error("pending start not kept");
      pendingWritten = true;
      if (!keep()) return true;
      await prepared.commit();
      return true;
    } catch {
      services.log(`[onboarding] the data location could not be set${pendingWritten ? "; the start waits in this device" : ""}`);
      setFailed(true);
      return true;
    }
  };

  const hooks: StartHooks = {
    get only() {
      return place() === "device" ? null : (["empty", "sample"] as const);
    },
    intercept,
    done: () => {
      if (keep()) props.done();
    },
  };

  const choiceButton = (name: string, value: string, checkedNow: () => boolean, pick: () => void, label: () => string, hint?: () => string) => (
    <button type="button" class="choice" role="radio" aria-checked={checkedNow()} data-choice={value} data-choice-of={name} onClick={pick}>
      <strong>{label()}</strong>
      <Show when={hint}>{(h) => <span class="choice__hint">{h()()}</span>}</Show>
    </button>
  );

  return (
    <section class="panel setup" data-panel="setup" data-setup-step={STEPS[step()]} aria-labelledby="setup-title">
      <header class="setup__header">
        <h1 id="setup-title" class="panel__title">{t()("onb.welcome")}</h1>
        <p class="panel__body">{t()("onb.welcomeBody")}</p>
        <p class="setup__progress" data-setup-progress>{t()("onb.stepOf", { n: step() + 1, total: STEPS.length })}</p>
        <button type="button" class="btn btn--ghost setup__skip" data-action="setup-skip" disabled={busy()} onClick={() => void skip()}>
          {t()("onb.skip")}
        </button>
      </header>
      <Switch>
        <Match when={STEPS[step()] === "language"}>
          <h2 class="setup__title">{t()("onb.lang.title")}</h2>
          <p class="panel__body">{t()("onb.lang.body")}</p>
          <div class="choices" role="radiogroup" aria-label={t()("onb.lang.title")}>
            <For each={["en", "ar"] as const}>
              {(lang) => choiceButton("language", lang, () => look().language === lang, () => change({ language: lang }), () => t()(`onb.lang.${lang}`))}
            </For>
          </div>
          <p class="panel__hint">{t()("onb.lang.note")}</p>
        </Match>
        <Match when={STEPS[step()] === "look"}>
          <h2 class="setup__title">{t()("onb.look.title")}</h2>
          <p class="panel__body">{t()("onb.look.body")}</p>
          <div class="setup__themes" role="radiogroup" aria-label={t()("onb.look.theme")}>
            <For each={services.themes}>
              {(theme) =>
                choiceButton("theme", theme.id, () => look().theme === theme.id, () => change({ theme: theme.id }), () => theme.name[look().language === "ar" ? 1 : 0])
              }
            </For>
          </div>
          <div class="setup__modes" role="radiogroup" aria-label={t()("onb.look.mode")}>
            <For each={MODES}>{(mode) => choiceButton("mode", mode, () => look().mode === mode, () => change({ mode }), () => t()(`onb.look.${mode}`))}</For>
          </div>
          <p class="panel__hint">{t()("onb.look.note")}</p>
        </Match>
        <Match when={STEPS[step()] === "data"}>
          <h2 class="setup__title">{t()("onb.data.title")}</h2>
          <p class="panel__body">{t()("onb.data.body")}</p>
          <div class="choices" role="radiogroup" aria-label={t()("onb.data.title")}>
            {choiceButton("data", "device", () => place() === "device", () => setPlace("device"), () => t()("onb.data.device"))}
            <Show when={services.dataLocation.offers.online}>
              {choiceButton("data", "online", () => place() === "online", () => setPlace("online"), () => t()("onb.data.online"), () => t()("onb.data.onlineHint"))}
            </Show>
            <Show when={services.dataLocation.offers.server}>
              {choiceButton("data", "server", () => place() === "server", () => setPlace("server"), () => t()("onb.data.server"))}
            </Show>
          </div>
          <Show when={place() === "server"}>
            <div class="setup__server">
              <label class="field">
                <span class="field__label">{t()("onb.data.address")}</span>
                <input
                  class="input"
                  type="url"
                  data-field="server-address"
                  value={address()}
                  maxLength={2048}
                  onInput={(event) => {
                    setAddress(event.currentTarget.value);
                    setChecked(null);
                    setCheckFailed(null);
                  }}
                />
              </label>
              <button type="button" class="btn" data-action="setup-check" disabled={address().trim() === ""} onClick={() => void check()}>
                {t()("onb.data.check")}
              </button>
              <p class="panel__hint" role="status" data-state={checked() ? "connected" : checkFailed() ? "check-failed" : "unchecked"}>
                {checked() ? t()("onb.data.connected", { version: checked()!.version }) : checkFailed() ? t()(checkFailed()!) : t()("onb.data.askAdmin")}
              </p>
            </div>
          </Show>
          <p class="panel__hint">{t()("onb.data.note")}</p>
        </Match>
        <Match when={STEPS[step()] === "start"}>{props.start(hooks)}</Match>
      </Switch>
      <Show when={failed()}>
        <p class="setup__error" role="alert" data-state="setup-failed">
          {t()("onb.failed")}
        </p>
      </Show>
      <div class="panel__actions setup__actions">
        <Show when={step() > 0}>
          <button type="button" class="btn" data-action="setup-back" onClick={() => setStep(step() - 1)}>
            {t()("onb.back")}
          </button>
        </Show>
        <Show when={step() < STEPS.length - 1}>
          <button type="button" class="btn btn--primary" data-action="setup-next" disabled={!canContinue()} onClick={() => setStep(step() + 1)}>
            {t()("onb.continue")}
          </button>
        </Show>
      </div>
      <Show when={services.dataLocation.signIn?.request()} keyed>
        {(request) => {
          const dialog = services.dataLocation.signIn!.dialog(request);
          if (!dialog) queueMicrotask(() => request.done());
          return dialog ? <SignInDialog {...dialog} /> : null;
        }}
      </Show>
    </section>
  );
}
