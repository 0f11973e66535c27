// The window's templates: read from the store, read again whenever a change of this window or another window's
// "data:changed" names templates or tags (an own change that names nothing reads them too). A read that fails
// keeps the last templates and says so.
import { createSignal, type Accessor } from "solid-js";
import type { Template } from "../../domain/model";

export interface TemplateSource {
  /** The live templates in their order. */
  list(): Promise<Template[]>;
  /** This window's own changes, with the entities they name when the window knows them. */
  onOwnChange(handler: (entities?: readonly string[]) => void): () => void;
  /** Other windows' changes, with the entities they name. */
  onDataChanged(handler: (entities: readonly string[]) => void): () => void;
}

export interface TemplateStore {
  readonly templates: Accessor<readonly Template[]>;
  readonly state: Accessor<"loading" | "ready" | "failed">;
  reload(): Promise<void>;
  dispose(): void;
}

const FOLLOWED = new Set(["template", "tag", "restore"]);

export function createTemplateStore(source: TemplateSource, log: (line: string) => void): TemplateStore {
  const [templates, setTemplates] = createSignal<readonly Template[]>([]);
  const [state, setState] = createSignal<"loading" | "ready" | "failed">("loading");
  let generation = 0;
  const reload = async () => {
    const mine = ++generation;
    try {
      const read = await source.list();
      if (mine !== generation) return;
      setTemplates(read);
      setState("ready");
    } catch {
      if (mine !== generation) return;
      log("[templates] the templates could not be read");
      setState("failed");
    }
  };
  const follow = (entities?: readonly string[]) => {
    if (entities === undefined || entities.some((entity) => FOLLOWED.has(entity))) void reload();
  };
  const stops = [source.onOwnChange(follow), source.onDataChanged(follow)];
  void reload();
  return {
    templates,
    state,
    reload,
    dispose: () => {
      for (const stop of stops.splice(0)) stop();
      generation++;
    },
  };
}
