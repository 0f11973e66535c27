// The list tools' "Templates" menu: each template, applied to the open list (with the runner's undo), and
// "Manage templates", which opens the Templates page.
import type { MenuEntry } from "../layers/Menu";
import type { WorkspaceData } from "../workspace/workspaceData";
import type { TemplateStore } from "./templateStore";

export function templateMenuEntries(input: { store: TemplateStore; listId: string; data: WorkspaceData; added(rootId: string | null): void; manage(): void }): MenuEntry[] {
  const templates = input.store.templates();
  const apply = async (templateId: string) => {
    const run = await input.data.run("template.apply", { templateId, listId: input.listId, from: "list", templates: input.store.templates() });
    if (run.ok) input.added((run.result?.consequences as { rootId?: string } | undefined)?.rootId ?? null);
  };
  return [
    ...templates.map((template): MenuEntry => ({ kind: "item", id: `template-${template.id}`, labelKey: "ws.listTitle", params: { name: { user: template.name } }, run: () => void apply(template.id) })),
    ...(templates.length > 0 ? [{ kind: "separator" } as const] : []),
    { kind: "item", id: "manage-templates", labelKey: "tpl.manage", run: input.manage },
  ];
}
