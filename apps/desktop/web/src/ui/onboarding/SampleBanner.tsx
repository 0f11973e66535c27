// The banner over the main window while the sample workspace is in the store: it offers to delete the sample
// data, after a confirmation that says what goes and what stays.
import { createSignal, Show } from "solid-js";
import { Message } from "../Message";
import { ConfirmDialog } from "../layers/ConfirmDialog";
import { useTranslator } from "../translatorContext";

export interface SampleBannerServices {
  /** True while any live row is still sample data. */
  present(): boolean;
  /** Deletes the sample data, keeping what the user added or changed; throws when it could not. */
  remove(): Promise<void>;
}

export function SampleBanner(props: { sample: SampleBannerServices }) {
  const tr = useTranslator();
  const [asking, setAsking] = createSignal(false);
  return (
    <Show when={props.sample.present()}>
      <div class="banner banner--info" role="status" data-banner="sample">
        <span class="banner__text">
          <Message k="onb.sample.banner" />
        </span>
        <button type="button" class="btn" data-action="sample-delete" onClick={() => setAsking(true)}>
          {tr().tt("onb.sample.delete")}
        </button>
      </div>
      <Show when={asking()}>
        <ConfirmDialog
          titleKey="onb.sample.confirmTitle"
          consequences={[
            { key: "onb.sample.lost", kept: false },
            { key: "onb.sample.kept", kept: true },
          ]}
          confirmKey="onb.sample.confirm"
          danger
          onConfirm={async () => {
            await props.sample.remove();
            return true;
          }}
          onClose={() => setAsking(false)}
        />
      </Show>
    </Show>
  );
}
