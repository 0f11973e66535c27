// The editor's Attachments card (`#sec-files`): the task's files with their sizes; on the desktop also adding files
// (by the file dialog or a drop) with each copy's progress and a way to cancel it, the names refused as too large,
// files that are not on this device, and opening, revealing and removing a file (with undo).
import { createEffect, For, on, onCleanup, Show } from "solid-js";
import type { AttachmentService } from "../../os/attachmentFiles";
import { useTranslator } from "../translatorContext";
import type { TaskExtras } from "../workspace/workspaceData";

export function AttachmentsCard(props: {
  taskId: string;
  extras: TaskExtras | null;
  writable: boolean;
  run: (name: string, input: unknown) => Promise<boolean>;
  files?: AttachmentService;
}) {
  const tr = useTranslator();
  const live = () => (props.extras?.attachments ?? []).filter((file) => file.deletedAt === null);
  const state = () => props.files?.state(props.taskId) ?? null;
  const missing = (id: string, localPath: string | null) => localPath === null || (state()?.missing.includes(id) ?? false);
  // Which files are on this device is checked whenever the list changes.
  createEffect(on(live, (files) => void props.files?.check(props.taskId, files)));
  // Files dropped on this section go to the task shown; only a writable task takes them.
  let section!: HTMLElement;
  createEffect(() => {
    if (!props.files || !props.writable) return;
    onCleanup(props.files.dropZone(props.taskId, section));
  });
  return (
    <section ref={section} class="card" id="sec-files" aria-labelledby="editor-attachments" data-drop-target={state()?.dropTarget ? "true" : undefined}>
      <span id="editor-card-attachments" />
      <h3 id="editor-attachments" class="card__title" tabIndex={-1}>
        {tr().tt("editor.attachments")}
      </h3>
      <p class="field-hint">{tr().tt("editor.attachLocal")}</p>
      <ul class="plain-list">
        <For each={live()}>
          {(file) => (
            <li data-attachment={file.id} data-missing={missing(file.id, file.localPath) ? "true" : undefined}>
              <bdi dir="auto">{file.name}</bdi>
              <Show when={file.sizeBytes !== null}>
                <span class="field-hint"> · {tr().fmt.size(file.sizeBytes!)}</span>
              </Show>
              <Show when={missing(file.id, file.localPath)}>
                <span class="field-hint"> · {tr().tt("editor.fileMissing")}</span>
              </Show>
              <Show when={props.files && !missing(file.id, file.localPath)}>
                <button type="button" class="btn btn--link" data-action="open-file" onClick={() => void props.files!.open(file)}>
                  {tr().tt("common.open")}
                </button>
                <button type="button" class="btn btn--link" data-action="reveal-file" onClick={() => void props.files!.reveal(file)}>
                  {tr().tt("editor.revealFile")}
                </button>
              </Show>
              <Show when={props.writable}>
                <button
                  type="button"
                  class="btn btn--link"
                  data-action="remove-file"
                  aria-label={tr().tt("editor.removeAttachment", { name: tr().U(file.name) })}
                  onClick={() => void (props.files ? props.files.remove(file) : props.run("attachment.remove", { attachment: file }))}
                >
                  {tr().tt("common.remove")}
                </button>
              </Show>
            </li>
          )}
        </For>
        <For each={state()?.uploads ?? []}>
          {(upload) => (
            <li data-upload={upload.id}>
              <bdi dir="auto">{upload.name}</bdi>
              <progress max="1" value={upload.ratio} aria-label={tr().tt("editor.copyingFile", { name: tr().U(upload.name) })} />
              <button type="button" class="btn btn--link" data-action="cancel-upload" onClick={() => void props.files!.cancel(upload.id)}>
                {tr().tt("common.cancel")}
              </button>
            </li>
          )}
        </For>
      </ul>
      <Show when={(state()?.tooLarge.length ?? 0) > 0}>
        <p class="field-error" role="alert" data-too-large>
          {tr().tt("editor.filesTooLarge", { names: tr().list(state()!.tooLarge.map((name) => tr().tt("editor.fileName", { name: tr().U(name) }))), max: 25 })}
        </p>
      </Show>
      <Show when={props.files && props.writable}>
        <button type="button" class="btn" data-action="add-files" onClick={() => void props.files!.pick(props.taskId)}>
          {tr().tt("editor.addFiles")}
        </button>
      </Show>
    </section>
  );
}
