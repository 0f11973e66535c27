// The share dialog of a list or project: not shared yet (with a share button), or its people, owner first, with
// the owner's tools (invite by e-mail, roles, removal, invite codes, stopping) and a member's leave. On This
// device it only explains that sharing needs an account. Names and titles of others are shown as text.
import { createSignal, For, Match, Show, Switch, type JSX } from "solid-js";
import { answerOf, readInvite, type InviteRole, type ShareEntity, type ShareInvite, type ShareMember } from "../../sharing/api";
import { formatInviteCode, INVITE_CODE_DEFAULT_EXPIRY_DAYS, INVITE_CODE_EXPIRY_OPTIONS, INVITE_CODE_USE_OPTIONS, inviteExpiresAt } from "../../sharing/codes";
import { shareDialogFailure } from "../../sharing/failures";
import { memberName } from "../../sharing/members";
import type { HeldRevokes } from "../../sharing/revokes";
import type { DialogState, LoadedShare, SharingService } from "../../sharing/service";
import type { Feedback } from "../feedback/feedback";
import { ConfirmDialog } from "../layers/ConfirmDialog";
import { Dialog } from "../layers/Dialog";
import { Icon } from "../../theme/Icon";
import { Message } from "../Message";
import { useTranslator } from "../translatorContext";
import { MemberAvatar } from "./MemberAvatar";
import "./sharing.css";

export interface ShareDialogProps {
  entity: ShareEntity;
  entityId: string;
  name: string;
  /** null while This device is the open source. */
  sharing: SharingService | null;
  revokes: HeldRevokes | null;
  feedback: Pick<Feedback, "toast" | "undoToast">;
  copyText(text: string): Promise<boolean>;
  onSignIn(): void;
  onClose(): void;
}

const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;


