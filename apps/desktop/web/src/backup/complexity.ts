// The cost of a JSON text before it is parsed: structure, members and distinct object shapes, counted over the
// characters so that a text built to make the parser slow or deep is refused before it reaches the parser.

export const COMPLEXITY_LIMIT = 1_500_000;

const ROW_EXTRA = 2;
const NEW_SHAPE = 4;
const SHAPE_STEPS = 127;
const MEMBER_AFTER_STEPS = 3;
const TWO_POW_21 = 2_097_152;

function fmix(h: number): number {
  h ^= h >>> 16;
  h = Math.imul(h, 0x85ebca6b);
  h ^= h >>> 13;
  h = Math.imul(h, 0xc2b2ae35);
  h ^= h >>> 16;
  return h >>> 0;
}

const randomSeed = () => crypto.getRandomValues(new Uint32Array(1))[0]!;

const OBJECT = 0;
const ARRAY = 1;

/**
 * The complexity units of `text`, or Infinity as soon as they pass `limit`.
 *
 *     if (complexityOf(text) > COMPLEXITY_LIMIT) refuse();
 */
export function complexityOf(text: string, limit = COMPLEXITY_LIMIT, seeds: [number, number] = [randomSeed(), randomSeed()]): number {
  let units = 1;
  // The open containers: their kind, and for objects the current shape and the members seen.
  const kinds: number[] = [];
  const shapes: number[] = [];
  const members: number[] = [];
  const transitions = new Map<number, number>();
  let shapeCount = 0;
  let keyHigh = 0;
  let keyLow = 0;
  const length = text.length;
  for (let i = 0; i < length; i++) {
    const c = text.charCodeAt(i);
    if (c === 0x22) {
      // A string: its code units (escapes as written) feed the key hashes; a backslash skips the next unit.
      let high = seeds[0] >>> 0;
      let low = seeds[1] >>> 0;
      i++;
      while (i < length) {
        const u = text.charCodeAt(i);
        if (u === 0x22) break;
        high = Math.imul(high ^ u, 16777619) >>> 0;
        low = Math.imul(low ^ u, 1540483477) >>> 0;
        if (u === 0x5c && i + 1 < length) {
          i++;
          const e = text.charCodeAt(i);
          high = Math.imul(high ^ e, 16777619) >>> 0;
          low = Math.imul(low ^ e, 1540483477) >>> 0;
        }
        i++;
      }
      keyHigh = high;
      keyLow = low;
      continue;
    }
    if (c === 0x2c) {
      units += 1;
    } else if (c === 0x7b || c === 0x5b) {
      units += 1;
      if (c === 0x7b) {
        const depth = kinds.length;
        if (depth === 3 && kinds[0] === OBJECT && kinds[1] === OBJECT && kinds[2] === ARRAY) units += ROW_EXTRA;
        kinds.push(OBJECT);
        shapes.push(0);
        members.push(0);
      } else {
        kinds.push(ARRAY);
        shapes.push(0);
        members.push(0);
      }
    } else if (c === 0x7d || c === 0x5d) {
      kinds.pop();
      shapes.pop();
      members.pop();
    } else if (c === 0x3a) {
      const top = kinds.length - 1;
      if (top >= 0 && kinds[top] === OBJECT) {
        const n = ++members[top]!;
        if (n <= SHAPE_STEPS) {
          const s = shapes[top]!;
          const a = fmix((keyHigh ^ Math.imul(s, 2654435761)) >>> 0);
          const b = fmix((keyLow + Math.imul(s, 668265263)) >>> 0) >>> 11;
          const key = a * TWO_POW_21 + b || 1;
          let next = transitions.get(key);
          if (next === undefined) {
            next = ++shapeCount;
            transitions.set(key, next);
            units += NEW_SHAPE;
          }
          shapes[top] = next;
        } else if (n === SHAPE_STEPS + 1) {
          units += (SHAPE_STEPS + 1) * MEMBER_AFTER_STEPS;
        } else {
          units += MEMBER_AFTER_STEPS;
        }
      }
    }
    if (units > limit) return Infinity;
  }
  return units;
}
