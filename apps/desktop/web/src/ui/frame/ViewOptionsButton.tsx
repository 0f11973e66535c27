// "View" and its popover "View options": the switches of the view, each written to the view's record at once,
// and "Reset this view", which removes the record (from every window too), closes the popover, gives the focus
// back to "View" and offers Undo.
import { createSignal, For, Show } from "solid-js";
import type { Feedback } from "../feedback/feedback";
import { Popover } from "../layers/Popover";
import { useTranslator } from "../translatorContext";
import type { ViewPrefStore } from "../workspace/workspaceData";
import { anyBucketOpen, DATED_BUCKETS, optionRows, readViewOptions, type FrameView } from "./viewOptions";

export interface ViewOptionsButtonProps {
  view: FrameView;
  prefs: ViewPrefStore;
  feedback: Feedback;
  /** The board's grouping ("status" hides "Show done tasks"). */
  boardGroup?: string;
}

export function ViewOptionsButton(props: ViewOptionsButtonProps) {
  const tr = useTranslator();
  const [anchor, setAnchor] = createSignal<HTMLButtonElement | null>(null);
  const [version, setVersion] = createSignal(0);
  let button!: HTMLButtonElement;
  const record = () => (version(), props.prefs.lookup(props.view));
  const options = () => readViewOptions(record());
  const write = (changes: Record<string, unknown>) => {
    props.prefs.write(props.view, { ...record(), ...changes });
    setVersion((n) => n + 1);
  };
  const reset = () => {
    const undo = props.prefs.forget?.(props.view);
    setAnchor(null);
    setVersion((n) => n + 1);
    button.focus();
    if (undo)
      props.feedback.undoToast({
        key: "view.resetDone",
        group: `view-reset:${props.view}`,
        undo: () => {
          undo();
          setVersion((n) => n + 1);
        },
      });
  };
  return (
    <>
      <button ref={button} type="button" class="btn" data-action="view-options" aria-haspopup="dialog" aria-expanded={anchor() !== null} onClick={(event) => setAnchor(anchor() ? null : event.currentTarget)}>
        {tr().tt("view.view")}
      </button>
      <Show when={anchor()}>
        {(at) => (
          <Popover anchor={at()} labelKey="view.options" class="options" onClose={() => setAnchor(null)}>
            <For each={optionRows(props.view, props.boardGroup)}>
              {(row) => {
                if (row === "tlGroup")
                  return (
                    <div class="options__group" role="radiogroup" aria-label={tr().tt("view.groupBy")}>
                      <span class="field__label">{tr().tt("view.groupBy")}</span>
                      <For each={["project", "list", "none"] as const}>
                        {(group) => (
                          <button type="button" role="radio" class="options__choice" data-option={`tlGroup-${group}`} aria-checked={options().tlGroup === group} onClick={() => write({ tlGroup: group })}>
                            {tr().tt(`view.group.${group}`)}
                          </button>
                        )}
                      </For>
                    </div>
                  );
                if (row === "expandAll") {
                  const open = () => anyBucketOpen(options());
                  return (
                    <button
                      type="button"
                      class="options__item"
                      data-option="expandAll"
                      onClick={() =>
                        open()
                          ? write({ upClosed: Object.fromEntries(DATED_BUCKETS.map((bucket) => [bucket, true])), noneOpen: false })
                          : write({ upClosed: Object.fromEntries(DATED_BUCKETS.map((bucket) => [bucket, false])), noneOpen: true })
                      }
                    >
                      {tr().tt(open() ? "view.collapseAll" : "view.expandAll")}
                    </button>
                  );
                }
                const key = { showDone: "view.showDone", spans: "view.spans", showSub: "view.showSub" }[row];
                return (
                  <button type="button" role="switch" class="options__item" data-option={row} aria-checked={options()[row]} onClick={() => write({ [row]: !options()[row] })}>
                    {tr().tt(key)}
                  </button>
                );
              }}
            </For>
            <div class="menu__separator" role="separator" />
            <button type="button" class="options__item" data-option="reset" onClick={reset}>
              {tr().tt("view.reset")}
            </button>
          </Popover>
        )}
      </Show>
    </>
  );
}
