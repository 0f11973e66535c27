// The list header's sharing: the members' avatars (owner first) and this user's role badge for a shared list,
// and "Share…" for anyone who may share it (not a viewer). Members come from the share's remote; while they
// load or when they can't be read, the avatars are left out and the rest stays.
import { createResource, For, Show } from "solid-js";
import { createRunningService } from "./runningService";
import type { ShareEntity } from "../../sharing/api";
import { memberName } from "../../sharing/members";
import type { SharingShell } from "../../sharing/shell";
import type { Role } from "../../domain/readModel";
import { tipProps } from "../layers/Tooltip";
import { useTranslator } from "../translatorContext";
import { MemberAvatar } from "./MemberAvatar";
import "./sharing.css";

/** How many avatars the header shows before "+n". */
const SHOWN_AVATARS = 4;

export interface ListShareHeaderProps {
  sharing: SharingShell;
  /** The share the list is in (its own, else its project's); null when it is not shared. */
  root: { entity: ShareEntity; id: string } | null;
  /** This user's role in that share. */
  role: Role | null;
  /** Changes when the members may have changed (the share dialog closed). */
  version: number;
  onShare(): void;
}

export function ListShareHeader(props: ListShareHeaderProps) {
  const tr = useTranslator();
  const service = createRunningService(props.sharing);
  const source = () => {
    const sharing = service();
    const root = props.root;
    return sharing && root ? { sharing, root, version: props.version } : false;
  };
  const [members] = createResource(source, async ({ sharing, root }) => {
    const state = await sharing.load(root.entity, root.id).catch(() => null);
    return state?.kind === "shared" ? state.loaded.members : [];
  });
  const shown = () => (members.latest ?? []).slice(0, SHOWN_AVATARS);
  const more = () => Math.max(0, (members.latest ?? []).length - SHOWN_AVATARS);
  const names = () => (members.latest ?? []).map(memberName).join(", ");
  const roleText = () => (props.role ? tr().tt(`role.${props.role}`) : "");
  return (
    <Show when={service()}>
      <div class="list-share" data-list-share>
        <Show when={props.root && shown().length > 0}>
          <span class="avatars" data-members role="img" aria-label={tr().tt("shareui.members", { names: tr().U(names()) })} {...tipProps(() => names())}>
            <For each={shown()}>{(member) => <span data-member-avatar={member.userId}><MemberAvatar userId={member.userId} name={memberName(member)} /></span>}</For>
            <Show when={more() > 0}>
              <span class="avatar avatar--more" data-colour="gray" aria-hidden="true">
                {tr().tt("shareui.moreMembers", { n: more() })}
              </span>
            </Show>
          </span>
        </Show>
        <Show when={props.root && props.role}>
          <span class="badge list-share__role" data-role-badge={props.role} aria-label={tr().tt("shareui.roleBadge", { role: roleText() })}>
            {roleText()}
          </span>
        </Show>
        <Show when={props.role !== "viewer"}>
          <button type="button" class="btn btn--ghost" data-action="share" onClick={() => props.onShare()}>
            {tr().tt("share.menu.share")}
          </button>
        </Show>
      </div>
    </Show>
  );
}
