// "Save “{title}” as a template": the name (the task's title at first), what the template will include and
// what it leaves out. The counts of the sub-tree are read when the dialog opens; one that cannot be read is
// left out of the list and logged.
import { createResource, createSignal, Show } from "solid-js";
import { workingDays } from "../../domain/dates";
import type { Template } from "../../domain/model";
import type { ReadModel } from "../../domain/readModel";
import { presetOf } from "../editor/repeatPreset";
import type { Feedback } from "../feedback/feedback";
import { Dialog } from "../layers/Dialog";
import { useTranslator } from "../translatorContext";
import type { WorkspaceData } from "../workspace/workspaceData";
import { excludedFields, includedFields, type SubtreeCounts } from "./saveSummary";

/** The task and its visible descendants, root first. */
export function subtreeOf(model: ReadModel, taskId: string) {
  const rows = model.tasks;
  const tree = rows.filter((row) => row.task.id === taskId);
  for (let i = 0; i < tree.length; i++) tree.push(...rows.filter((row) => row.task.parentId === tree[i]!.task.id));
  return tree;
}

async function readCounts(data: WorkspaceData, taskIds: readonly string[], memberships: number, log: (line: string) => void): Promise<SubtreeCounts> {
  const none: SubtreeCounts = { timeSeconds: null, comments: null, attachments: null, dependencies: null, memberships };
  if (!data.readTask) return none;
  try {
    const all = await Promise.all(taskIds.map((id) => data.readTask!(id)));
    const ids = new Set(taskIds);
    return {
      timeSeconds: all.reduce((sum, extras) => sum + extras.timeEntries.reduce((s, e) => s + (e.seconds > 0 ? e.seconds : 0), 0), 0),
      comments: all.reduce((sum, extras) => sum + extras.comments.length, 0),
      attachments: all.reduce((sum, extras) => sum + extras.attachments.length, 0),
      dependencies: (all[0]?.allDependencies ?? []).filter((link) => ids.has(link.predecessorId) || ids.has(link.successorId)).length,
      memberships,
    };
  } catch {
    log("[templates] the sub-tree's comments, files, time and links could not be read");
    return none;
  }
}

export function SaveTemplateDialog(props: {
  taskId: string;
  data: WorkspaceData;
  feedback: Feedback;
  templates: () => readonly Template[];
  onClose(): void;
  log?: (line: string) => void;
}) {
  const tr = useTranslator();
  const tree = subtreeOf(props.data.model(), props.taskId);
  const root = tree[0];
  const [name, setName] = createSignal(root?.task.title ?? "");
  const [error, setError] = createSignal(false);
  const [busy, setBusy] = createSignal(false);
  const [counts] = createResource(() => readCounts(props.data, tree.map((row) => row.task.id), Math.max(0, (root?.listIds.length ?? 1) - 1), props.log ?? (() => undefined)));
  const repeatText = (rule: NonNullable<NonNullable<typeof root>["task"]["recurrence"]>) => {
    const preset = presetOf(rule, workingDays(tr().week));
    return preset === "custom" ? tr().tt("editor.repeat") : tr().tt(`rep.${preset}`, { range: tr().fmt.workWeekRange(), date: "" });
  };
  const included = () => (root ? includedFields(root.task, tree.filter((row) => row.task.parentId === root.task.id).length, repeatText) : []);
  const excluded = () => {
    const read = counts();
    return read ? excludedFields(tree.map((row) => row.task), read) : [];
  };
  const words = (keys: readonly string[]) => new Intl.ListFormat(document.documentElement.lang === "ar" ? "ar" : "en", { style: "short", type: "unit" }).format(keys);
  const fieldWord = (field: ReturnType<typeof included>[number]) =>
    field.key === "repetition" ? tr().tt("tplSave.f.repetition", { repeat: field.repeat }) : tr().tt(`tplSave.f.${field.key}`);

  const save = async () => {
    if (busy() || !root) return;
    if (name().trim() === "") {
      setError(true);
      return;
    }
    setBusy(true);
    const run = await props.data.run("template.save", { taskId: root.task.id, name: name().trim(), templates: props.templates() });
    setBusy(false);
    if (!run.ok) return;
    props.feedback.toast({ tone: "success", key: "tplSave.saved" });
    props.onClose();
  };

  return (
    <Dialog
      titleKey="tplSave.title"
      titleParams={{ title: { user: root?.task.title ?? "" } }}
      size="md"
      busy={busy}
      onClose={() => props.onClose()}
      footer={
        <>
          <button type="button" class="btn" data-action="cancel" onClick={() => props.onClose()}>
            {tr().tt("common.cancel")}
          </button>
          <button type="button" class="btn btn--primary" data-action="template-save" disabled={busy() || !root} onClick={() => void save()}>
            {tr().tt("tplSave.save")}
          </button>
        </>
      }
    >
      <form class="save-template" data-save-template onSubmit={(event) => (event.preventDefault(), void save())}>
        <label class="field">
          <span class="field__label">{tr().tt("tpl.nameLabel")}</span>
          <input
            class="input"
            data-field="template-name"
            value={name()}
            maxLength={200}
            aria-invalid={error() ? "true" : undefined}
            onInput={(event) => {
              setName(event.currentTarget.value);
              setError(false);
            }}
          />
        </label>
        <Show when={error()}>
          <p class="field-error" role="alert" data-error="name">
            {tr().tt("tplSave.nameError")}
          </p>
        </Show>
        <h3 class="save-template__heading">{tr().tt("tplSave.includes")}</h3>
        <p data-included>{tr().tt("tplSave.included", { fields: words(included().map(fieldWord)) })}</p>
        <Show when={excluded().length > 0}>
          <p data-not-included>{tr().tt("tplSave.notIncluded", { fields: words(excluded().map((key) => tr().tt(`tplSave.f.${key}`))) })}</p>
        </Show>
      </form>
    </Dialog>
  );
}
