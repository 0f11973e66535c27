// Whether the summary panel is open in this window: the side bar's "Summary" opens it in place of the editor.
import { createRoot, createSignal } from "solid-js";

const [open, setOpen] = createRoot(() => createSignal(false));

export const summaryOpen = open;
export const openSummary = () => setOpen(true);
export const closeSummary = () => setOpen(false);
