// The window's sign-in dialog: whichever part of the window asks for a sign-in (the data section's rows and
// switcher, the sync badge, the prompt when a session ends), the dialog floats over the current view.
import { Show } from "solid-js";
import { LayerContext } from "../layers/layerContext";
import type { LayerStack } from "../layers/layerStack";
import type { SourcesServices } from "../sources/sourcesServices";
import { lazyNamed } from "../lazyNamed";
const SignInDialog = lazyNamed(() => import("./SignInDialog"), "SignInDialog");

export function SignInHost(props: { sources: Pick<SourcesServices, "signInRequest" | "signInDialog">; layers: LayerStack }) {
  return (
    <Show when={props.sources.signInRequest()} keyed>
      {(request) => {
        const dialogProps = props.sources.signInDialog(request);
        if (!dialogProps) {
          queueMicrotask(() => request.done());
          return null;
        }
        return (
          <LayerContext.Provider value={props.layers}>
            <SignInDialog {...dialogProps} />
          </LayerContext.Provider>
        );
      }}
    </Show>
  );
}
