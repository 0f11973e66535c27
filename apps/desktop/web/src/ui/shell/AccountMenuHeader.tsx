// The account menu's header: the signed-in person's avatar, name and e-mail address, or what being signed out or
// on a server without accounts means for the user's tasks.
import { Match, Switch } from "solid-js";
import { Message } from "../Message";
import { MemberAvatar } from "../sharing/MemberAvatar";
import "../sharing/sharing.css";
import type { AccountMenuState } from "./accountMenu";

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
        <Match when={props.state.kind === "noAccounts"}>
          <span class="account-header__text">
            <strong class="account-header__name">
              <Message k="acctMenu.noAccounts" />
            </strong>
            <span class="account-header__email">
              <Message k="acctMenu.noAccountsBody" />
            </span>
          </span>
        </Match>
        <Match when={props.state.kind === "signedOut"}>
          <span class="account-header__text">
            <strong class="account-header__name">
              <Message k="account.notSignedIn" />
            </strong>
            <span class="account-header__email">
              <Message k="account.deviceOnly" />
            </span>
          </span>
        </Match>
      </Switch>
    </div>
  );
}
