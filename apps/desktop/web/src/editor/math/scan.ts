// TeX in notes: inline "$…$", one-line display "$$…$$", and display blocks whose first
// line starts with "$$" and whose last line ends with "$$".

import type { ChangeSet, Text } from '@codemirror/state';
import type { Range } from '../markdown/scanners';

export interface MathRange extends Range {
  /** The TeX between the delimiters. */
  innerFrom: number;
  innerTo: number;
  /** A "$$" formula. */
  display: boolean;
}

export interface DisplayMathBlock extends Range {
  /** `from` is the start of the opening line, `to` the end of the closing line. */
  tex: string;
}

/** A block's closing line is looked for this many lines ahead at most. */
export const MATH_BLOCK_MAX_LINES = 200;

const isBlank = (c: string | undefined): boolean => c === ' ' || c === '\t';
const isDigit = (c: string | undefined): boolean => c !== undefined && c >= '0' && c <= '9';

/** The closer of an inline formula opened at `open`, or -1. */
function inlineCloser(text: string, open: number): number {
  for (let k = open + 1; k < text.length; k += 1) {
    const c = text[k];
    if (c === '\\') k += 1;
    else if (c === '$' && !isBlank(text[k - 1]) && !isDigit(text[k + 1])) return k;
  }
  return -1;
}

/** The formulas of a text, positions shifted by the offset. So '$5 and $10' holds none. */
export function scanMath(text: string, offset = 0): MathRange[] {
  const found: MathRange[] = [];
  let i = 0;
  while (i < text.length) {
    const c = text[i];
    if (c === '\\') {
      i += 2;
    } else if (c !== '$') {
      i += 1;
    } else if (text[i + 1] === '$') {
      const close = text.indexOf('$$', i + 2);
      if (close < 0) {
        i += 2;
        continue;
      }
      if (text.slice(i + 2, close).trim() !== '') {
        found.push({ from: offset + i, to: offset + close + 2, innerFrom: offset + i + 2, innerTo: offset + close, display: true });
      }
      i = close + 2;
    } else if (i + 1 >= text.length || isBlank(text[i + 1])) {
      i += 1;
    } else {
      const close = inlineCloser(text, i);
      if (close < 0) {
        i += 1;
        continue;
      }
      found.push({ from: offset + i, to: offset + close + 1, innerFrom: offset + i + 1, innerTo: offset + close, display: false });
      i = close + 1;
    }
  }
  return found;
}

const FENCE = /^ {0,3}(`{3,}|~{3,})/;
const OPENING = /^\s{0,3}\$\$/;

/** The line display math may start on: after the front matter when there is one. */
function firstScannedLine(doc: Text): number {
  if (doc.lines < 2 || doc.line(1).text.trim() !== '---') return 1;
  for (let n = 2; n <= doc.lines; n += 1) {
    const text = doc.line(n).text.trim();
    if (text === '---' || text === '...') return n + 1;
  }
  return 1;
}

/** Whether a line can open a fence or a block: its first non-blank character, within four, is one of "`~$". */
function mayOpen(text: string): boolean {
  for (let i = 0; i < 4 && i < text.length; i += 1) {
    const c = text.charCodeAt(i);
    if (c === 36 || c === 96 || c === 126) return true;
    if (c !== 32 && c !== 9 && c !== 11 && c !== 12 && c !== 13) return false;
  }
  return false;
}

/** The closing run of a fence: the same character, at least as long as the opening. */
function closesFence(text: string, char: string, length: number): boolean {
  const trimmed = text.trim();
  if (trimmed.length < length) return false;
  for (const c of trimmed) if (c !== char) return false;
  return true;
}

/**
 * A scan of the display blocks, with what an edit needs to scan only near itself: the
 * fenced code regions (their lines are skipped) and where scanning starts.
 */
export interface DisplayMathScan {
  blocks: DisplayMathBlock[];
  /** From the start of a fence's opening line to the end of its closing line (or of the document). */
  fences: Range[];
  /** The start of the first scanned line. */
  start: number;
}

/**
 * Walks the lines from line `first` (at `pos`), where no fence or block is open, adding
 * what it finds; stops at the first line where `stop` (line number, its start) holds.
 */
function walk(doc: Text, first: number, pos: number, scan: DisplayMathScan, stop?: (n: number, at: number) => boolean): void {
  const iter = doc.iterLines(first);
  let at = pos;
  for (let n = first; !iter.next().done; n += 1) {
    if (stop?.(n, at)) return;
    const text = iter.value;
    const lineFrom = at;
    at += text.length + 1;
    if (!mayOpen(text)) continue;
    const fenceOpen = FENCE.exec(text);
    if (fenceOpen !== null) {
      const run = fenceOpen[1]!;
      let end = doc.length;
      while (!iter.next().done) {
        n += 1;
        at += iter.value.length + 1;
        if (closesFence(iter.value, run[0]!, run.length)) {
          end = at - 1;
          break;
        }
      }
      scan.fences.push({ from: lineFrom, to: end });
      continue;
    }
    const opening = OPENING.exec(text);
    if (opening === null) continue;
    const rest = text.slice(opening[0].length);
    if (rest.includes('$$')) continue;
    const block = closeBlock(doc, n, rest);
    if (block === null) continue;
    scan.blocks.push(block.block);
    for (; n < block.closing; n += 1) iter.next();
    at = block.block.to + 1;
  }
}

export function scanDisplayMath(doc: Text): DisplayMathScan {
  const first = firstScannedLine(doc);
  const scan: DisplayMathScan = { blocks: [], fences: [], start: first > doc.lines ? doc.length : doc.line(first).from };
  if (first <= doc.lines) walk(doc, first, scan.start, scan);
  return scan;
}

/** Display blocks outside fenced code; lines are numbered from 1. */
export function scanDisplayMathBlocks(doc: Text): DisplayMathBlock[] {
  return scanDisplayMath(doc).blocks;
}

/** The region (block or fence, sorted by start, not overlapping) that holds `pos` past its start, or null. */
function regionOver(regions: readonly Range[], pos: number): Range | null {
  let lo = 0;
  let hi = regions.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (regions[mid]!.from < pos) lo = mid + 1;
    else hi = mid;
  }
  const region = regions[lo - 1];
  return region !== undefined && region.to >= pos ? region : null;
}

