// The window's UI state: the route, its history, the side panel and the selection. Screens read it through
// `store` (reactive) and change it only through `patch`.
import { createStore } from "solid-js/store";
import type { SourceKind } from "../boot/activeSource";

export interface UiState {
  readonly route: string;
  readonly history: readonly string[];
  readonly panel: string | null;
  readonly selection: readonly string[];
  readonly sourceKind: SourceKind;
  readonly safeMode?: true;
  /** "auto" in the main window: the first-run check may start onboarding. */
  readonly onboardingStart?: "auto";
}

export interface UiStore {
  readonly store: UiState;
  get(): UiState;
  patch(changes: Partial<UiState>): void;
}

/**
 * A fresh UI store.
 *
 *     const ui = createUiStore("device", false);
 *     ui.patch({ route: "workspace" });
 */
export function createUiStore(sourceKind: SourceKind, safeMode: boolean): UiStore {
  const [store, setStore] = createStore<UiState>({
    route: "upcoming",
    history: [],
    panel: null,
    selection: [],
    sourceKind,
    ...(safeMode ? { safeMode: true as const } : {}),
  });
  return {
    store,
    get: () => store,
    patch: (changes) => setStore(changes),
  };
}
