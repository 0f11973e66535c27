// The settings view: the section list in its groups, the search over every setting, and the page of the chosen
// section. A "#row" target scrolls to its row and marks it for a moment.
import { createEffect, createMemo, createSignal, For, Match, on, onCleanup, Show, Switch } from "solid-js";
import { kNumber } from "../../config/k";
import type { Feedback } from "../feedback/feedback";
import type { Route, SettingsSection } from "../../domain/route";
import type { Router } from "../shell/router";
import { useTranslator } from "../translatorContext";
import { AboutPage } from "./AboutPage";
import { AccountPlaceholder } from "./AccountPlaceholder";
import { AccountSection } from "./AccountSection";
import { AiPage } from "./AiPage";
import type { Assistant } from "../../ai/assistant";
import { openPlan } from "../ai/planState";
import { AppearancePage } from "./AppearancePage";
import { BackupPage } from "./BackupPage";
import { DataPage } from "./DataPage";
import { DesktopPage } from "./DesktopPage";
import { FocusPage } from "./FocusPage";
import { KeyboardPage } from "./KeyboardPage";
import { LanguagePage } from "./LanguagePage";
import { NotificationsPage } from "./NotificationsPage";
import { prepareSettingsSearch, searchSettings } from "./search";
import { SecurityPage } from "./SecurityPage";
import { SECTION_GROUPS, SETTINGS_ROWS, sectionKey } from "./settingsIndex";
import type { SettingsServices } from "./settingsServices";
import { createSettingWriter } from "./settingWriter";
import "./settings.css";

export function SettingsView(props: { route: Extract<Route, { view: "settings" }>; router: Router; feedback: Feedback; services: SettingsServices; now: () => number; ai?: Assistant }) {
  const tr = useTranslator();
  const [query, setQuery] = createSignal("");
  // Search reads both languages: the page's own is there, the other is loaded with the first query.
  const [bothLanguages, setBothLanguages] = createSignal(false);
  let preparing = false;
  const results = createMemo(() => {
    const text = query();
    bothLanguages();
    if (text.trim() !== "" && !preparing) {
      preparing = true;
      prepareSettingsSearch().then(
        () => setBothLanguages(true),
        () => (preparing = false),
      );
    }
    return searchSettings(text);
  });
  const total = () => results().reduce((n, group) => n + group.rows.length, 0);
  const section = () => props.route.section;
  const onError = () => props.feedback.genericError("settings");
  const open = (target: SettingsSection, row?: string) => {
    setQuery("");
    props.router.navigate({ view: "settings", section: target, ...(row ? { row } : {}) });
  };
  // The target row: scrolled to and marked for a moment.
  createEffect(
    on(
      () => [props.route.section, props.route.row] as const,
      ([, row]) => {
        if (!row) return;
        queueMicrotask(() => {
          const element = document.querySelector<HTMLElement>(`.set-page [data-row="${CSS.escape(row)}"]`);
          if (!element) return;
          element.scrollIntoView({ block: "center" });
          element.dataset.highlight = "true";
          const timer = setTimeout(() => delete element.dataset.highlight, kNumber("deepLinkHighlightMs"));
          onCleanup(() => clearTimeout(timer));
        });
      },
    ),
  );
  const label = (rowId: string, target: SettingsSection) => {
    const entry = SETTINGS_ROWS.find((r) => r.section === target && r.row === rowId);
    return entry ? tr().tt(entry.labelKey) : rowId;
  };
  return (
    <div class="settings" data-section={section()}>
      <nav class="settings__nav" aria-label={tr().tt("set.sections")}>
        <input type="search" class="input settings__search" data-settings-search placeholder={tr().tt("set.search")} aria-label={tr().tt("set.search")} value={query()} onInput={(event) => setQuery(event.currentTarget.value)} />
        <For each={SECTION_GROUPS}>
          {(group) => (
            <div class="settings__group">
              <h2 class="settings__group-title">{tr().tt(group.labelKey)}</h2>
              <Show when={group.noteKey}>{(key) => <p class="settings__group-note">{tr().tt(key())}</p>}</Show>
              <ul role="list">
                <For each={group.sections}>
                  {(entry) => {
                    const count = () => results().find((r) => r.section === entry)?.rows.length ?? 0;
                    return (
                      <li>
                        <button type="button" class="settings__section" data-section-link={entry} aria-current={section() === entry && query() === "" ? "page" : undefined} onClick={() => open(entry)}>
                          <span>{tr().tt(sectionKey(entry))}</span>
                          <Show when={query() !== "" && count() > 0}>
                            <span class="settings__count">{tr().tt("set.matchesN", { n: count() })}</span>
                          </Show>
                        </button>
                      </li>
                    );
                  }}
                </For>
              </ul>
            </div>
          )}
        </For>
      </nav>
      <Show
        when={query().trim() === ""}
        fallback={
          <section class="set-page set-results" data-search-results>
            <Show
              when={total() > 0}
              fallback={
                <div class="set-empty">
                  <h1>{tr().tt("set.noResults", { query: tr().U(query()) })}</h1>
                  <p>{tr().tt("set.noResultsHint")}</p>
                  <button type="button" class="btn" data-action="clear-search" onClick={() => setQuery("")}>
                    {tr().tt("set.clearSearch")}
                  </button>
                </div>
              }
            >
              <h1 class="set-page__title">{tr().tt("set.resultsN", { n: total(), query: tr().U(query()) })}</h1>
              <For each={results()}>
                {(group) => (
                  <section data-result-section={group.section}>
                    <h2 class="set-heading">{tr().tt(sectionKey(group.section))}</h2>
                    <ul role="list">
                      <For each={group.rows}>
                        {(row) => (
                          <li>
                            <button type="button" class="btn btn--link" data-result={`${group.section}#${row}`} onClick={() => open(group.section, row)}>
                              {label(row, group.section)}
                            </button>
                          </li>
                        )}
                      </For>
                    </ul>
                  </section>
                )}
              </For>
            </Show>
          </section>
        }
      >
        <SettingsPage section={section()} services={props.services} feedback={props.feedback} onError={onError} now={props.now} openSharing={() => props.router.navigate({ view: "sharing" })} {...(props.ai ? { ai: props.ai } : {})} />
      </Show>
    </div>
  );
}

