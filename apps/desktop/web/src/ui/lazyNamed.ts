// A component kept in its own module of the build, loaded the first time it is drawn: dialogs, overlays and pages
// that the window's first view does not show stay out of the modules the window loads to paint it.
import { lazy, type Component } from "solid-js";

/**
 * The named export `name` of the module that `load` imports, as a component loaded on first use. It draws nothing
 * until its module has arrived, then mounts with the props it was given.
 *
 *     const MoveDialog = lazyNamed(() => import("./MoveDialog"), "MoveDialog");
 */
export function lazyNamed<K extends string, M extends { readonly [P in K]: Component<any> }>(load: () => Promise<M>, name: K): M[K] & { preload: () => Promise<{ default: M[K] }> } {
  return lazy(() => load().then((module) => ({ default: module[name] })));
}
