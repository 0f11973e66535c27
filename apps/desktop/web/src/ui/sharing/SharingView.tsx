// The "sharing" and "join" routes: the sharing page over the running sharing service, following it as sync
// starts and stops; a join route fills in its code.
import type { Route } from "../../domain/route";
import type { SharingShell } from "../../sharing/shell";
import type { Feedback } from "../feedback/feedback";
import { SharingPage } from "./SharingPage";
import { createRunningService } from "./runningService";
import { Show } from "solid-js";

export function SharingView(props: { shell: SharingShell; route: Route; feedback: Feedback }) {
  const sharing = createRunningService(props.shell);
  const code = () => (props.route.view === "join" ? props.route.code : undefined);
  return (
    <Show when={sharing()} keyed fallback={<SharingPage sharing={null} feedback={props.feedback} onSignIn={props.shell.signIn} onCreateAccount={props.shell.signIn} />}>
      {(service) => (
        <SharingPage
          sharing={service}
          {...(code() ? { code: code()! } : {})}
          feedback={props.feedback}
          onSignIn={props.shell.signIn}
          onCreateAccount={props.shell.signIn}
        />
      )}
    </Show>
  );
}
