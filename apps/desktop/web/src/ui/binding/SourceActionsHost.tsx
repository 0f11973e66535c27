// Shows the dialog the data section asked for on the binding (bind, unbind, remove, resync) and runs its act.
import { Match, Switch } from "solid-js";
import { BindDialog } from "./BindDialog";
import { SourceActionDialog } from "./SourceActionDialog";
import type { SourceActions } from "./sourceActions";

export function SourceActionsHost(props: { actions: SourceActions }) {
  const request = () => props.actions.request();
  return (
    <Switch>
      <Match when={(() => { const r = request(); return r?.kind === "bind" ? r : null; })()} keyed>
        {(asked) => (
          <BindDialog
            name={asked.name}
            needsSignIn={asked.needsSignIn}
            run={async () => {
              if (!(await props.actions.run(asked))) throw new Error("device binding unavailable");
            }}
            onClose={() => props.actions.close()}
          />
        )}
      </Match>
      <Match when={(() => { const r = request(); return r && r.kind !== "bind" ? r : null; })()} keyed>
        {(asked) => (
          <SourceActionDialog
            action={asked.kind}
            name={asked.name}
            pending={asked.pending}
            run={() => props.actions.run(asked)}
            onClose={() => props.actions.close()}
          />
        )}
      </Match>
    </Switch>
  );
}
