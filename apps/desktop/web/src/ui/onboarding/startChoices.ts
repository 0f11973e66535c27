// The two starts that need no file: an empty store with its default list, or the sample workspace. Setup runs
// them at once, or after the reload of a data-source switch for the start that waited for it.
import type { AppContainer } from "../../container/container";
import { firstRunDefaultList, startWithSample } from "../../backup/firstRun";
import { ensureDeviceId } from "../../boot/deviceId";
import { texts, type Language } from "../../i18n/texts";

const pageLanguageNow = (): Language => (document.documentElement.getAttribute("lang") === "ar" ? "ar" : "en");

export async function startEmpty(container: AppContainer, language: Language = pageLanguageNow()): Promise<void> {
  const now = new Date(container.platform.clock.now()).toISOString();
  await firstRunDefaultList(container.repos, { title: texts(language)("onb.defaultList"), now, ids: container.repos.context.ids });
}

export async function startSample(container: AppContainer, language: Language = pageLanguageNow()): Promise<void> {
  const platform = container.platform;
  await startWithSample(container.repos, {
    lang: language,
    defaultTitle: texts(language)("onb.defaultList"),
    now: new Date(platform.clock.now()).toISOString(),
    ids: container.repos.context.ids,
    deviceId: ensureDeviceId(platform.storage, () => platform.ids.next("task")),
  });
}
