// A region of the window that fails on its own: a thrown error while drawing it, or a section error reported
// for it, shows "This section couldn’t load" with "Try again" and "Copy details" in its place; the rest of the
// window still works.
import { ErrorBoundary, Show, type JSX } from "solid-js";
import { createCopied } from "../layers/copied";
import { useTranslator } from "../translatorContext";
import type { Feedback } from "./feedback";

export interface SectionBoundaryProps {
  id: string;
  feedback: Feedback;
  log: (line: string) => void;
  children: JSX.Element;
}

export function SectionBoundary(props: SectionBoundaryProps) {
  const tr = useTranslator();
  const { copied, copy } = createCopied((text) => navigator.clipboard.writeText(text));
  const panel = (retry: () => void, details: string | undefined) => (
    <div class="empty-state section-error" role="alert" data-section-error={props.id}>
      <h2 class="empty-state__title">{tr().tt("crash.section")}</h2>
      <p class="empty-state__body">{tr().tt("crash.sectionBody")}</p>
      <div class="section-error__actions">
        <button type="button" class="btn btn--primary" data-action="section-retry" onClick={retry}>
          {tr().tt("common.tryAgain")}
        </button>
        <Show when={details}>
          <button type="button" class="btn" data-action="section-copy" onClick={() => void copy(details!)}>
            {tr().tt(copied() ? "crash.copied" : "crash.copy")}
          </button>
        </Show>
      </div>
    </div>
  );
  return (
    <Show
      when={props.feedback.sections().get(props.id)}
      fallback={
        <ErrorBoundary
          fallback={(error: unknown, reset) => {
            const name = error instanceof Error ? error.name : "error";
            props.log(`[feedback] the section ${props.id} failed to draw: ${name}`);
            return panel(reset, error instanceof Error ? `${error.name}: ${error.message}` : String(error));
          }}
        >
          {props.children}
        </ErrorBoundary>
      }
    >
      {(section) =>
        panel(() => {
          const retry = section().retry;
          props.feedback.clearSection(props.id);
          retry?.();
        }, section().details)
      }
    </Show>
  );
}
