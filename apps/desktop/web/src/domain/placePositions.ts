// Next free positions of places (a list's top-level tasks, a task's sub-tasks, a list's members, a table's rows),
// kept by kind of place and then by the place's id, so that handing one out makes no key string.

export type PlaceKind = "roots" | "children" | "members" | "rows";

export class PlacePositions {
  private readonly byKind = new Map<PlaceKind, Map<string, number>>();

  get(kind: PlaceKind, id: string): number | undefined {
    return this.byKind.get(kind)?.get(id);
  }

  has(kind: PlaceKind, id: string): boolean {
    return this.byKind.get(kind)?.has(id) ?? false;
  }

  set(kind: PlaceKind, id: string, position: number): void {
    let positions = this.byKind.get(kind);
    if (positions === undefined) this.byKind.set(kind, (positions = new Map()));
    positions.set(id, position);
  }
}
