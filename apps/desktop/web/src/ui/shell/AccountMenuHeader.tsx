// The account menu's header: the signed-in person's avatar, name and e-mail address, or what being signed out or
// on a server without accounts means for the user's tasks.
import { Match, Switch } from "solid-js";
import { Message } from "../Message";
import { MemberAvatar } from "../sharing/MemberAvatar";
import "../sharing/sharing.css";
import type { AccountMenuState } from "./accountMenu";

/** What being signed out, or on a server without accounts, means for the user's tasks. */
const NOTES: Readonly<Record<Exclude<AccountMenuState["kind"], "signedIn">, readonly [title: string, body: string]>> = {
  signedOut: ["account.notSignedIn", "account.deviceOnly"],
  noAccounts: ["acctMenu.noAccounts", "acctMenu.noAccountsBody"],
};

export function AccountMenuHeader(props: { state: AccountMenuState }) {
  return (
    <div class="account-header" data-account-header={props.state.kind}>
      <Switch>
        <Match when={props.state.kind === "signedIn" ? props.state : null}>
          {(person) => (
            <>
              <MemberAvatar userId={person().userId} name={person().name || person().email} />
              <span class="account-header__text">
                <bdi class="account-header__name" data-account-name>
                  {person().name || person().email}
                </bdi>
                <bdi class="account-header__email" dir="ltr" data-account-email>
                  {person().email}
                </bdi>
              </span>
            </>
          )}
        </Match>
        <Match when={props.state.kind !== "signedIn" && NOTES[props.state.kind]}>
          {(note) => (
            <span class="account-header__text">
              <strong class="account-header__name">
                <Message k={note()[0]} />
              </strong>
              <span class="account-header__email">
                <Message k={note()[1]} />
              </span>
            </span>
          )}
        </Match>
      </Switch>
    </div>
  );
}

