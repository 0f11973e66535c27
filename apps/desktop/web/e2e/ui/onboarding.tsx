// Fixtures of setup and of the shell's onboarding for the browser tests: preferences in memory (some of whose
// writes can be made to fail), a scripted data-location flow, and a stand-in for the start step.
import { createSignal, For } from "solid-js";
import type { StartChoice } from "../../src/backup/firstRun";
import { applyRoot } from "../../src/theme/applyRoot";
import { SetupFlow, type StartHooks } from "../../src/ui/onboarding/SetupFlow";
import { createShellOnboarding } from "../../src/ui/onboarding/shellOnboarding";
import type { View } from "../../src/domain/route";

/** Preferences in memory: reactive, and `failing` names those whose writes are not kept. */
export function memorySettings(initial: Record<string, unknown>, failing: readonly string[]) {
  const [values, setValues] = createSignal<Record<string, unknown>>({ "tour.pageTips": true, "tour.dailyTips": true, "tour.progress": {}, ...initial });
  return {
    get: () => values(),
    set(name: string, value: unknown) {
      setValues({ ...values(), [name]: value });
      return failing.includes(name) ? { ok: true as const, keys: [name], persisted: false } : { ok: true as const, keys: [name], persisted: true };
    },
    setMany: () => ({ ok: true as const, keys: [], persisted: true }),
  };
}

export interface OnboardingFixture {
  prefs?: Record<string, unknown>;
  failing?: string[];
  today?: string;
}

/** The shell's onboarding services over memory preferences; `calls` records what it did. */
export function shellOnboarding(fixture: OnboardingFixture, navigate: (view: View) => void, failed: () => void) {
  const settings = memorySettings(fixture.prefs ?? {}, fixture.failing ?? []);
  const calls: string[] = [];
  const onboarding = createShellOnboarding({
    settings: settings as never,
    today: () => fixture.today ?? "2026-12-15",
    desktop: true,
    navigate,
    failed,
    notice: (key) => calls.push(`notice ${key}`),
    log: (line) => calls.push(line),
    steps: { task: () => calls.push("step task"), list: () => calls.push("step list"), project: () => calls.push("step project"), import: () => calls.push("step import") },
  });
  return { onboarding, settings, calls };
}

export interface SetupScript {
  keep?: boolean;
  /** The server check's answer: a version, or null for an unreachable server. */
  serverVersion?: string | null;
  /** The data-source switch fails. */
  switchFails?: boolean;
}

function FakeStart(props: { hooks: StartHooks; calls: string[] }) {
  const [choice, setChoice] = createSignal<StartChoice>("empty");
  const all: StartChoice[] = ["empty", "sample", "backup"];
  return (
    <div data-setup-step-body="start">
      <For each={all.filter((c) => !props.hooks.only || props.hooks.only.includes(c))}>
        {(c) => (
          <button type="button" data-choice={c} aria-checked={choice() === c} onClick={() => setChoice(c)}>
            {c}
          </button>
        )}
      </For>
      <button
        type="button"
        data-action="setup-finish"
        onClick={async () => {
          if (await props.hooks.intercept(choice())) return;
          props.calls.push(`start ${choice()}`);
          props.hooks.done();
        }}
      >
        finish
      </button>
    </div>
  );
}

export function onboardingFixtures(mount: (view: () => unknown) => void) {
  const calls: string[] = [];
  return {
    onboardingCalls: calls,
    setup(script: SetupScript = {}) {
      calls.length = 0;
      mount(() => (
        <SetupFlow
          services={{
            initial: { language: "en", theme: "simple", mode: "light" },
            themes: [
              { id: "simple", name: ["Simple", "بسيط"] },
              { id: "night", name: ["Night", "ليل"] },
            ],
            preview: (look) => applyRoot(look, { main: true, safe: false }),
            keep(look) {
              calls.push(`keep ${look.language} ${look.theme} ${look.mode}`);
              return script.keep ?? true;
            },
            dataLocation: {
              offers: { online: true, server: true },
              check: async (address) => (script.serverVersion === null ? { ok: false, key: "onb.data.checkFailed" } : (calls.push(`check ${address}`), { ok: true, version: script.serverVersion ?? "2.4.0" })),
              prepare: async (choice) =>
                choice.kind === "device"
                  ? null
                  : {
                      sourceId: choice.kind === "online" ? "online" : "server_1",
                      commit: async () => {
                        if (script.switchFails) throw new Error("switch failed");
                        calls.push(`switch ${choice.kind}`);
                      },
                    },
            },
            writePendingStart: (pending) => (calls.push(`pending ${pending.source} ${pending.start}`), true),
            skip: async () => void calls.push("skip"),
            log: (line) => calls.push(line),
          }}
          start={(hooks) => <FakeStart hooks={hooks} calls={calls} />}
          done={() => calls.push("done")}
        />
      ));
    },
  };
}
