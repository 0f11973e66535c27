// After signing in to the online service from This device: a ten-second countdown with opening the online
// service preselected; staying closes it. The start of the countdown and the choice are announced.
import { createSignal, onCleanup, onMount } from "solid-js";
import { Countdown, type CountdownClock } from "../../sync/binding/onlineWelcome";
import { Dialog } from "../layers/Dialog";
import { useTranslator } from "../translatorContext";

export interface UseOnlineDialogProps {
  clock?: CountdownClock;
  announce(text: string): void;
  /** Opens the online service (writes the welcome record and switches). */
  onOpen(): void;
  /** Stays on This device (the caller shows the "stayed" toast). */
  onStay(): void;
}

const pageClock: CountdownClock = { setInterval: (fn, ms) => setInterval(fn, ms), clearInterval: (h) => clearInterval(h as ReturnType<typeof setInterval>) };

export function UseOnlineDialog(props: UseOnlineDialogProps) {
  const tr = useTranslator();
  const [left, setLeft] = createSignal(10);
  let settled = false;
  const open = () => {
    if (settled) return;
    settled = true;
    props.announce(tr().tt("src.useOnline.opening"));
    props.onOpen();
  };
  const countdown = new Countdown(props.clock ?? pageClock, setLeft, open);
  onMount(() => {
    countdown.start();
    props.announce(tr().tt("src.useOnline.countdown", { n: left() }));
  });
  onCleanup(() => countdown.stop());
  const stay = () => {
    if (settled) return;
    settled = true;
    countdown.stop();
    props.onStay();
  };
  return (
    <Dialog
      size="sm"
      titleKey="src.useOnline.title"
      onClose={stay}
      footer={
        <>
          <button type="button" class="btn" data-action="stay" onClick={stay}>
            {tr().tt("src.useOnline.stay")}
          </button>
          <button type="button" class="btn btn--primary" data-action="online" autofocus onClick={() => countdown.finish()}>
            {tr().tt("src.useOnline.online")}
          </button>
        </>
      }
    >
      <p class="dialog__description" data-part="countdown" data-left={left()}>
        {tr().tt("src.useOnline.countdown", { n: left() })}
      </p>
    </Dialog>
  );
}
