// The live pass of the root attributes: the rules of rootAttributes.ts, which the pre-paint script also runs,
// applied again whenever the appearance preferences or the system's signals change. The boot hands it to the
// container, whose settings service calls it with the seven appearance preferences.
import {
  type AppearancePrefs,
  computeRootAttributes,
  MEDIA_QUERIES,
  systemSignals,
  writeRootAttributes,
} from "./rootAttributes";

type RootWindow = Pick<Window, "matchMedia" | "navigator"> & { __NIMBRA_OS_DIR__?: unknown };

export interface ApplyRootOptions {
  /** The main window: only it carries data-os-dir. */
  main: boolean;
  safe: boolean;
  /** A promise while the texts of a language are not loaded yet; null once they are. */
  languageReady?: (language: "en" | "ar") => Promise<unknown> | null;
  doc?: Document;
  win?: RootWindow;
}

interface Subscription {
  prefs: AppearancePrefs;
  options: ApplyRootOptions;
}

const subscriptions = new WeakMap<Document, Subscription>();

function apply(doc: Document, prefs: AppearancePrefs, options: ApplyRootOptions): void {
  const win: RootWindow = options.win ?? window;
  const matchMedia = typeof win.matchMedia === "function" ? (q: string) => win.matchMedia(q) : undefined;
  const attributes = computeRootAttributes(prefs, {
    main: options.main,
    safe: options.safe,
    webLanguage: String(win.navigator?.language ?? ""),
    osDir: win.__NIMBRA_OS_DIR__,
    ...systemSignals(matchMedia),
  });
  // A new language waits for its texts: the rest applies now, the language and direction once they are there (with
  // the preferences of then). Texts that fail to load leave the language as it is.
  const waiting = doc.documentElement.getAttribute("lang") === attributes.lang ? null : (options.languageReady?.(attributes.lang) ?? null);
  if (waiting) {
    const { lang: _lang, dir: _dir, ...rest } = attributes;
    writeRootAttributes(doc.documentElement, rest);
    waiting.then(
      () => {
        const latest = subscriptions.get(doc);
        if (latest) apply(doc, latest.prefs, latest.options);
      },
      () => undefined,
    );
    return;
  }
  writeRootAttributes(doc.documentElement, attributes);
}

/**
 * Applies the appearance preferences to the root element, writing only what changed, and keeps one
 * subscription per document to the system's colour scheme, reduced motion and reduced transparency so that a
 * change there applies the last preferences again. Throws what the document throws; the caller logs it.
 *
 * @example
 * applyRoot({ theme: "clean", mode: "dark" }, { main: true, safe: false });
 */
export function applyRoot(prefs: AppearancePrefs, options: ApplyRootOptions): void {
  const doc = options.doc ?? document;
  const existing = subscriptions.get(doc);
  if (existing) {
    existing.prefs = prefs;
    existing.options = options;
  } else {
    const subscription: Subscription = { prefs, options };
    subscriptions.set(doc, subscription);
    const win: RootWindow = options.win ?? window;
    if (typeof win.matchMedia === "function")
      for (const query of Object.values(MEDIA_QUERIES))
        win.matchMedia(query).addEventListener?.("change", () => {
          apply(doc, subscription.prefs, subscription.options);
        });
  }
  apply(doc, prefs, options);
}
