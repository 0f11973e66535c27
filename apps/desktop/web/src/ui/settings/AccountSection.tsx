// The Account section: the account page of the open source and the sign-in dialog its sign-in actions open.
import { createSignal, Show } from "solid-js";
import { SignInDialog } from "../account/SignInDialog";
import { UseOnlineDialog } from "../binding/UseOnlineDialog";
import { AccountPage } from "./AccountPage";
import type { AccountSectionServices } from "./accountSectionServices";

export function AccountSection(props: { services: AccountSectionServices; openSharing: () => void }) {
  const [request, setRequest] = createSignal<{ signUp: boolean; expired: boolean } | null>(null);
  const [offer, setOffer] = createSignal(false);
  const page = props.services.page((signUp, expired = false) => setRequest({ signUp, expired }), () => props.openSharing());
  const useOnline = () => (offer() ? props.services.useOnline(() => setOffer(false)) : null);
  return (
    <>
      <AccountPage services={page} />
      <Show when={request()} keyed>
        {(open) => <SignInDialog {...props.services.dialog(open, () => setRequest(null), () => setOffer(true))} />}
      </Show>
      <Show when={useOnline()} keyed>
        {(dialog) => <UseOnlineDialog {...dialog} />}
      </Show>
    </>
  );
}
