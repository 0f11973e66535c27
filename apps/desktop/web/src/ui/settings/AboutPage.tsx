// About: the version with the update check, help (what's new, support details), the licences and legal pages.
import { createSignal, For, Match, Show, Switch } from "solid-js";
import { useTranslator } from "../translatorContext";
import { notesFor } from "./releaseNotes";
import { SettingRow } from "./SettingRow";
import type { SettingsServices } from "./settingsServices";
import type { UpdateCheck } from "./updates";

export function AboutPage(props: { services: SettingsServices; onError: () => void }) {
  const tr = useTranslator();
  const s = props.services;
  const [check, setCheck] = createSignal<UpdateCheck | "checking" | null>(null);
  const answered = (state: UpdateCheck["state"]) => {
    const current = check();
    return current !== null && current !== "checking" && current.state === state ? current : null;
  };
  const [notesOpen, setNotesOpen] = createSignal(false);
  const [licences, setLicences] = createSignal<readonly { name: string; text: string }[] | null>(null);
  const [copied, setCopied] = createSignal(false);
  const runCheck = async () => {
    setCheck("checking");
    setCheck(await s.checkUpdates().catch(() => ({ state: "failed" }) as const));
  };
  const open = (url: string) => void s.openExternal(url).catch(props.onError);
  const details = () => [`Nimbra ${s.version}`, tr().tt("set.desk.channel"), `Platform: ${navigator.platform || "Linux"}`, `Data source: ${s.sourceLabel}`].join("\n");
  const copy = async () => setCopied(await s.copyText(details()).catch(() => false));
  const lang = () => (tr().language === "ar" ? "ar" : "en");
  return (
    <>
      <SettingRow id="version" labelKey="set.r.about.version" descriptionKey="set.desk.channel">
        <p class="set-version" data-version>
          {tr().tt("set.about.versionN", { v: s.version })}
        </p>
        <Switch
          fallback={
            <button type="button" class="btn" data-action="check-updates" onClick={() => void runCheck()}>
              {tr().tt("set.about.check")}
            </button>
          }
        >
          <Match when={check() === "checking"}>
            <span role="status">{tr().tt("set.about.checking")}</span>
          </Match>
          <Match when={answered("upToDate")}>
            <span role="status" data-update="upToDate">
              {tr().tt("set.about.upToDate")}
            </span>
          </Match>
          <Match when={answered("failed")}>
            <span role="alert" data-update="failed">
              {tr().tt("set.about.failed")}
            </span>
            <button type="button" class="btn" data-action="check-updates" onClick={() => void runCheck()}>
              {tr().tt("common.tryAgain")}
            </button>
          </Match>
          <Match when={answered("available") as Extract<UpdateCheck, { state: "available" }> | null}>
            {(found) => (
              <>
                <span role="status" data-update="available">
                  {tr().tt("set.about.available", { v: found().version })}
                </span>
                <button type="button" class="btn btn--primary" data-action="download-update" onClick={() => open(found().url)}>
                  {tr().tt("set.about.download")}
                </button>
              </>
            )}
          </Match>
        </Switch>
      </SettingRow>
      <h2 class="set-heading">{tr().tt("set.about.help")}</h2>
      <SettingRow id="whatsNew" labelKey="set.about.whatsNew">
        <button type="button" class="btn" data-action="whats-new" aria-expanded={notesOpen() ? "true" : "false"} onClick={() => setNotesOpen(!notesOpen())}>
          {tr().tt("set.about.whatsNew")}
        </button>
      </SettingRow>
      <Show when={notesOpen()}>
        <div class="set-notes" data-release-notes>
          <Show when={notesFor(s.releaseNotes, "desktop").length > 0} fallback={<p>{tr().tt("set.about.noChanges")}</p>}>
            <For each={notesFor(s.releaseNotes, "desktop")}>
              {(group) => (
                <section>
                  <h3>{tr().tt(group.kind === "upcoming" ? "set.about.upcoming" : `set.about.${group.kind}`)}</h3>
                  <ul>
                    <For each={group.items}>{(entry) => <li>{entry.item[lang()]}</li>}</For>
                  </ul>
                </section>
              )}
            </For>
          </Show>
          <Show when={s.links.changeLog}>{(url) => <button type="button" class="btn btn--link" onClick={() => open(url())}>{tr().tt("set.about.whatsNew")}</button>}</Show>
        </div>
      </Show>
      <SettingRow id="support" labelKey="set.about.support">
        <pre class="set-support" dir="ltr" data-support>
          {details()}
        </pre>
        <button type="button" class="btn" data-action="copy-details" onClick={() => void copy()}>
          {tr().tt(copied() ? "set.about.copied" : "set.about.copy")}
        </button>
      </SettingRow>
      <SettingRow id="licences" labelKey="set.r.about.licences">
        <button type="button" class="btn" data-action="view-licences" onClick={() => void s.licences().then(setLicences, props.onError)}>
          {tr().tt("set.about.viewLicences")}
        </button>
      </SettingRow>
      <Show when={licences()}>
        {(all) => (
          <div class="set-licences" dir="ltr" data-licences>
            <For each={all()}>
              {(entry) => (
                <details>
                  <summary>{entry.name}</summary>
                  <pre>{entry.text}</pre>
                </details>
              )}
            </For>
          </div>
        )}
      </Show>
      <Show when={s.links.privacy || s.links.terms}>
        <h2 class="set-heading">{tr().tt("set.about.legal")}</h2>
      </Show>
    </>
  );
}
