// Fixtures of the binding dialogs for the browser tests: the held-replica dialog, the use-online countdown on
// a clock the test steps, and the online welcome's merge choice; what the dialogs ask for lands in `bindingEvents`.
import { createLayerStack } from "../../src/ui/layers/layerStack";
import { LayerContext } from "../../src/ui/layers/layerContext";
import { HeldReplicaDialog } from "../../src/ui/binding/HeldReplicaDialog";
import { UseOnlineDialog } from "../../src/ui/binding/UseOnlineDialog";
import { OnlineWelcomeDialog } from "../../src/ui/binding/OnlineWelcomeDialog";
import type { MergeOutcome } from "../../src/sync/binding/replicaBinding";
import { BindDialog } from "../../src/ui/binding/BindDialog";
import { SourceActionDialog, type SourceAction } from "../../src/ui/binding/SourceActionDialog";

export function bindingFixtures(mount: (view: () => unknown) => void) {
  const events: { name: string; params?: unknown }[] = [];
  let tick: (() => void) | null = null;
  const inLayers = (view: () => unknown) => {
    const layers = createLayerStack();
    mount(() => <LayerContext.Provider value={layers}>{view() as never}</LayerContext.Provider>);
  };
  return {
    bindingEvents: events,
    heldReplica(info: { email: string | null; pending: number }, discardOk = true) {
      events.length = 0;
      inLayers(() => (
        <HeldReplicaDialog
          info={info}
          onSignInAsOwner={(email) => events.push({ name: "signInAsOwner", params: email })}
          onDiscard={async () => (events.push({ name: "discard" }), discardOk ? { ok: true } : { ok: false, cause: "network" })}
          onClose={() => events.push({ name: "close" })}
        />
      ));
    },
    useOnline() {
      events.length = 0;
      inLayers(() => (
        <UseOnlineDialog
          clock={{ setInterval: (fn) => ((tick = fn), 1), clearInterval: () => (tick = null) }}
          announce={(text) => events.push({ name: "announce", params: text })}
          onOpen={() => events.push({ name: "open" })}
          onStay={() => events.push({ name: "stay" })}
        />
      ));
    },
    /** Unbind, remove or resync a server named `name`; the act answers each of `outcomes` in turn. */
    sourceAction(action: SourceAction, name: string, pending: number | null, outcomes: boolean[]) {
      events.length = 0;
      inLayers(() => (
        <SourceActionDialog
          action={action}
          name={name}
          pending={pending}
          run={async () => (events.push({ name: "run" }), outcomes.shift()!)}
          onClose={(done) => events.push({ name: "close", params: done })}
        />
      ));
    },
    /** The bind dialog; the act fails while `fails` is positive (counting down). */
    bind(name: string, needsSignIn: boolean, fails: number) {
      events.length = 0;
      inLayers(() => (
        <BindDialog
          name={name}
          needsSignIn={needsSignIn}
          run={async () => {
            events.push({ name: "run" });
            if (fails-- > 0) throw new Error("device binding unavailable");
          }}
          onClose={() => events.push({ name: "close" })}
        />
      ));
    },
    /** One second of the countdown. */
    tick: () => tick?.(),
    onlineWelcome(merge: boolean, deviceServer: string | null, outcomes: MergeOutcome[]) {
      events.length = 0;
      inLayers(() => (
        <OnlineWelcomeDialog
          merge={merge}
          deviceServer={deviceServer}
          preselected={deviceServer === null ? "upload" : null}
          run={async (direction) => (events.push({ name: "run", params: direction }), outcomes.shift()!)}
          toast={(key, params) => events.push({ name: key, params })}
          onClose={() => events.push({ name: "close" })}
        />
      ));
    },
  };
}
