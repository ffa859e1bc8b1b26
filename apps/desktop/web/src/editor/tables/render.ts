// A table's source shown as an HTML table: cells with a small inline Markdown subset,
// math, and the find query's matches. Cell text is escaped before any markup is added.

import { MATH_DISPLAY_ATTRIBUTE, MATH_TEX_ATTRIBUTE, typesetMathIn } from '../math/render';
import { scanMath } from '../math/scan';
import { parseTable } from './model';

const LINE_BREAK_TAG = /<br\s*\/?>/i;
const HINT = '\u0001';
const BREAK_AFTER = new Set(['/', '?', '&', '=', '.', '_', '#', '-']);

function hintRun(run: string[]): string[] {
  if (run.length < 25) return run;
  const out: string[] = [];
  run.forEach((c, i) => {
    out.push(c);
    if (BREAK_AFTER.has(c) && i + 1 < run.length) out.push(HINT);
  });
  return out;
}

// Each stretch of 30 or more characters that are neither blank nor a hint gets a hint
// after every 20 characters that are followed by more.
function hintLongStretches(chars: string[]): string[] {
  const out: string[] = [];
  let i = 0;
  while (i < chars.length) {
    const c = chars[i]!;
    if (c === HINT || /\s/.test(c)) {
      out.push(c);
      i += 1;
      continue;
    }
    let end = i;
    while (end < chars.length && chars[end] !== HINT && !/\s/.test(chars[end]!)) end += 1;
    const long = end - i >= 30;
    for (let k = i; k < end; k += 1) {
      out.push(chars[k]!);
      if (long && (k - i + 1) % 20 === 0 && k + 1 < end) out.push(HINT);
    }
    i = end;
  }
  return out;
}

/** Word-break opportunities in long unbroken runs, so that a long address wraps. */
export function addBreakHints(text: string): string {
  const chars = Array.from(text);
  const hinted: string[] = [];
  let run: string[] = [];
  for (const c of chars) {
    if (/\s/.test(c)) {
      hinted.push(...hintRun(run), c);
      run = [];
    } else {
      run.push(c);
    }
  }
  hinted.push(...hintRun(run));
  return hintLongStretches(hinted).join('');
}

const escapeHtml = (text: string): string => text.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);

export function inlineHtml(text: string): string {
  return escapeHtml(addBreakHints(text))
    .replace(/(?<!=)==([^=\s](?:[^=]*[^=\s])?)==(?!=)/g, '<mark class="mf-highlight">$1</mark>')
    .replace(/`([^`]+)`/g, '<code class="mf-code">$1</code>')
    .replace(/\*\*([^*]+)\*\*/g, '<strong class="mf-strong">$1</strong>')
    .replace(/(?<!\*)\*([^*]+)\*/g, '<em class="mf-em">$1</em>')
    .replace(/\[\[([^\]|]+)\|([^\]]+)\]\]/g, '<span class="mf-wikilink">$2</span>')
    .replace(/\[\[([^\]]+)\]\]/g, '<span class="mf-wikilink">$1</span>')
    .replaceAll(HINT, '<wbr>');
}

const CODE_SPAN = /`[^`]+`/g;

/** One line of a cell: math as placeholders (outside code spans), the rest inline Markdown. */
export function cellSegmentHtml(piece: string): string {
  if (!piece.includes('$')) return inlineHtml(piece);
  const code = [...piece.matchAll(CODE_SPAN)].map((m) => ({ from: m.index, to: m.index + m[0].length }));
  let html = '';
  let at = 0;
  for (const math of scanMath(piece)) {
    if (code.some((c) => c.from < math.to && c.to > math.from)) continue;
    html += inlineHtml(piece.slice(at, math.from));
    const display = math.display ? ` ${MATH_DISPLAY_ATTRIBUTE}="1"` : '';
    const tex = escapeHtml(piece.slice(math.innerFrom, math.innerTo));
    html += `<span class="mf-math" ${MATH_TEX_ATTRIBUTE}="${tex}"${display}>${escapeHtml(piece.slice(math.from, math.to))}</span>`;
    at = math.to;
  }
  return html + inlineHtml(piece.slice(at));
}

export function cellHtml(text: string): string {
  return text.split(LINE_BREAK_TAG).map(cellSegmentHtml).join('<br>');
}

/** Marks the query's matches in the element's text nodes; matches across elements are not shown. */
export function highlightFindMatches(root: Element, query: string, current: number): void {
  const needle = query.normalize('NFC').toLocaleLowerCase();
  if (needle === '') return;
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  const nodes: Text[] = [];
  for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) nodes.push(node as Text);
  let count = 0;
  for (const node of nodes) {
    const text = node.data;
    const lower = text.toLocaleLowerCase();
    if (lower.length !== text.length) continue;
    const parts: (string | HTMLElement)[] = [];
    let at = 0;
    for (let found = lower.indexOf(needle); found >= 0; found = lower.indexOf(needle, found + needle.length)) {
      if (found > at) parts.push(text.slice(at, found));
      const mark = document.createElement('span');
      mark.className = count === current ? 'mf-find-match mf-find-current' : 'mf-find-match';
      mark.textContent = text.slice(found, found + needle.length);
      parts.push(mark);
      count += 1;
      at = found + needle.length;
    }
    if (at === 0) continue;
    if (at < text.length) parts.push(text.slice(at));
    node.replaceWith(...parts);
  }
}

export function renderTable(source: string, query = '', current = -1, onMathTypeset?: () => void): HTMLElement {
  const wrap = document.createElement('div');
  wrap.className = 'mf-table-wrap';
  const model = parseTable(source);
  if (model === null) {
    wrap.textContent = source;
    return wrap;
  }
  const table = document.createElement('table');
  table.className = 'mf-table';
  const cell = (tag: 'th' | 'td', text: string, row: number, col: number): HTMLElement => {
    const element = document.createElement(tag);
    element.dataset.row = String(row);
    element.dataset.col = String(col);
    const align = model.align[col];
    if (align) element.style.textAlign = align;
    element.innerHTML = cellHtml(text);
    return element;
  };
  const head = document.createElement('thead');
  const headRow = document.createElement('tr');
  model.header.forEach((text, col) => headRow.append(cell('th', text, 0, col)));
  head.append(headRow);
  const body = document.createElement('tbody');
  model.rows.forEach((cells, i) => {
    const tr = document.createElement('tr');
    model.header.forEach((_, col) => tr.append(cell('td', cells[col] ?? '', i + 1, col)));
    body.append(tr);
  });
  table.append(head, body);
  wrap.append(table);
  typesetMathIn(table, onMathTypeset);
  if (query !== '') highlightFindMatches(table, query, current);
  return wrap;
}
