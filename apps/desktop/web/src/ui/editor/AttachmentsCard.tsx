// The editor's Attachments card: the task's files with their sizes and "Remove"; adding files belongs to the
// attachment service, shown only when the window has one.
import { For, Show } from "solid-js";
import { useTranslator } from "../translatorContext";
import type { TaskExtras } from "../workspace/workspaceData";

export function AttachmentsCard(props: { extras: TaskExtras | null; writable: boolean; run: (name: string, input: unknown) => Promise<boolean> }) {
  const tr = useTranslator();
  const files = () => (props.extras?.attachments ?? []).filter((file) => file.deletedAt === null);
  return (
    <section class="card" id="editor-card-attachments" aria-labelledby="editor-attachments">
      <h3 id="editor-attachments" class="card__title" tabIndex={-1}>
        {tr().tt("editor.attachments")}
      </h3>
      <p class="field-hint">{tr().tt("editor.attachLocal")}</p>
      <ul class="plain-list">
        <For each={files()}>
          {(file) => (
            <li data-attachment={file.id}>
              <bdi dir="auto">{file.name}</bdi>
              <Show when={file.sizeBytes !== null}>
                <span class="field-hint"> · {tr().fmt.size(file.sizeBytes!)}</span>
              </Show>
              <Show when={file.localPath === null}>
                <span class="field-hint"> · {tr().tt("editor.fileMissing")}</span>
              </Show>
              <Show when={props.writable}>
                <button type="button" class="btn btn--link" aria-label={tr().tt("editor.removeAttachment", { name: tr().U(file.name) })} onClick={() => void props.run("attachment.remove", { attachmentId: file.id })}>
                  {tr().tt("common.remove")}
                </button>
              </Show>
            </li>
          )}
        </For>
      </ul>
    </section>
  );
}
