// Language and region: the language, digits, the first day of the week and the date format.
import { useTranslator } from "../translatorContext";
import { ChoiceControl } from "./ChoiceControl";
import { SettingRow } from "./SettingRow";
import type { SettingWriter } from "./settingWriter";

export function LanguagePage(props: { writer: SettingWriter }) {
  const tr = useTranslator();
  const w = props.writer;
  const option = (value: string) => ({ value, labelKey: `set.opt.${value}` });
  return (
    <>
      <SettingRow id="language" labelKey="set.r.language.language" descriptionKey="set.r.language.language.d">
        <ChoiceControl name="language" writer={w} label={tr().tt("set.r.language.language")} choices={["en", "ar"].map(option)} />
      </SettingRow>
      <SettingRow id="digits" labelKey="set.r.language.digits" descriptionKey="set.r.language.digits.d">
        <ChoiceControl name="digits" writer={w} label={tr().tt("set.r.language.digits")} choices={["latn", "arab"].map(option)} />
      </SettingRow>
      <SettingRow id="weekStart" labelKey="set.r.language.weekStart" descriptionKey="set.r.language.weekStart.d">
        <ChoiceControl name="weekStart" writer={w} label={tr().tt("set.r.language.weekStart")} choices={["auto", "sat", "sun", "mon"].map(option)} />
      </SettingRow>
      <SettingRow id="dateFormat" labelKey="set.r.language.dateFormat" descriptionKey="set.r.language.dateFormat.d">
        <ChoiceControl name="dateFormat" writer={w} label={tr().tt("set.r.language.dateFormat")} choices={["auto", "dmy", "mdy", "ymd", "text"].map(option)} />
      </SettingRow>
    </>
  );
}
