// The top of a list page: the breadcrumb (the scope's project, or "All projects", then the list), the header's
// colour dot, its sharing (members, role badge, "Share…") and list actions, and the counts line with its points.
import { Show, type JSX } from "solid-js";
import { kNumber } from "../../config/k";
import type { ListStats } from "../../domain/taskQueries";
import { Icon } from "../../theme/Icon";
import { tipProps } from "../layers/Tooltip";
import { useTranslator } from "../translatorContext";

export function ListCrumb(props: { projectName: string | null; title: string; onAllProjects: () => void }) {
  const tr = useTranslator();
  return (
    <nav class="list-crumb" aria-label={tr().tt("ws.location")} data-crumb>
      <Show when={props.projectName !== null} fallback={
        <button type="button" class="btn btn--link" data-crumb-scope onClick={props.onAllProjects}>
          {tr().tt("view.allProjects")}
        </button>
      }>
        <button type="button" class="btn btn--link" data-crumb-scope onClick={props.onAllProjects}>
          <bdi dir="auto">{props.projectName}</bdi>
        </button>
      </Show>
      <span class="list-crumb__sep" aria-hidden="true">
        ›
      </span>
      <bdi dir="auto" aria-current="page">
        {props.title}
      </bdi>
    </nav>
  );
}

export interface ListHeadingProps {
  /** The list's colour slot; none on "All lists" and smart lists. */
  colour: string | null;
  /** Opens the list actions menu at the button; absent where the page has none. */
  onActions?: (anchor: HTMLElement) => void;
  actionsLabel: string;
  counts: ListStats;
  /** The list's sharing, shown before the actions button. */
  share?: JSX.Element;
}

/** The header's marks beside the title and the counts line: "{n} open · {n} done · {n} pts open". */
export function ListHeading(props: ListHeadingProps) {
  const tr = useTranslator();
  const parts = () => [
    tr().tt("ws.openN", { n: props.counts.open }),
    tr().tt("ws.doneN", { n: props.counts.done }),
    ...(props.counts.openPoints > 0 ? [tr().tt("ws.ptsOpenN", { n: props.counts.openPoints })] : []),
  ];
  const tip = () => tr().tt("ws.countsTip", { effortDefault: kNumber("effortDefault") });
  return (
    <div class="list-heading">
      <Show when={props.colour !== null}>
        <span class="dot" data-colour={props.colour ?? "gray"} aria-hidden="true" />
      </Show>
      <p class="view-frame__summary" data-counts tabIndex={0} aria-description={tip()} {...tipProps(tip)}>
        {parts().join(" · ")}
      </p>
      {props.share}
      <Show when={props.onActions}>
        {(open) => (
          <button type="button" class="icon-button" data-list-page-actions aria-haspopup="menu" aria-label={props.actionsLabel} onClick={(event) => open()(event.currentTarget)}>
            <Icon name="act.more" size="sm" />
          </button>
        )}
      </Show>
    </div>
  );
}
