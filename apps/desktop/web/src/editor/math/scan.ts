// TeX in notes: inline "$…$", one-line display "$$…$$", and display blocks whose first
// line starts with "$$" and whose last line ends with "$$".

import type { Text } from '@codemirror/state';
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

/** Display blocks outside fenced code; lines are numbered from 1. */
export function scanDisplayMathBlocks(doc: Text): DisplayMathBlock[] {
  const blocks: DisplayMathBlock[] = [];
  let fence: { char: string; length: number } | null = null;
  const iter = doc.iterLines(firstScannedLine(doc));
  for (let n = firstScannedLine(doc); !iter.next().done; n += 1) {
    const text = iter.value;
    if (fence !== null) {
      if (closesFence(text, fence.char, fence.length)) fence = null;
      continue;
    }
    if (!mayOpen(text)) continue;
    const fenceOpen = FENCE.exec(text);
    if (fenceOpen !== null) {
      const run = fenceOpen[1]!;
      fence = { char: run[0]!, length: run.length };
      continue;
    }
    const opening = OPENING.exec(text);
    if (opening === null) continue;
    const rest = text.slice(opening[0].length);
    if (rest.includes('$$')) continue;
    const block = closeBlock(doc, n, rest);
    if (block === null) continue;
    blocks.push(block.block);
    for (; n < block.closing; n += 1) iter.next();
  }
  return blocks;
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