const shifted = <T extends Range>(range: T, by: number): T => ({ ...range, from: range.from + by, to: range.to + by });

/**
 * The scan after a change, equal to a fresh one: only the lines from 200 before the
 * change to the first line after it where the old walk stood at the same state are
 * walked again; what lies further on is the old result, shifted.
 */
export function rescanDisplayMath(old: DisplayMathScan, changes: ChangeSet, doc: Text): DisplayMathScan {
  let fromA = -1;
  let toA = -1;
  let fromB = -1;
  let toB = -1;
  changes.iterChangedRanges((a, b, c, d) => {
    if (fromA < 0) [fromA, fromB] = [a, c];
    [toA, toB] = [b, d];
  });
  if (fromA < 0) return old;
  const first = firstScannedLine(doc);
  const start = first > doc.lines ? doc.length : doc.line(first).from;
  if (fromA <= old.start || start !== changes.mapPos(old.start)) return scanDisplayMath(doc);
  const regions = [...old.blocks, ...old.fences].sort((x, y) => x.from - y.from);
  const delta = doc.length - changes.length;
  // Lines before the change are the same in both documents.
  let restart = doc.line(Math.max(first, doc.lineAt(fromB).number - MATH_BLOCK_MAX_LINES - 1)).from;
  const holder = regionOver(regions, restart);
  if (holder !== null) restart = holder.from;
  const scan: DisplayMathScan = {
    blocks: old.blocks.filter((b) => b.to < restart),
    fences: old.fences.filter((f) => f.to < restart),
    start,
  };
  const afterLine = doc.lineAt(toB).number;
  let resume = -1;
  walk(doc, doc.lineAt(restart).number, restart, scan, (n, at) => {
    if (n <= afterLine || regionOver(regions, at - delta) !== null) return false;
    resume = at - delta;
    return true;
  });
  if (resume >= 0) {
    for (const b of old.blocks) if (b.from >= resume) scan.blocks.push(shifted(b, delta));
    for (const f of old.fences) if (f.from >= resume) scan.fences.push(shifted(f, delta));
  }
  return scan;
}

function closeBlock(doc: Text, opening: number, rest: string): { block: DisplayMathBlock; closing: number } | null {
  const parts: string[] = [];
  if (rest.trim() !== '') parts.push(rest.trim());
  const last = Math.min(doc.lines, opening + MATH_BLOCK_MAX_LINES);
  for (let n = opening + 1; n <= last; n += 1) {
    const text = doc.line(n).text.trimEnd();
    if (!text.endsWith('$$')) {
      parts.push(doc.line(n).text);
      continue;
    }
    const before = text.slice(0, -2);
    if (before.trim() !== '') parts.push(before);
    const tex = parts.join('\n');
    if (tex.trim() === '') return null;
    return { block: { from: doc.line(opening).from, to: doc.line(n).to, tex }, closing: n };
  }
  return null;
}
