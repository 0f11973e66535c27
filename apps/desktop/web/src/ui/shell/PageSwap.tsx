// The content area's page swap. A route change disposes the left page's computations at once, as any branch is
// disposed, but its elements stay in the document, hidden and unlaid, until the frame that paints the new page is
// on screen, and are removed then: taking a large page out of the document tears down its boxes and notifies
// every node, which would otherwise delay that first frame.
import { children, createMemo, createSignal, type JSX } from "solid-js";
import { afterNextPaint } from "../afterNextPaint";

/**
 * Shows its children; elements they stop showing are held hidden (`data-leaving`) until `later` runs.
 *
 *     <PageSwap><Switch>...</Switch></PageSwap>
 */
export function PageSwap(props: { children: JSX.Element; later?: (run: () => void) => void }): JSX.Element {
  const page = children(() => props.children);
  const [held, setHeld] = createSignal<readonly Element[]>([]);
  let shown: readonly Node[] = [];
  const current = createMemo(() => {
    const next = page.toArray().filter((item): item is Node => item instanceof Node);
    // An element that holds the focus goes at once, so that the focus leaves with it as it always did.
    const left = shown.filter((node): node is Element => node instanceof Element && node.isConnected && !next.includes(node) && !node.contains(document.activeElement));
    shown = next;
    if (left.length > 0) {
      for (const element of left) element.setAttribute("data-leaving", "");
      setHeld((now) => [...now, ...left]);
      (props.later ?? afterNextPaint)(() => setHeld((now) => now.filter((element) => !left.includes(element))));
    }
    return next;
  });
  return <>{() => [...held(), ...current()]}</>;
}
