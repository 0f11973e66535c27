// Linking tasks: the Undo toasts of a link made or removed, and the refusal of a link that would close a loop.
import type { Messages } from "../catalogue";

export const ARROWS_MESSAGES: Messages = {
  "dep.added": ["Dependency added", "أُضيفت التبعية"],
  "dep.removed": ["Dependency removed", "أُزيلت التبعية"],
  "dep.cycle": ["That would make the tasks depend on each other.", "سيجعل ذلك المهام تعتمد بعضها على بعض."],
};
