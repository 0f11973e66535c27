// The "Page not found" view: for an address the router could not read, and for views this window does not
// draw yet. It offers the way to Upcoming.
import type { Route } from "../../domain/route";
import { ViewFrame } from "./ViewFrame";

export function NotFoundView(props: { route: Route; onUpcoming: () => void }) {
  return (
    <ViewFrame
      titleKey="shell.notFound"
      state={{ kind: "notFound", titleKey: "shell.notFound", bodyKey: "shell.notFoundBody", action: { labelKey: "shell.goUpcoming", run: props.onUpcoming } }}
    />
  );
}
