// The route and panel boundary: a view that throws shows the section panel instead; "Retry" remounts the view
// (its key gains a counter) and the details appear once they have been copied.
import { createSignal, ErrorBoundary, Show, type JSX } from "solid-js";
import { useTexts } from "../ui/language";
import { createCopiedFlag } from "./copyLabel";
import { DetailsList } from "./DetailsList";
import type { CrashArea, Diagnostics } from "./diagnostics";

export interface SectionBoundaryProps {
  area: Extract<CrashArea, "route" | "section" | "panel">;
  diagnostics: Diagnostics;
  timers: { setTimeout: (fn: () => void, ms: number) => unknown; clearTimeout: (h: never) => void };
  children: JSX.Element;
}

export function SectionBoundary(props: SectionBoundaryProps) {
  const [attempt, setAttempt] = createSignal(0);
  return (
    <Show when={attempt() + 1} keyed>
      {(_key) => (
        <ErrorBoundary
          fallback={(error) => {
            props.diagnostics.report(props.area, error);
            return <SectionPanel error={error} diagnostics={props.diagnostics} timers={props.timers} compact={props.area === "panel"} retry={() => setAttempt((n) => n + 1)} />;
          }}
        >
          {props.children}
        </ErrorBoundary>
      )}
    </Show>
  );
}

function SectionPanel(props: { error: unknown; diagnostics: Diagnostics; timers: SectionBoundaryProps["timers"]; compact: boolean; retry: () => void }) {
  const t = useTexts();
  const [copied, flagCopied] = createCopiedFlag(props.timers);
  const [shown, setShown] = createSignal(false);
  const copy = async () => {
    if (await props.diagnostics.copy(await props.diagnostics.prepare(props.error))) {
      flagCopied();
      setShown(true);
    }
  };
  return (
    <section class={props.compact ? "panel panel--compact" : "panel"} role="alert" data-panel="section">
      <h2 class="panel__title">{t()("crash.section")}</h2>
      <p class="panel__body">{t()("crash.sectionBody")}</p>
      <div class="panel__actions">
        <button type="button" class="btn btn--primary" data-action="retry" onClick={() => props.retry()}>
          {t()("common.retry")}
        </button>
        <button type="button" class="btn" data-action="copy" onClick={() => void copy()}>
          {copied() ? t()("crash.copied") : t()("crash.copy")}
        </button>
      </div>
      <Show when={shown()}>
        <details class="details" open>
          <summary>{t()("crash.details")}</summary>
          <DetailsList rows={props.diagnostics.presentation(props.error)} />
        </details>
      </Show>
    </section>
  );
}
