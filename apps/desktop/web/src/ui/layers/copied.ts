// A copy button's "Copied" state: set when the copy succeeded, cleared after `copiedLabelMs`.
import { createSignal, onCleanup, type Accessor } from "solid-js";
import { kNumber } from "../../config/k";

/**
 * Copies through `write` and keeps `copied` true for `copiedLabelMs`; false when the copy failed.
 *
 *     const { copied, copy } = createCopied((text) => navigator.clipboard.writeText(text));
 */
export function createCopied(write: (text: string) => Promise<void>): { copied: Accessor<boolean>; copy(text: string): Promise<boolean> } {
  const [copied, setCopied] = createSignal(false);
  let timer: ReturnType<typeof setTimeout> | undefined;
  onCleanup(() => clearTimeout(timer));
  return {
    copied,
    async copy(text) {
      try {
        await write(text);
      } catch {
        return false;
      }
      clearTimeout(timer);
      setCopied(true);
      timer = setTimeout(() => setCopied(false), kNumber("copiedLabelMs"));
      return true;
    },
  };
}