export function ShareDialog(props: ShareDialogProps) {
  const tr = useTranslator();
  const [state, setState] = createSignal<DialogState | null>(null);
  const [busy, setBusy] = createSignal(false);
  const [error, setError] = createSignal<string | null>(null);
  const [confirm, setConfirm] = createSignal<{ kind: "remove"; member: ShareMember } | { kind: "removeInvite"; invite: ShareInvite } | { kind: "stop" } | { kind: "leave" } | null>(null);
  const [shownCode, setShownCode] = createSignal<string | null>(null);

  const reload = async () => {
    if (!props.sharing) return;
    setState(await props.sharing.load(props.entity, props.entityId).catch((): DialogState => ({ kind: "failed", key: "admin.err.generic" })));
  };
  void reload();

  const loaded = (): LoadedShare | null => {
    const s = state();
    return s?.kind === "shared" ? s.loaded : null;
  };
  const update = (change: (l: LoadedShare) => LoadedShare) => {
    const l = loaded();
    if (l) setState({ kind: "shared", loaded: change(l) });
  };
  const isOwner = () => loaded()?.role === "owner";
  const name = { user: props.name };
  const person = (m: ShareMember) => ({ user: memberName(m) });

  const share = async () => {
    setBusy(true);
    const made = await props.sharing!.create(props.entity, props.entityId);
    setBusy(false);
    if (!made.ok) {
      setError(made.key);
      return;
    }
    setError(null);
    await reload();
  };

  // ---- members ----
  const changeRole = async (member: ShareMember, role: InviteRole, undoable = true) => {
    const l = loaded()!;
    const before = member.role as InviteRole;
    const setRole = (r: InviteRole) => update((x) => ({ ...x, members: x.members.map((m) => (m.userId === member.userId ? { ...m, role: r } : m)) }));
    setRole(role);
    const answer = await answerOf(props.sharing!.api.setRole(l.share.id, member.userId, role));
    if (shareDialogFailure(answer) !== null) {
      setRole(before);
      props.feedback.toast({ tone: "error", key: "admin.err.generic" });
      return;
    }
    const params = { person: person(member), role: tr().tt(`share.role.${role}`) };
    if (undoable) props.feedback.undoToast({ key: "share.x.roleChanged", params, undo: () => void changeRole(member, before, false) });
  };
  const remove = async (member: ShareMember) => {
    const answer = await answerOf(props.sharing!.api.removeMember(loaded()!.share.id, member.userId));
    if (shareDialogFailure(answer) !== null) return false;
    update((x) => ({ ...x, members: x.members.filter((m) => m.userId !== member.userId) }));
    props.feedback.toast({ key: "share.toast.removed", params: { person: person(member) } });
    return true;
  };
  const removeInvite = async (invite: ShareInvite) => {
    const answer = await answerOf(props.sharing!.api.revoke(loaded()!.share.id, invite.code));
    if (shareDialogFailure(answer) !== null) return false;
    update((x) => ({ ...x, invites: x.invites.filter((i) => i.code !== invite.code) }));
    props.feedback.toast({ key: "share.toast.removed", params: { person: { user: invite.email ?? "" } } });
    return true;
  };

  // ---- invite by e-mail ----
  const [email, setEmail] = createSignal("");
  const [inviteRole, setInviteRole] = createSignal<InviteRole>("editor");
  const [inviteError, setInviteError] = createSignal<string | null>(null);
  const invite = async (event: Event) => {
    event.preventDefault();
    const l = loaded()!;
    const address = email().trim();
    const refuse = (key: string) => void setInviteError(key);
    if (!EMAIL.test(address) || address.length > 254) return refuse("acct.err.emailInvalid");
    const lower = address.toLowerCase();
    const known = [...l.members.map((m) => m.email), ...l.invites.filter((i) => i.kind === "email").map((i) => i.email)];
    if (known.some((e) => e?.toLowerCase() === lower)) return refuse("share.x.inviteDuplicate");
    setInviteError(null);
    const answer = await answerOf(props.sharing!.api.invite(l.share.id, address, inviteRole()));
    const kind = shareDialogFailure(answer);
    if (kind !== null) return refuse(kind === "duplicate" ? "share.x.inviteDuplicate" : kind === "emailUnverified" ? "share.x.verifyEmailFirst" : "share.x.inviteFailed");
    const body = answer!.body as Record<string, unknown> | null;
    const added = readInvite({ ...body, kind: "email", maxUses: null, uses: 0 });
    if (added) update((x) => ({ ...x, invites: [...x.invites, added] }));
    setEmail("");
    props.feedback.toast({ key: "share.x.invited", params: { email: { user: address } } });
  };

  // ---- invite codes ----
  const [codeRole, setCodeRole] = createSignal<InviteRole>("editor");
  const [codeUses, setCodeUses] = createSignal<number | null>(null);
  const [codeDays, setCodeDays] = createSignal<number | null>(INVITE_CODE_DEFAULT_EXPIRY_DAYS);
  const createCode = async () => {
    const l = loaded()!;
    const answer = await answerOf(props.sharing!.api.createCode(l.share.id, { role: codeRole(), maxUses: codeUses(), expiresAt: inviteExpiresAt(codeDays(), new Date()) }));
    const kind = shareDialogFailure(answer);
    if (kind === "emailUnverified") {
      props.feedback.toast({ tone: "warning", key: "share.x.verifyEmailFirst" });
      return;
    }
    const code = kind === null ? readInvite(answer!.body) : null;
    if (!code) return void props.feedback.toast({ tone: "error", key: "admin.err.generic" });
    update((x) => ({ ...x, invites: [...x.invites, code] }));
    const copied = await props.copyText(formatInviteCode(code.code)).catch(() => false);
    if (copied) props.feedback.toast({ key: "share.x.codeCreated" });
    else {
      setShownCode(formatInviteCode(code.code));
      props.feedback.toast({ tone: "error", key: "admin.err.generic" });
    }
  };
  const copyCode = async (code: string) => {
    if (await props.copyText(formatInviteCode(code)).catch(() => false)) props.feedback.toast({ key: "set.copied.code" });
    else props.feedback.toast({ tone: "error", key: "admin.err.generic" });
  };
  const revoke = (code: ShareInvite) => {
    const l = loaded()!;
    const position = l.invites.findIndex((i) => i.code === code.code);
    update((x) => ({ ...x, invites: x.invites.filter((i) => i.code !== code.code) }));
    const restore = () =>
      update((x) => {
        const invites = [...x.invites];
        invites.splice(Math.min(position, invites.length), 0, code);
        return { ...x, invites };
      });
    if (!props.revokes) return;
    const id = props.revokes.hold(l.share.id, code.code);
    props.feedback.undoToast({ key: "share.x.revoked", undo: () => void props.revokes!.undo(id).then((undone) => undone && restore()) });
  };

  // ---- stop, leave ----
  const stop = async () => {
    const l = loaded()!;
    const done = await props.sharing!.stop(l.share.id);
    if (!done.ok) return false;
    update((x) => ({ ...x, members: x.members.filter((m) => m.role === "owner"), invites: [] }));
    props.feedback.toast({ key: "share.toast.stopped", params: { name } });
    setState({ kind: "notShared" });
    return true;
  };
  const leave = async () => {
    const done = await props.sharing!.leave(loaded()!.share.id);
    if (!done.ok) return false;
    props.feedback.toast({ key: "share.toast.left", params: { name } });
    props.onClose();
    return true;
  };

  const roleSelect = (value: () => InviteRole, set: (role: InviteRole) => void, label: string, attrs: JSX.SelectHTMLAttributes<HTMLSelectElement> = {}) => (
    <select class="input" aria-label={label} value={value()} onChange={(e) => set(e.currentTarget.value === "viewer" ? "viewer" : "editor")} {...attrs}>
      <option value="editor">{tr().tt("share.role.editor")}</option>
      <option value="viewer">{tr().tt("share.role.viewer")}</option>
    </select>
  );

  return (
    <>
      <Dialog titleKey="share.title" titleParams={{ name }} size="md" busy={busy} onClose={() => props.onClose()}>
        <div class="share-dialog" data-share-dialog>
          <Switch fallback={<div class="view-loading" aria-busy="true" />}>
            <Match when={!props.sharing}>
              <p>
                <Message k="share.x.localNoCollab" />
              </p>
              <p>
                <Message k="share.x.needsAccount" />
              </p>
              <div class="dialog__actions">
                <button type="button" class="btn btn--primary" data-action="sign-in" onClick={() => props.onSignIn()}>
                  {tr().tt("acct.signIn")}
                </button>
                <button type="button" class="btn" data-action="not-now" onClick={() => props.onClose()}>
                  {tr().tt("common.notNow")}
                </button>
              </div>
            </Match>
            <Match when={state()?.kind === "notShared"}>
              <p>
                <Message k={`share.x.notSharedDesc.${props.entity}`} />
              </p>
              <Show when={error()}>{(key) => <p class="field-error" role="alert"><Message k={key()} /></p>}</Show>
              <button type="button" class="btn btn--primary" data-action="share-now" disabled={busy()} onClick={() => void share()}>
                {tr().tt("share.x.shareBtn")}
              </button>
            </Match>
            <Match when={state()?.kind === "failed"}>
              <p class="field-error" role="alert">
                <Message k="admin.err.generic" />
              </p>
            </Match>
            <Match when={loaded()}>
              {(l) => (
                <>
                  <h3 class="share-dialog__heading">{tr().tt("share.x.members")}</h3>
                  <ul class="share-members" data-members>
                    <For each={l().members}>
                      {(member) => (
                        <li class="share-member" data-member={member.userId} data-role={member.role}>
                          <MemberAvatar userId={member.userId} name={memberName(member)} />
                          <span class="share-member__name">
                            <bdi dir="auto">{memberName(member)}</bdi>
                            <Show when={member.userId === l().you}>
                              <span class="share-member__you" data-you> ({tr().tt("share.x.you")})</span>
                            </Show>
                          </span>
                          <Show when={member.email && member.email !== memberName(member)}>
                            <span class="share-member__email">
                              <bdi dir="ltr">{member.email}</bdi>
                            </span>
                          </Show>
                          <Show
                            when={isOwner() && member.role !== "owner"}
                            fallback={<span class="share-member__role">{tr().tt(`share.role.${member.role}`)}</span>}
                          >
                            {roleSelect(() => member.role as InviteRole, (role) => void changeRole(member, role), tr().tt("share.x.roleOf", { person: memberName(member) }), { "data-role-select": member.userId } as never)}
                            <button type="button" class="btn btn--quiet" data-action="remove-member" aria-label={tr().tt("share.x.remove", { person: memberName(member) })} onClick={() => setConfirm({ kind: "remove", member })}>
                              <Icon name="act.remove" size="sm" />
                            </button>
                          </Show>
                        </li>
                      )}
                    </For>
                    <For each={l().invites.filter((i) => i.kind === "email")}>
                      {(pending) => (
                        <li class="share-member share-member--pending" data-pending={pending.email ?? ""}>
                          <span class="share-member__name">
                            <bdi dir="ltr">{pending.email}</bdi>
                          </span>
                          <span class="share-member__role">{tr().tt("share.x.pending")}</span>
                          <Show when={isOwner()}>
                            <button type="button" class="btn btn--quiet" data-action="remove-invite" aria-label={tr().tt("share.x.remove", { person: pending.email ?? "" })} onClick={() => setConfirm({ kind: "removeInvite", invite: pending })}>
                              <Icon name="act.remove" size="sm" />
                            </button>
                          </Show>
                        </li>
                      )}
                    </For>
                  </ul>

                  <Show when={isOwner()}>
                    <form class="share-invite" data-invite-form noValidate onSubmit={(e) => void invite(e)}>
                      <label class="field">
                        <span>{tr().tt("share.x.inviteEmail")}</span>
                        <input class="input" type="email" data-invite-email placeholder={tr().tt("share.x.emailPlaceholder")} value={email()} onInput={(e) => setEmail(e.currentTarget.value)} />
                      </label>
                      {roleSelect(inviteRole, setInviteRole, tr().tt("share.x.codeRole"), { "data-invite-role": "" } as never)}
                      <button type="submit" class="btn" data-action="invite">
                        {tr().tt("share.x.inviteBtn")}
                      </button>
                      <Show when={inviteError()}>{(key) => <p class="field-error" role="alert" data-invite-error={key()}><Message k={key()} /></p>}</Show>
                    </form>

                    <h3 class="share-dialog__heading">{tr().tt("share.x.codes")}</h3>
                    <ul class="share-codes" data-codes>
                      <For each={l().invites.filter((i) => i.kind === "code")}>
                        {(code) => (
                          <li class="share-code" data-code={code.code}>
                            <bdi dir="ltr" class="share-code__text">{formatInviteCode(code.code)}</bdi>
                            <span>{tr().tt(`share.role.${code.role}`)}</span>
                            <span>{code.maxUses === null ? tr().tt("share.x.usesUnlimited") : tr().tt("share.x.uses", { n: code.maxUses })}</span>
                            <button type="button" class="btn btn--quiet" data-action="copy-code" aria-label={tr().tt("share.x.copyCode", { code: formatInviteCode(code.code) })} onClick={() => void copyCode(code.code)}>
                              <Icon name="act.copy" size="sm" />
                            </button>
                            <button type="button" class="btn btn--quiet" data-action="revoke-code" aria-label={tr().tt("share.x.revoke", { code: formatInviteCode(code.code) })} onClick={() => revoke(code)}>
                              <Icon name="act.remove" size="sm" />
                            </button>
                          </li>
                        )}
                      </For>
                    </ul>
                    <Show when={shownCode()}>{(code) => <p class="share-code share-code--shown" data-shown-code><bdi dir="ltr">{code()}</bdi></p>}</Show>
                    <div class="share-code-form" data-code-form>
                      {roleSelect(codeRole, setCodeRole, tr().tt("share.x.codeRole"), { "data-code-role": "" } as never)}
                      <select class="input" aria-label={tr().tt("share.x.codeUses")} data-code-uses onChange={(e) => setCodeUses(e.currentTarget.value === "" ? null : Number(e.currentTarget.value))}>
                        <For each={INVITE_CODE_USE_OPTIONS}>
                          {(uses) => <option value={uses === null ? "" : String(uses)}>{uses === null ? tr().tt("share.x.usesUnlimited") : tr().tt("share.x.uses", { n: uses })}</option>}
                        </For>
                      </select>
                      <select class="input" aria-label={tr().tt("share.x.codeExpiry")} data-code-expiry onChange={(e) => setCodeDays(e.currentTarget.value === "" ? null : Number(e.currentTarget.value))}>
                        <For each={INVITE_CODE_EXPIRY_OPTIONS}>
                          {(days) => (
                            <option value={days === null ? "" : String(days)} selected={days === INVITE_CODE_DEFAULT_EXPIRY_DAYS}>
                              {days === null ? tr().tt("share.x.expiryNever") : days === 0 ? tr().tt("share.x.expiryToday") : tr().tt("share.x.expiryDays", { n: days })}
                            </option>
                          )}
                        </For>
                      </select>
                      <button type="button" class="btn" data-action="create-code" onClick={() => void createCode()}>
                        {tr().tt("share.x.createCode")}
                      </button>
                    </div>
                  </Show>

                  <div class="dialog__actions">
                    <Show
                      when={isOwner()}
                      fallback={
                        <button type="button" class="btn btn--danger" data-action="leave" onClick={() => setConfirm({ kind: "leave" })}>
                          {tr().tt("share.x.leave")}
                        </button>
                      }
                    >
                      <button type="button" class="btn btn--danger" data-action="stop-sharing" onClick={() => setConfirm({ kind: "stop" })}>
                        {tr().tt("share.x.stop")}
                      </button>
                    </Show>
                  </div>
                </>
              )}
            </Match>
          </Switch>
        </div>
      </Dialog>
      <Show when={confirm()}>
        {(asked) => {
          const c = asked();
          const close = () => setConfirm(null);
          if (c.kind === "remove" || c.kind === "removeInvite") {
            const who = c.kind === "remove" ? memberName(c.member) : (c.invite.email ?? "");
            return (
              <ConfirmDialog
                titleKey="share.x.removeTitle"
                titleParams={{ person: { user: who } }}
                descriptionKey="share.x.removeDesc"
                descriptionParams={{ name }}
                confirmKey="share.x.removeBtn"
                danger
                onConfirm={() => (c.kind === "remove" ? remove(c.member) : removeInvite(c.invite))}
                onClose={close}
              />
            );
          }
          return (
            <ConfirmDialog
              titleKey={c.kind === "stop" ? "share.x.stopTitle" : "share.x.leaveTitle"}
              titleParams={{ name }}
              descriptionKey={c.kind === "stop" ? "share.x.stopDesc" : "share.x.leaveDesc"}
              confirmKey={c.kind === "stop" ? "share.x.stop" : "share.x.leave"}
              danger
              onConfirm={() => (c.kind === "stop" ? stop() : leave())}
              onClose={close}
            />
          );
        }}
      </Show>
    </>
  );
}
