// Data sources: where the tasks live. Only this device's store exists in this build; connecting a server and
// syncing are listed as not available.
import { For } from "solid-js";
import { SettingRow } from "./SettingRow";

export function DataPage() {
  return (
    <>
      <SettingRow id="sources" labelKey="set.data.device" descriptionKey="set.data.deviceD" />
      <For each={["addServer", "syncStatus", "resync"]}>{(id) => <SettingRow id={id} labelKey={`set.r.data.${id}`} descriptionKey="set.unavailable" />}</For>
    </>
  );
}
