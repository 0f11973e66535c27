// Whether the Plan with AI overlay is open in this window, and with which goal.
import { createRoot, createSignal } from "solid-js";

const [goal, setGoal] = createRoot(() => createSignal<string | null>(null));

export const planGoal = goal;
export const openPlan = (text = "") => setGoal(text);
export const closePlan = () => setGoal(null);
