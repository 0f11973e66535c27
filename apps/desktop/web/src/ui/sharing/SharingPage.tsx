// The sharing page: invitations to accept or decline, joining by a code or a link, and the shares this user is
// in (owned ones with their people and codes). On This device it explains that sharing needs an account. A join
// link from outside only fills in the code: joining takes the user's press.
import { createSignal, For, onMount, Show } from "solid-js";
import { answerOf, readInvitation, readList, readMember, readShare, type Invitation, type RemoteShare, type ShareMember } from "../../sharing/api";
import { formatTypedCode, readJoinCode } from "../../sharing/codes";
import { answerError, sharingPageFailure } from "../../sharing/failures";
import { memberName } from "../../sharing/members";
import type { SharingService } from "../../sharing/service";
import type { Feedback } from "../feedback/feedback";
import { Message } from "../Message";
import { useTranslator } from "../translatorContext";
import { MemberAvatar } from "./MemberAvatar";
import "./sharing.css";

export interface SharingPageProps {
  sharing: SharingService | null;
  /** A code handed in by a join link. */
  code?: string;
  feedback: Pick<Feedback, "toast" | "undoToast">;
  onSignIn(): void;
  onCreateAccount(): void;
}


export function SharingPage(props: SharingPageProps) {
  const tr = useTranslator();
  const [invitations, setInvitations] = createSignal<Invitation[]>([]);
  const [shares, setShares] = createSignal<RemoteShare[]>([]);
  const [avatars, setAvatars] = createSignal<ReadonlyMap<string, ShareMember[]>>(new Map());
  const [code, setCode] = createSignal(formatTypedCode(props.code ?? ""));
  const [joinError, setJoinError] = createSignal<{ key: string; params?: Record<string, number> } | null>(null);
  let field: HTMLInputElement | undefined;

  const reload = async () => {
    const api = props.sharing?.api;
    if (!api) return;
    const listed = await answerOf(api.invitations());
    setInvitations((listed && sharingPageFailure(listed) === null ? readList(listed.body, readInvitation) : null) ?? []);
    const mine = await answerOf(api.list());
    const all = (mine && sharingPageFailure(mine) === null ? readList(mine.body, readShare) : null) ?? [];
    setShares(all);
    const people = new Map<string, ShareMember[]>();
    for (const share of all.filter((s) => s.role === "owner")) {
      const members = await answerOf(api.members(share.id));
      const read = members && sharingPageFailure(members) === null ? readList(members.body, readMember) : null;
      if (read) people.set(share.id, read);
    }
    setAvatars(people);
  };
  onMount(() => {
    void reload();
    if (props.code) field?.focus();
  });

  const accept = async (invitation: Invitation) => {
    const answer = await answerOf(props.sharing!.api.accept(invitation.code));
    if (sharingPageFailure(answer) !== null) return void props.feedback.toast({ tone: "error", key: "admin.err.generic" });
    props.feedback.toast({ key: "share.x.joined", params: { title: { user: invitation.title } } });
    await reload();
  };
  const decline = async (invitation: Invitation) => {
    const position = invitations().indexOf(invitation);
    const restore = () =>
      setInvitations((list) => {
        const next = list.filter((i) => i.code !== invitation.code);
        next.splice(Math.min(position, next.length), 0, invitation);
        return next;
      });
    setInvitations((list) => list.filter((i) => i.code !== invitation.code));
    const answer = await answerOf(props.sharing!.api.decline(invitation.code));
    if (sharingPageFailure(answer) !== null) {
      restore();
      return void props.feedback.toast({ tone: "error", key: "admin.err.generic" });
    }
    props.feedback.undoToast({
      key: "share.x.declined",
      undo: () =>
        void answerOf(props.sharing!.api.undecline(invitation.code)).then((undone) => {
          if (sharingPageFailure(undone) === null) restore();
          else props.feedback.toast({ tone: "error", key: "admin.err.generic" });
        }),
    });
  };
  const join = async (event: Event) => {
    event.preventDefault();
    const typed = readJoinCode(code());
    if (typed === null) return void setJoinError({ key: "share.x.joinFailed" });
    setJoinError(null);
    const answer = await answerOf(props.sharing!.api.join(typed));
    const joined = answer !== null && answer.status === 409 && answerError(answer) === "already_member" ? null : sharingPageFailure(answer);
    if (joined === "throttled") return void setJoinError({ key: "auth.throttled", params: { n: 1 } });
    if (joined === "notFound") return void setJoinError({ key: "share.x.joinFailed" });
    if (joined !== null) return void setJoinError({ key: "admin.err.generic" });
    const title = (answer!.body as { title?: unknown } | null)?.title;
    if (typeof title === "string") props.feedback.toast({ key: "share.x.joined", params: { title: { user: title } } });
    setCode("");
    await reload();
  };

  return (
    <section class="sharing-page" data-view="sharing" aria-labelledby="sharing-title">
      <h1 id="sharing-title" class="page__title">
        {tr().tt("share.page.title")}
      </h1>
      <Show
        when={props.sharing}
        fallback={
          <div class="sharing-page__signed-out" data-signed-out>
            <h2>{tr().tt("share.x.signedOut")}</h2>
            <p>
              <Message k="share.x.localNoCollab" />
            </p>
            <button type="button" class="btn btn--primary" data-action="sign-in" onClick={() => props.onSignIn()}>
              {tr().tt("acct.signIn")}
            </button>
            <button type="button" class="btn" data-action="create-account" onClick={() => props.onCreateAccount()}>
              {tr().tt("share.x.createAccount")}
            </button>
          </div>
        }
      >
        <h2>{tr().tt("share.x.invitations")}</h2>
        <Show when={invitations().length > 0} fallback={<p class="muted">{tr().tt("share.x.noInvitations")}</p>}>
          <ul class="sharing-invitations" data-invitations>
            <For each={invitations()}>
              {(invitation) => (
                <li data-invitation={invitation.code}>
                  <bdi dir="auto" class="sharing-invitations__title">{invitation.title}</bdi>
                  <span>
                    <Message k="share.x.invitedBy" params={{ person: { user: invitation.inviter.displayName || invitation.inviter.email || "" } }} />
                  </span>
                  <span>{tr().tt(`share.role.${invitation.role}`)}</span>
                  <button type="button" class="btn btn--primary" data-action="accept" onClick={() => void accept(invitation)}>
                    {tr().tt("share.x.accept")}
                  </button>
                  <button type="button" class="btn" data-action="decline" onClick={() => void decline(invitation)}>
                    {tr().tt("share.x.decline")}
                  </button>
                </li>
              )}
            </For>
          </ul>
        </Show>

        <form class="sharing-join" data-join-form onSubmit={(e) => void join(e)}>
          <h2>{tr().tt("share.x.joinTitle")}</h2>
          <label class="field">
            <span>{tr().tt("share.x.joinLabel")}</span>
            <input
              ref={field}
              class="input"
              dir="ltr"
              data-join-code
              autocomplete="off"
              spellcheck={false}
              value={code()}
              onInput={(e) => {
                const shown = formatTypedCode(e.currentTarget.value);
                setCode(shown);
                if (e.currentTarget.value !== shown) e.currentTarget.value = shown;
              }}
            />
          </label>
          <button type="submit" class="btn btn--primary" data-action="join">
            {tr().tt("share.x.joinBtn")}
          </button>
          <Show when={joinError()}>
            {(failure) => (
              <p class="field-error" role="alert" data-join-error={failure().key}>
                <Message k={failure().key} {...(failure().params ? { params: failure().params! } : {})} />
              </p>
            )}
          </Show>
        </form>

        <h2>{tr().tt("share.x.shares")}</h2>
        <Show when={shares().length > 0} fallback={<p class="muted">{tr().tt("share.x.noShares")}</p>}>
          <ul class="sharing-shares" data-shares>
            <For each={shares()}>
              {(share) => (
                <li data-share={share.id} data-role={share.role}>
                  <bdi dir="auto" class="sharing-shares__title">{share.title}</bdi>
                  <Show
                    when={share.role === "owner"}
                    fallback={
                      <span>
                        {tr().tt(`share.role.${share.role}`)} · <Message k="share.x.sharedBy" params={{ owner: { user: share.owner.displayName || share.owner.email || "" } }} />
                      </span>
                    }
                  >
                    <span data-counts>
                      {tr().tt("share.x.counts", {
                        members: tr().tt("share.x.memberCount", { n: share.memberCount ?? 0 }),
                        codes: tr().tt("share.x.codeCount", { n: share.inviteCodeCount ?? 0 }),
                      })}
                    </span>
                    <span class="avatars">
                      <For each={avatars().get(share.id) ?? []}>{(m) => <MemberAvatar userId={m.userId} name={memberName(m)} />}</For>
                    </span>
                  </Show>
                </li>
              )}
            </For>
          </ul>
        </Show>
      </Show>
    </section>
  );
}
