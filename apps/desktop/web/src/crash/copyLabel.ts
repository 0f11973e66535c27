// A copy button's label: "crash.copied" for a moment after a successful copy, then "crash.copy" again.
import { createSignal, onCleanup, type Accessor } from "solid-js";
import { kNumber } from "../config/k";

export function createCopiedFlag(now: { setTimeout: (fn: () => void, ms: number) => unknown; clearTimeout: (h: never) => void }): [Accessor<boolean>, () => void] {
  const [copied, setCopied] = createSignal(false);
  let timer: unknown = null;
  const flag = () => {
    if (timer !== null) now.clearTimeout(timer as never);
    setCopied(true);
    timer = now.setTimeout(() => {
      timer = null;
      setCopied(false);
    }, kNumber("copiedLabelMs"));
  };
  onCleanup(() => {
    if (timer !== null) now.clearTimeout(timer as never);
  });
  return [copied, flag];
}
