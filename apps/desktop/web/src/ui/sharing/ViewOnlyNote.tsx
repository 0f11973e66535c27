// The editor's note for a task in a list shared with this user read-only: "View only", and the owner who can
// give edit access once their name is known.
import { Show } from "solid-js";
import type { SharingShell } from "../../sharing/shell";
import { useTranslator } from "../translatorContext";
import "./sharing.css";
import type { ShareRoot } from "./shareMarks";
import { createShareOwner } from "./shareOwner";

export function ViewOnlyNote(props: { sharing?: SharingShell | undefined; root: ShareRoot | null }) {
  const tr = useTranslator();
  const owner = createShareOwner(props.sharing, () => props.root);
  return (
    <p class="editor__view-only" data-view-only role="note">
      <strong>{tr().tt("share.x.viewOnly")}</strong>
      <Show when={owner()}>{(name) => <span> {tr().tt("shareui.viewOnlyOwner", { owner: tr().U(name()) })}</span>}</Show>
    </p>
  );
}
