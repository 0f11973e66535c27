// Fakes for the root-attribute tests: a root element that records its writes, and media queries that can change.
export class FakeRoot {
  readonly attributes = new Map<string, string>();
  readonly writes: string[] = [];
  failOn?: string;
  constructor(initial: Record<string, string> = { lang: "en", dir: "ltr" }) {
    for (const [k, v] of Object.entries(initial)) this.attributes.set(k, v);
  }
  getAttribute(name: string): string | null {
    return this.attributes.get(name) ?? null;
  }
  hasAttribute(name: string): boolean {
    return this.attributes.has(name);
  }
  setAttribute(name: string, value: string): void {
    if (name === this.failOn) throw new Error("refused");
    this.writes.push(`${name}=${value}`);
    this.attributes.set(name, value);
  }
  removeAttribute(name: string): void {
    this.writes.push(`-${name}`);
    this.attributes.delete(name);
  }
  snapshot(): Record<string, string> {
    return Object.fromEntries(this.attributes);
  }
}

export class FakeMedia {
  readonly matches = new Map<string, boolean>();
  readonly listeners = new Map<string, (() => void)[]>();
  matchMedia = (query: string) => ({
    matches: this.matches.get(query) ?? false,
    addEventListener: (_: string, fn: () => void) => {
      this.listeners.set(query, [...(this.listeners.get(query) ?? []), fn]);
    },
  });
  set(query: string, value: boolean): void {
    this.matches.set(query, value);
    for (const fn of this.listeners.get(query) ?? []) fn();
  }
  listenerCount(): number {
    return [...this.listeners.values()].reduce((n, l) => n + l.length, 0);
  }
}

/** A storage holding raw texts under "nimbra.pref." + name. */
export function storageOf(prefs: Record<string, string>): Pick<Storage, "getItem"> {
  return { getItem: (key: string) => prefs[key.replace(/^nimbra\.pref\./, "")] ?? null };
}
