// Appearance: the theme, mode and accent, then density, motion, transparency and the text size keys.
import { For, Show } from "solid-js";
import { THEMES } from "../../theme/catalogue";
import { useTranslator } from "../translatorContext";
import { ChoiceControl } from "./ChoiceControl";
import { SettingRow } from "./SettingRow";
import type { SettingWriter } from "./settingWriter";
import { ToggleControl } from "./ToggleControl";

export function AppearancePage(props: { writer: SettingWriter }) {
  const tr = useTranslator();
  const w = props.writer;
  const lang = () => (tr().language === "ar" ? 1 : 0);
  const theme = () => THEMES.find((t) => t.id === w.value<string>("theme")) ?? THEMES[0]!;
  const themeName = () => theme().name[lang()];
  const accents = () => theme().accents;
  const accent = () => w.value<Record<string, string>>("accentByTheme")[theme().id] ?? accents()[0];
  // After a failed write the group shows the stored choice again (its inputs carry their choice).
  const restoreGroup = (input: HTMLInputElement) => {
    const stored = [theme().id, accent()];
    input
      .closest("[role=radiogroup]")
      ?.querySelectorAll<HTMLInputElement>("input[type=radio]")
      .forEach((radio) => (radio.checked = stored.includes(radio.closest<HTMLElement>("[data-choice]")?.dataset.choice ?? "")));
  };
  return (
    <>
      <p class="set-intro">{tr().tt("set.appearance.intro")}</p>
      <SettingRow id="theme" labelKey="set.r.appearance.theme" descriptionKey="set.r.appearance.theme.d">
        <div class="set-choices" role="radiogroup" aria-label={tr().tt("set.r.appearance.theme")}>
          <For each={THEMES}>
            {(entry) => (
              <label class="set-choice set-theme" data-choice={entry.id}>
                <input type="radio" name="set-theme" checked={theme().id === entry.id} onChange={(event) => !w.write("theme", entry.id) && restoreGroup(event.currentTarget)} />
                <span class="set-theme__swatch" style={{ background: entry.swatches.light[2] }} aria-hidden="true" />
                <span>{entry.name[lang()]}</span>
              </label>
            )}
          </For>
        </div>
        <p class="set-note" data-using>
          {tr().tt("set.appearance.using", { theme: themeName() })}
        </p>
      </SettingRow>
      <SettingRow id="mode" labelKey="set.r.appearance.mode" descriptionKey="set.r.appearance.mode.d">
        <ChoiceControl
          name="mode"
          writer={w}
          label={tr().tt("set.r.appearance.mode")}
          choices={[
            { value: "light", labelKey: "set.opt.light", disabled: theme().darkOnly },
            { value: "dark", labelKey: "set.opt.dark" },
            { value: "system", labelKey: "set.opt.system", disabled: theme().darkOnly },
          ]}
        />
        <Show when={theme().darkOnly}>
          <p class="set-note">{tr().tt("set.appearance.darkOnly", { theme: themeName() })}</p>
        </Show>
      </SettingRow>
      <SettingRow id="accent" labelKey="set.r.appearance.accent" descriptionKey="set.r.appearance.accent.d" descriptionParams={{ theme: themeName(), n: accents().length }}>
        <div class="set-choices" role="radiogroup" aria-label={tr().tt("set.r.appearance.accent")}>
          <For each={accents()}>
            {(name) => (
              <label class="set-choice" data-choice={name}>
                <input
                  type="radio"
                  name="set-accent"
                  checked={accent() === name}
                  onChange={(event) => !w.write("accentByTheme", { ...w.value<Record<string, string>>("accentByTheme"), [theme().id]: name }) && restoreGroup(event.currentTarget)}
                />
                <span>{tr().has(`set.accent.${name}`) ? tr().tt(`set.accent.${name}`) : name}</span>
              </label>
            )}
          </For>
        </div>
      </SettingRow>
      <SettingRow id="density" labelKey="set.r.appearance.density" descriptionKey="set.r.appearance.density.d">
        <ChoiceControl name="density" writer={w} label={tr().tt("set.r.appearance.density")} choices={[{ value: "comfortable", labelKey: "set.opt.comfortable" }, { value: "compact", labelKey: "set.opt.compact" }]} />
      </SettingRow>
      <SettingRow id="motion" labelKey="set.r.appearance.motion" descriptionKey="set.r.appearance.motion.d">
        <ToggleControl name="reduceMotion" writer={w} label={tr().tt("set.r.appearance.motion")} />
      </SettingRow>
      <SettingRow id="transparency" labelKey="set.r.appearance.transparency" descriptionKey="set.r.appearance.transparency.d">
        <ToggleControl name="reduceTransparency" writer={w} label={tr().tt("set.r.appearance.transparency")} />
      </SettingRow>
      <SettingRow id="textSize" labelKey="set.appearance.textSize" descriptionKey="set.appearance.textSizeD">
        <span class="set-keys" dir="ltr">
          <kbd>Ctrl+=</kbd> <kbd>Ctrl+-</kbd> <kbd>Ctrl+0</kbd>
        </span>
      </SettingRow>
    </>
  );
}