function SettingsPage(props: { section: SettingsSection; services: SettingsServices; feedback: Feedback; onError: () => void; now: () => number; openSharing: () => void; ai?: Assistant }) {
  const tr = useTranslator();
  const writer = createSettingWriter(props.services, props.feedback);
  return (
    <section class="set-page" data-page={props.section}>
      <header class="set-page__header">
        {/* The backup and account pages carry their own headings. */}
        <Show when={props.section !== "backup" && !(props.section === "account" && props.services.account)}>
          <h1 class="set-page__title">{tr().tt(sectionKey(props.section))}</h1>
        </Show>
        <Show when={writer.saved()}>
          <span class="set-saved" role="status" data-saved>
            {tr().tt("set.saved")}
          </span>
        </Show>
      </header>
      <Switch>
        <Match when={props.section === "appearance"}>
          <AppearancePage writer={writer} />
        </Match>
        <Match when={props.section === "language"}>
          <LanguagePage writer={writer} />
        </Match>
        <Match when={props.section === "notifications"}>
          <NotificationsPage writer={writer} services={props.services} onError={props.onError} />
        </Match>
        <Match when={props.section === "focus"}>
          <FocusPage writer={writer} />
        </Match>
        <Match when={props.section === "keyboard"}>
          <KeyboardPage writer={writer} services={props.services} />
        </Match>
        <Match when={props.section === "desktop"}>
          <DesktopPage writer={writer} services={props.services} onError={props.onError} />
        </Match>
        <Match when={props.section === "ai"}>
          <AiPage writer={writer} now={props.now} {...(props.ai ? { ai: props.ai, openPlan: () => openPlan() } : {})} />
        </Match>
        <Match when={props.section === "account"}>
          <Show when={props.services.account} fallback={<AccountPlaceholder />}>
            {(account) => <AccountSection services={account()} openSharing={props.openSharing} />}
          </Show>
        </Match>
        <Match when={props.section === "data"}>
          <DataPage services={props.services.sources ?? null} onError={props.onError} />
        </Match>
        <Match when={props.section === "backup"}>
          <Show when={props.services.backup} fallback={<p class="set-note">{tr().tt("set.unavailable")}</p>}>
            {(backup) => <BackupPage services={backup()} />}
          </Show>
        </Match>
        <Match when={props.section === "security"}>
          <SecurityPage writer={writer} security={props.services.security ?? null} {...(props.services.toast ? { toast: props.services.toast } : {})} />
        </Match>
        <Match when={props.section === "about"}>
          <AboutPage services={props.services} onError={props.onError} />
        </Match>
      </Switch>
    </section>
  );
}
