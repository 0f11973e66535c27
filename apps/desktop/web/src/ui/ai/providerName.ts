// The name the assistant's screens give the provider: the server's label, or a text of the catalogue.
import type { Assistant } from "../../ai/assistant";
import type { Translator } from "../../i18n/translator";

export function providerName(ai: Assistant, tr: Translator): string {
  const name = ai.providerName();
  return "key" in name ? tr.tt(name.key) : name.label;
}
