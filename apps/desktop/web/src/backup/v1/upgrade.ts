// An earlier generation's data set brought to its last shape (version 19) and checked against it.
import * as v from "valibot";
import { BackupError } from "../../domain/errors";
import { idSchema, instantSchema } from "../../store/repositories/rowReading";
import { BudgetSpent, IssueBudget } from "../validate";

export const V19 = 19;

type Row = Record<string, unknown>;

export interface V19Set {
  schemaVersion: number;
  exportedAt: string;
  app: "nimbra";
  data: {
    lists: Row[];
    projects: Row[];
    tasks: Row[];
    tags: Row[];
    comments: Row[];
    attachments: Row[];
    listProjects: Row[];
    taskLists: Row[];
  };
}

const isRow = (value: unknown): value is Row => value !== null && typeof value === "object" && !Array.isArray(value);
const rowsOf = (value: unknown): Row[] => (Array.isArray(value) ? value.filter(isRow) : []);
const fill = (row: Row, key: string, value: unknown) => {
  if (!(key in row)) row[key] = value;
};

/**
 * Adds what each later version added, only where it is missing. A set above version 19 is "newer".
 */
export function upgradeToV19(input: Row): V19Set {
  const version = input.schemaVersion;
  if (typeof version !== "number" || !Number.isInteger(version) || version < 1) throw new BackupError("invalid");
  if (version > V19) throw new BackupError("newer");
  const source = isRow(input.data) ? input.data : input;
  const data: Row = { ...source };
  const tasks = rowsOf(data.tasks).map((t) => ({ ...t }));
  const lists = rowsOf(data.lists).map((l) => ({ ...l }));
  const projects = rowsOf(data.projects).map((p) => ({ ...p }));
  const all = version < V19;
  if (all) {
    for (const t of tasks) {
      fill(t, "description", null);
      if (!("importance" in t)) fill(t, "priority", "none");
      fill(t, "urgency", "none");
      fill(t, "tags", []);
      fill(t, "autoComplete", true);
    }
    fill(data, "tags", []);
  }
  fill(data, "projects", []);
  fill(data, "listProjects", []);
  if (all) for (const row of [...lists, ...projects]) fill(row, "locked", false);
  fill(data, "attachments", []);
  if (!Array.isArray(data.taskLists)) data.taskLists = tasks.filter((t) => (t.parentId ?? null) === null).map((t) => ({ taskId: t.id, listId: t.listId }));
  fill(data, "comments", []);
  if (all) {
    for (const t of tasks) {
      if (!("importance" in t) && "priority" in t) {
        t.importance = t.priority;
        delete t.priority;
      }
      fill(t, "startDate", null);
      fill(t, "weight", 1);
      fill(t, "recurrence", null);
      fill(t, "timeSpentSeconds", 0);
      fill(t, "timerStartedAt", null);
      fill(t, "timeEstimateSeconds", null);
    }
  }
  const set: V19Set = {
    schemaVersion: version,
    exportedAt: typeof input.exportedAt === "string" ? input.exportedAt : "",
    app: "nimbra",
    data: {
      lists,
      projects,
      tasks,
      tags: rowsOf(data.tags),
      comments: rowsOf(data.comments),
      attachments: rowsOf(data.attachments),
      listProjects: rowsOf(data.listProjects),
      taskLists: rowsOf(data.taskLists),
    },
  };
  checkV19(set, data);
  return set;
}

const text = v.string();
const nullableText = v.nullable(v.string());
const nullableInstant = v.nullable(instantSchema);
const whole = v.pipe(v.number(), v.integer(), v.minValue(0));
const flagLike = v.union([v.boolean(), v.literal(0), v.literal(1)]);
const level = v.picklist(["none", "low", "medium", "high"]);
const loose = v.looseObject;

const SCHEMAS: Record<keyof V19Set["data"], v.GenericSchema> = {
  lists: loose({ id: idSchema, title: text, dueDate: v.optional(nullableText), color: v.optional(nullableText), order: v.number(), parentId: v.optional(v.nullable(idSchema)), locked: v.optional(flagLike), createdAt: instantSchema, updatedAt: instantSchema }),
  projects: loose({ id: idSchema, name: v.pipe(text, v.minLength(1)), color: v.optional(nullableText), order: v.number(), locked: v.optional(flagLike), createdAt: instantSchema, updatedAt: instantSchema }),
  tags: loose({ id: idSchema, name: v.pipe(text, v.minLength(1)), color: v.optional(nullableText) }),
  tasks: loose({
    id: idSchema,
    listId: idSchema,
    title: text,
    description: nullableText,
    status: text,
    importance: level,
    urgency: level,
    weight: whole,
    startDate: nullableText,
    dueDate: nullableText,
    order: v.number(),
    completedAt: v.optional(nullableInstant),
    parentId: v.optional(v.nullable(idSchema)),
    autoComplete: v.optional(flagLike),
    recurrence: v.nullable(v.unknown()),
    tags: v.array(loose({ id: idSchema, name: text })),
    timeSpentSeconds: v.optional(whole),
    timerStartedAt: v.optional(nullableText),
    timeEstimateSeconds: v.optional(v.nullable(whole)),
    createdAt: instantSchema,
    updatedAt: instantSchema,
  }),
  comments: loose({ id: idSchema, taskId: idSchema, body: v.pipe(text, v.minLength(1)), createdAt: instantSchema, updatedAt: instantSchema }),
  attachments: loose({ id: idSchema, taskId: idSchema, name: v.pipe(text, v.minLength(1)), path: v.pipe(text, v.minLength(1)), size: v.optional(v.nullable(whole)), createdAt: instantSchema }),
  listProjects: loose({ listId: idSchema, projectId: idSchema }),
  taskLists: loose({ taskId: idSchema, listId: idSchema, order: v.optional(v.nullable(v.number())) }),
};

function checkV19(set: V19Set, raw: Row): void {
  const budget = new IssueBudget();
  try {
    for (const [name, schema] of Object.entries(SCHEMAS) as [keyof V19Set["data"], v.GenericSchema][]) {
      const given = raw[name];
      if (given !== undefined && !Array.isArray(given)) budget.add(`${name}: not a list`);
      if (Array.isArray(given) && given.length !== set.data[name].length) budget.add(`${name}: a row is not an object`);
      set.data[name].forEach((row, index) => budget.check(schema, row, `${name}.${index}`));
    }
  } catch (error) {
    if (error instanceof BudgetSpent) throw new BackupError("invalid");
    throw error;
  }
  if (budget.issues.length > 0) throw new BackupError("invalid");
}
