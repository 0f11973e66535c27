// The sample banner's services over the main window's container and data: whether sample rows remain (read
// again after each change while they do), and their removal with the rescue list of the window's store.
import { createSignal } from "solid-js";
import type { AppContainer } from "../../container/container";
import { pageLanguage, translatorFor } from "../../i18n/texts";
import { deleteSampleData, hasSampleData, rescueListFor } from "../../sample/remove";
import type { WindowData } from "../shell/windowData";
import type { SampleBannerServices } from "./SampleBanner";

/** What a removal changes, for this window's runner and read model and for the other windows. */
const SAMPLE_ENTITIES = ["task", "list", "project", "tag", "smart_list", "template"];

export function sampleBannerServices(container: AppContainer, main: WindowData, log: (line: string) => void): SampleBannerServices & { dispose(): void } {
  const { repos } = container;
  const [present, setPresent] = createSignal(false);
  let checking = false;
  let again = false;
  const check = async () => {
    if (checking) {
      again = true;
      return;
    }
    checking = true;
    try {
      do {
        again = false;
        setPresent(await hasSampleData(repos));
      } while (again);
    } catch {
      log("[sample] whether sample data remains could not be read");
    } finally {
      checking = false;
    }
  };
  void check();
  // Sample rows only go (deleted or adopted by an edit): once none remain there is nothing to watch.
  const stop = main.readModel.subscribe(() => {
    if (present()) void check();
  });
  return {
    present,
    async remove() {
      const now = new Date(container.platform.clock.now()).toISOString();
      const rescueListId = await rescueListFor(repos, {
        synced: container.source.kind !== "device",
        title: translatorFor(pageLanguage()).tt("onb.defaultList"),
        now,
        ids: repos.context.ids,
      });
      await deleteSampleData(repos, { rescueListId, stamp: now });
      setPresent(false);
      await Promise.all([main.runner.reload(), main.readModel.committed({ entities: SAMPLE_ENTITIES })]);
    },
    dispose: stop,
  };
}
