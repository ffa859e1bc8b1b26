// TeX in notes: inline between "$" and "$", one-line display between "$$" and "$$",
// and display blocks from a line starting with "$$" to one ending with it; and the
// math library, loaded once on demand, rendering through a cache.

import { loadMathLibrary, type MathLibrary } from '../../assets/math';

export interface MathRange {
  from: number;
  to: number;
  innerFrom: number;
  innerTo: number;
  display: boolean;
}

export interface DisplayMathBlock {
  /** The start of the opening line. */
  from: number;
  /** The end of the closing line. */
  to: number;
  tex: string;
}

const isBlank = (char: string | undefined): boolean => char === ' ' || char === '\t';

/** The formulas of a text, positions shifted by the offset. */
export function scanMath(text: string, offset = 0): MathRange[] {
  const found: MathRange[] = [];
  let i = 0;
  while (i < text.length) {
    const char = text[i];
    if (char === '\\') {
      i += 2;
    } else if (text.startsWith('$$', i)) {
      const close = text.indexOf('$$', i + 2);
      if (close < 0) {
        i += 2;
        continue;
      }
      if (text.slice(i + 2, close).trim() !== '') {
        found.push({ from: offset + i, to: offset + close + 2, innerFrom: offset + i + 2, innerTo: offset + close, display: true });
      }
      i = close + 2;
    } else if (char === '$') {
      if (i + 1 >= text.length || isBlank(text[i + 1])) {
        i += 1;
        continue;
      }
      let close = -1;
      for (let j = i + 1; j < text.length; j += 1) {
        if (text[j] === '\\') {
          j += 1;
        } else if (text[j] === '$' && !isBlank(text[j - 1]) && !/[0-9]/.test(text[j + 1] ?? '')) {
          close = j;
          break;
        }
      }
      if (close < 0) {
        i += 1;
        continue;
      }
      found.push({ from: offset + i, to: offset + close + 1, innerFrom: offset + i + 1, innerTo: offset + close, display: false });
      i = close + 1;
    } else {
      i += 1;
    }
  }
  return found;
}

export const DISPLAY_CLOSE_SEARCH_LINES = 200;
const FENCE = /^ {0,3}(`{3,}|~{3,})/;

/** The display blocks of a document; front matter and fenced code are skipped. */
export function scanDisplayMathBlocks(text: string): DisplayMathBlock[] {
  const lines = text.split('\n');
  const starts: number[] = [];
  let at = 0;
  for (const line of lines) {
    starts.push(at);
    at += line.length + 1;
  }
  let first = 0;
  if (lines.length >= 2 && lines[0]?.trim() === '---') {
    const end = lines.findIndex((line, i) => i > 0 && (line.trim() === '---' || line.trim() === '...'));
    if (end > 0) first = end + 1;
  }
  const blocks: DisplayMathBlock[] = [];
  let fence: string | null = null;
  for (let i = first; i < lines.length; i += 1) {
    const line = lines[i] ?? '';
    if (fence !== null) {
      const trimmed = line.trim();
      if (trimmed.length >= fence.length && trimmed === (fence[0] ?? '').repeat(trimmed.length)) fence = null;
      continue;
    }
    const opening = FENCE.exec(line);
    if (opening !== null) {
      fence = opening[1] ?? null;
      continue;
    }
    const open = /^\s{0,3}\$\$/.exec(line);
    if (open === null) continue;
    const rest = line.slice(open[0].length);
    if (rest.includes('$$')) continue;
    const tex: string[] = rest.trim() !== '' ? [rest.trim()] : [];
    const last = Math.min(i + DISPLAY_CLOSE_SEARCH_LINES, lines.length - 1);
    let close = -1;
    for (let k = i + 1; k <= last; k += 1) {
      const candidate = (lines[k] ?? '').trimEnd();
      if (candidate.endsWith('$$')) {
        close = k;
        const before = candidate.slice(0, -2);
        if (before.trim() !== '') tex.push(before);
        break;
      }
      tex.push(lines[k] ?? '');
    }
    if (close < 0 || tex.join('\n').trim() === '') continue;
    blocks.push({ from: starts[i] ?? 0, to: (starts[close] ?? 0) + (lines[close] ?? '').length, tex: tex.join('\n') });
    i = close;
  }
  return blocks;
}

export type MathRenderer = (tex: string, display: boolean) => string;

export const MATH_CACHE_LIMIT = 2000;

let loading: Promise<MathLibrary> | null = null;
const cache = new Map<string, string>();

function renderMath(library: MathLibrary, tex: string, display: boolean): string {
  const key = `${display ? 'D' : 'I'}${tex}`;
  const hit = cache.get(key);
  if (hit !== undefined) return hit;
  const html = library.default.renderToString(tex, { displayMode: display, throwOnError: false, strict: false, trust: false });
  if (cache.size >= MATH_CACHE_LIMIT) cache.clear();
  cache.set(key, html);
  return html;
}

/** The renderer of formulas; the library loads on the first request, and a failed load stays failed. */
export function loadMathRenderer(): Promise<MathRenderer> {
  loading ??= loadMathLibrary();
  return loading.then((library) => (tex, display) => renderMath(library, tex, display));
}
