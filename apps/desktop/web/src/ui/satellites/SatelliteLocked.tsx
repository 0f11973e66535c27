// A satellite screen's locked state: what is hidden behind the PIN lock, and "Unlock…" where the window can
// open the lock.
import { Show } from "solid-js";
import { useTranslator } from "../translatorContext";
import { UnlockButton } from "./UnlockButton";

export function SatelliteLocked(props: { titleKey?: string; bodyKey: string }) {
  const tr = useTranslator();
  return (
    <div class="sat-state" data-state="locked">
      <Show when={props.titleKey}>{(key) => <h2 class="sat-state__title">{tr().tt(key())}</h2>}</Show>
      <p>{tr().tt(props.bodyKey)}</p>
      <UnlockButton />
    </div>
  );
}
