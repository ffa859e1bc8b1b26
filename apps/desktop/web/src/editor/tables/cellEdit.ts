// Editing a rendered table in place: one cell at a time becomes a plain-text field;
// leaving it writes its text into the table's Markdown source. The edit lives in DOM
// elements outside the editor's content model and reaches the editor only through the
// table host. Dragging across cells picks a rectangle for the alignment entries.

import type { EditorView } from '@codemirror/view';
import { COMPOSITION_RECHECK_MS } from '../autosave';
import {
  alignTableColumn,
  cellText,
  deleteTableColumn,
  deleteTableRow,
  insertTableColumn,
  insertTableRow,
  layoutTable,
  rowCount,
  setCellText,
  type Alignment,
  type TableChange,
  type TableLayout,
} from './model';

/** What cell editing needs from the editor (the block widgets give it). */
export interface TableHost {
  readonly view: EditorView;
  /** The closed table block that the element belongs to. */
  locate(element: Element): { from: number; source: string } | null;
  /** The closed table block that starts at `from`. */
  at(from: number): { from: number; source: string } | null;
  /** Applies changes relative to `from` in one transaction; `select` selects the changed table. */
  apply(from: number, changes: readonly TableChange[], select: boolean): void;
  findDom(from: number): HTMLElement | null;
  select(from: number): void;
  leave(from: number, down: boolean): void;
  /** Runs the editor's own key bindings for a key press made in a cell. */
  runKeys(event: KeyboardEvent): void;
}

/** A cell is written into the source after this long without typing. */
export const CELL_WRITE_BACK_MS = 1000;

export type NextStep = null | 'select' | 'leave-up' | 'leave-down' | { row: number; col: number };

type ExtraChanges = (source: string, layout: TableLayout) => TableChange[];

interface CellEdit {
  host: TableHost;
  dom: HTMLElement;
  cell: HTMLElement;
  row: number;
  col: number;
  /** The table block's start, kept mapped through changes. */
  from: number;
  original: string;
  html: string;
  composing: boolean;
  stop: () => void;
}

interface CellPick {
  host: TableHost;
  from: number;
  r0: number;
  r1: number;
  c0: number;
  c1: number;
  stop: () => void;
}

let edit: CellEdit | null = null;
let pick: CellPick | null = null;

export const isEditingCell = (): boolean => edit !== null;

export function cellAt(target: EventTarget | null, table: Element): { cell: HTMLElement; row: number; col: number } | null {
  const node = target instanceof Text ? target.parentElement : target;
  if (!(node instanceof Element)) return null;
  const cell = node.closest<HTMLElement>('th[data-row], td[data-row]');
  if (cell === null || !table.contains(cell)) return null;
  return { cell, row: Number(cell.dataset.row), col: Number(cell.dataset.col) };
}

const cellElement = (table: Element, row: number, col: number): HTMLElement | null =>
  table.querySelector<HTMLElement>(`[data-row="${row}"][data-col="${col}"]`);

function textNodes(root: Node): Text[] {
  const found: Text[] = [];
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) found.push(node as Text);
  return found;
}

/** The caret's text offset in the cell under the pointer, or null. */
export function caretOffsetAt(cell: HTMLElement, event: MouseEvent): number | null {
  const doc = cell.ownerDocument as Document & {
    caretPositionFromPoint?: (x: number, y: number) => { offsetNode: Node; offset: number } | null;
  };
  let node: Node | null = null;
  let offset = 0;
  const position = doc.caretPositionFromPoint?.(event.clientX, event.clientY);
  if (position) {
    node = position.offsetNode;
    offset = position.offset;
  } else {
    const range = doc.caretRangeFromPoint?.(event.clientX, event.clientY);
    if (range) {
      node = range.startContainer;
      offset = range.startOffset;
    }
  }
  if (!(node instanceof Text) || !cell.contains(node)) return null;
  let before = 0;
  for (const text of textNodes(cell)) {
    if (text === node) return before + offset;
    before += text.length;
  }
  return null;
}

/** The text of an edited cell: text nodes, <br> and block elements (after the first node) as line breaks. */
export function editedCellText(cell: HTMLElement): string {
  let text = '';
  const walk = (node: Node): void => {
    for (const child of node.childNodes) {
      if (child instanceof Text) text += child.data;
      else if (child instanceof HTMLBRElement) text += '\n';
      else if (child instanceof HTMLElement) {
        if ((child.tagName === 'DIV' || child.tagName === 'P') && child !== cell.firstChild) text += '\n';
        walk(child);
      }
    }
  };
  walk(cell);
  return text.endsWith('\n') ? text.slice(0, -1) : text;
}

/** The caret's offset in the edited cell's text, counted as editedCellText counts. */
function caretInCell(cell: HTMLElement): number | null {
  const selection = cell.ownerDocument.getSelection();
  const focus = selection?.focusNode ?? null;
  if (selection === null || focus === null || !cell.contains(focus)) return null;
  const range = cell.ownerDocument.createRange();
  range.setStart(cell, 0);
  range.setEnd(focus, selection.focusOffset);
  const before = document.createElement('div');
  before.append(range.cloneContents());
  for (const node of before.querySelectorAll('br')) node.replaceWith('\n');
  return (before.textContent ?? '').length;
}

function placeCaret(cell: HTMLElement, offset: number | undefined): void {
  const selection = cell.ownerDocument.getSelection();
  if (selection === null) return;
  const range = cell.ownerDocument.createRange();
  const first = cell.firstChild;
  if (offset !== undefined && first instanceof Text) range.setStart(first, Math.min(offset, first.length));
  else {
    range.selectNodeContents(cell);
    range.collapse(false);
  }
  range.collapse(true);
  selection.removeAllRanges();
  selection.addRange(range);
}

function makeEditable(cell: HTMLElement): void {
  cell.setAttribute('contenteditable', 'plaintext-only');
  if (cell.contentEditable !== 'plaintext-only') cell.setAttribute('contenteditable', 'true');
}

function begin(host: TableHost, table: HTMLElement, row: number, col: number, caret: number | undefined, exact: boolean): boolean {
  finishCellEdit(null);
  clearCellPick();
  const cell = cellElement(table, row, col);
  const located = host.locate(table);
  if (cell === null || located === null) return false;
  const layout = layoutTable(located.source);
  if (layout === null) return false;
  const text = cellText(located.source, layout, row, col);
  const html = cell.innerHTML;
  const at = caret !== undefined && (exact || cell.textContent === text) ? caret : undefined;
  cell.textContent = text;
  cell.classList.add('mf-cell-editing');
  table.classList.add('mf-table-editing');
  makeEditable(cell);
  const onKey = (event: KeyboardEvent) => cellKeyDown(event);
  const onBlur = () => {
    if (edit?.cell === cell) finishCellEdit(null);
  };
  const onCompositionStart = () => {
    if (edit?.cell === cell) edit.composing = true;
  };
  const onCompositionEnd = () => {
    if (edit?.cell === cell) edit.composing = false;
  };
  // A pause in the typing writes the cell, so that the note's autosave takes it too.
  let quiet: ReturnType<typeof setTimeout> | null = null;
  const settle = (): void => {
    quiet = null;
    if (edit?.cell !== cell) return;
    if (edit.composing) quiet = setTimeout(settle, COMPOSITION_RECHECK_MS);
    else writeBackCellEdit(host.view);
  };
  const onInput = (): void => {
    if (quiet !== null) clearTimeout(quiet);
    quiet = setTimeout(settle, CELL_WRITE_BACK_MS);
  };
  cell.addEventListener('input', onInput);
  cell.addEventListener('keydown', onKey);
  cell.addEventListener('blur', onBlur);
  cell.addEventListener('compositionstart', onCompositionStart);
  cell.addEventListener('compositionend', onCompositionEnd);
  edit = {
    host,
    dom: table,
    cell,
    row,
    col,
    from: located.from,
    original: text,
    html,
    composing: false,
    stop: () => {
      if (quiet !== null) clearTimeout(quiet);
      cell.removeEventListener('input', onInput);
      cell.removeEventListener('keydown', onKey);
      cell.removeEventListener('blur', onBlur);
      cell.removeEventListener('compositionstart', onCompositionStart);
      cell.removeEventListener('compositionend', onCompositionEnd);
    },
  };
  cell.focus({ preventScroll: true });
  placeCaret(cell, at);
  cell.scrollIntoView?.({ block: 'nearest', inline: 'nearest' });
  return true;
}

/** Turns a cell of a rendered table into a plain-text field; the caret where given (else at the end). */
export function startCellEdit(host: TableHost, table: HTMLElement, row: number, col: number, caret?: number): boolean {
  return begin(host, table, row, col, caret, false);
}

/** Ends the running edit, writes the cell into the source and takes the next step. */
export function finishCellEdit(next: NextStep, extraChanges?: ExtraChanges): void {
  const running = edit;
  if (running === null) return;
  edit = null;
  running.stop();
  const { host, cell, dom, row, col } = running;
  const text = editedCellText(cell);
  cell.removeAttribute('contenteditable');
  cell.classList.remove('mf-cell-editing');
  dom.classList.remove('mf-table-editing');
  const located = (dom.isConnected ? host.locate(dom) : null) ?? host.at(running.from);
  const layout = located === null ? null : layoutTable(located.source);
  const changes: TableChange[] = [];
  if (located !== null && layout !== null) {
    const change = text === running.original ? null : setCellText(located.source, layout, row, col, text);
    if (change !== null) changes.push(change);
    changes.push(...(extraChanges?.(located.source, layout) ?? []));
  }
  if (changes.length === 0) cell.innerHTML = running.html;
  else host.apply(located!.from, changes, next !== null);
  if (located === null || next === null) return;
  const from = located.from;
  if (next === 'select') host.select(from);
  else if (next === 'leave-up' || next === 'leave-down') host.leave(from, next === 'leave-down');
  else {
    const table = host.findDom(from);
    if (table !== null) startCellEdit(host, table, next.row, next.col);
  }
}

/**
 * Writes the running edit of this view into the source (unless a composition runs), and
 * goes on editing the same cell with the caret where it was: a read of the editor's text
 * then holds every keystroke typed in the cell.
 */
export function writeBackCellEdit(view: EditorView): void {
  const running = edit;
  if (running === null || running.host.view !== view || running.composing) return;
  if (editedCellText(running.cell) === running.original) return;
  const caret = caretInCell(running.cell) ?? undefined;
  const focused = running.cell.ownerDocument.activeElement === running.cell;
  finishCellEdit('select');
  const { host, row, col } = running;
  const located = host.at(running.from);
  const table = located === null ? null : host.findDom(located.from);
  if (focused && table !== null) begin(host, table, row, col, caret, true);
}

/** Whether a composition runs in a cell of this view. */
export function cellComposing(view: EditorView): boolean {
  return edit !== null && edit.host.view === view && edit.composing;
}

/** Keeps the running edit's table start through the view's changes. */
export function mapCellEdit(view: EditorView, mapPos: (pos: number) => number): void {
  if (edit !== null && edit.host.view === view) edit.from = mapPos(edit.from);
}

/** A running edit whose table was drawn anew (the mode changed, say) still gets its text written. */
export function cellEditAfterRedraw(view: EditorView): void {
  const running = edit;
  if (running === null || running.host.view !== view || running.dom.isConnected) return;
  queueMicrotask(() => {
    if (edit === running) finishCellEdit(null);
  });
}

/** The view's editor is going away with its document: its edit is dropped. */
export function dropCellEdit(view: EditorView): void {
  if (edit?.host.view === view) {
    edit.stop();
    edit = null;
  }
  if (pick?.host.view === view) clearCellPick();
}

function insertLineBreak(cell: HTMLElement): void {
  const doc = cell.ownerDocument;
  if (typeof doc.execCommand === 'function' && doc.execCommand('insertLineBreak')) return;
  const selection = doc.getSelection();
  if (selection === null || selection.rangeCount === 0) return;
  const range = selection.getRangeAt(0);
  range.deleteContents();
  const brk = doc.createTextNode('\n');
  range.insertNode(brk);
  range.setStartAfter(brk);
  range.collapse(true);
  selection.removeAllRanges();
  selection.addRange(range);
}

function cellKeyDown(event: KeyboardEvent): void {
  const running = edit;
  if (running === null || event.isComposing || event.keyCode === 229) return;
  const located = running.host.locate(running.dom);
  const layout = located === null ? null : layoutTable(located.source);
  if (located === null || layout === null) return;
  const { row, col } = running;
  const plain = !event.ctrlKey && !event.metaKey && !event.altKey;
  const lastRow = rowCount(layout) - 1;
  const columns = layout.columns;
  const oneLine = !editedCellText(running.cell).includes('\n');
  const take = (next: NextStep, extra?: ExtraChanges): void => {
    event.preventDefault();
    finishCellEdit(next, extra);
  };
  switch (event.key) {
    case 'Tab':
      if (!plain) return;
      if (!event.shiftKey) {
        if (col + 1 < columns) take({ row, col: col + 1 });
        else if (row < lastRow) take({ row: row + 1, col: 0 });
        else {
          const extra: ExtraChanges = (source, now) => {
            const change = insertTableRow(source, now, rowCount(now) - 1, false);
            return change === null ? [] : [change];
          };
          take({ row: lastRow + 1, col: 0 }, extra);
        }
      } else if (col > 0) take({ row, col: col - 1 });
      else if (row > 0) take({ row: row - 1, col: columns - 1 });
      else event.preventDefault();
      return;
    case 'Enter':
      if (!plain) return;
      if (event.shiftKey) {
        event.preventDefault();
        insertLineBreak(running.cell);
      } else take(row < lastRow ? { row: row + 1, col } : 'leave-down');
      return;
    case 'Escape':
      take('select');
      return;
    case 'ArrowUp':
      if (plain && !event.shiftKey && oneLine) take(row > 0 ? { row: row - 1, col } : 'leave-up');
      return;
    case 'ArrowDown':
      if (plain && !event.shiftKey && oneLine) take(row < lastRow ? { row: row + 1, col } : 'leave-down');
      return;
    default:
      if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === 'a' && !event.altKey && !event.shiftKey) {
        // WebKit selects its outermost editable element (the whole editor) and so ends
        // the edit; in a cell, select all selects the cell's text.
        event.preventDefault();
        const range = document.createRange();
        range.selectNodeContents(running.cell);
        document.getSelection()?.removeAllRanges();
        document.getSelection()?.addRange(range);
      } else if ((event.ctrlKey || event.metaKey) && (event.key.toLowerCase() === 's' || event.key.toLowerCase() === 'p')) {
        // Written first; the press goes on to the page's own shortcuts (Ctrl+P prints).
        const host = running.host;
        finishCellEdit('select');
        if (event.key.toLowerCase() === 's') host.runKeys(event);
      }
  }
}

// ---- picking cells ----

function markPick(current: CellPick): void {
  const table = current.host.findDom(current.from);
  if (table === null) return;
  for (const cell of table.querySelectorAll<HTMLElement>('[data-row]')) {
    const r = Number(cell.dataset.row);
    const c = Number(cell.dataset.col);
    cell.classList.toggle('mf-cell-picked', r >= current.r0 && r <= current.r1 && c >= current.c0 && c <= current.c1);
  }
}

export function clearCellPick(): void {
  const current = pick;
  if (current === null) return;
  pick = null;
  current.stop();
  current.host.findDom(current.from)?.querySelectorAll('.mf-cell-picked').forEach((cell) => cell.classList.remove('mf-cell-picked'));
}

/** Picks the rectangle of cells [r0, r1] × [c0, c1] of the table that starts at `from`. */
export function setCellPick(host: TableHost, from: number, r0: number, r1: number, c0: number, c1: number): void {
  if (pick === null || pick.host !== host || pick.from !== from) {
    clearCellPick();
    const onDown = (event: MouseEvent): void => {
      if (event.button !== 0) return;
      if (event.target instanceof Element && event.target.closest('.mf-block-menu') !== null) return;
      clearCellPick();
    };
    const onKey = (event: KeyboardEvent): void => {
      if (event.key === 'Escape') clearCellPick();
    };
    window.addEventListener('mousedown', onDown, true);
    window.addEventListener('keydown', onKey, true);
    pick = {
      host,
      from,
      r0,
      r1,
      c0,
      c1,
      stop: () => {
        window.removeEventListener('mousedown', onDown, true);
        window.removeEventListener('keydown', onKey, true);
      },
    };
  } else {
    Object.assign(pick, { r0, r1, c0, c1 });
  }
  markPick(pick);
}

/** After a press in a cell: dragging onto another cell picks the rectangle between them. */
export function startPickDrag(host: TableHost, table: HTMLElement, start: HTMLElement): void {
  const located = host.locate(table);
  if (located === null) return;
  const from = located.from;
  const startRow = Number(start.dataset.row);
  const startCol = Number(start.dataset.col);
  let picking = false;
  const move = (event: MouseEvent): void => {
    const now = host.findDom(from);
    if (now === null) return;
    const under = cellAt(document.elementFromPoint?.(event.clientX, event.clientY) ?? event.target, now);
    if (under === null) return;
    if (!picking) {
      if (under.row === startRow && under.col === startCol) return;
      picking = true;
      if (isEditingCell()) finishCellEdit(null);
    }
    event.preventDefault();
    document.getSelection()?.removeAllRanges();
    setCellPick(host, from, Math.min(startRow, under.row), Math.max(startRow, under.row), Math.min(startCol, under.col), Math.max(startCol, under.col));
  };
  const up = (): void => {
    window.removeEventListener('mousemove', move, true);
    window.removeEventListener('mouseup', up, true);
  };
  window.addEventListener('mousemove', move, true);
  window.addEventListener('mouseup', up, true);
}

// ---- the table entries of the block menu ----

export interface TableMenuEntry {
  label: string;
  run: () => void;
  disabled: boolean;
  separated: boolean;
}

const ALIGNMENTS: [string, Alignment][] = [
  ['왼쪽 맞춤', 'left'],
  ['가운데 맞춤', 'center'],
  ['오른쪽 맞춤', 'right'],
];

export function tableMenuEntries(host: TableHost, table: HTMLElement, row: number, col: number): TableMenuEntry[] {
  const located = host.locate(table);
  const layout = located === null ? null : layoutTable(located.source);
  if (located === null || layout === null) return [];
  const { from, source } = located;
  const picked =
    pick !== null && pick.host === host && pick.from === from && row >= pick.r0 && row <= pick.r1 && col >= pick.c0 && col <= pick.c1
      ? { ...pick }
      : null;
  const columns = picked === null ? [col] : Array.from({ length: picked.c1 - picked.c0 + 1 }, (_, i) => picked.c0 + i);
  const run = (changesOf: (source: string, layout: TableLayout) => (TableChange | null)[], after?: () => void) => () => {
    const now = host.locate(table) ?? host.at(from);
    if (now === null || now.from !== from || now.source !== source) return;
    const changes = changesOf(source, layout).filter((c): c is TableChange => c !== null);
    if (changes.length === 0) return;
    host.apply(from, changes, true);
    after?.();
  };
  const suffix = picked === null ? '' : ` (${columns.length}열)`;
  return [
    { label: '위에 행 넣기', run: run((s, l) => [insertTableRow(s, l, row, true)]), disabled: row === 0, separated: true },
    { label: '아래에 행 넣기', run: run((s, l) => [insertTableRow(s, l, row, false)]), disabled: false, separated: false },
    { label: '왼쪽에 열 넣기', run: run((s, l) => insertTableColumn(s, l, col, true)), disabled: false, separated: false },
    { label: '오른쪽에 열 넣기', run: run((s, l) => insertTableColumn(s, l, col, false)), disabled: false, separated: false },
    { label: '행 지우기', run: run((s, l) => [deleteTableRow(s, l, row)]), disabled: row === 0 || rowCount(layout) <= 1, separated: true },
    { label: '열 지우기', run: run((s, l) => deleteTableColumn(s, l, col)), disabled: layout.columns <= 1, separated: false },
    ...ALIGNMENTS.map(([label, align], i) => ({
      label: label + suffix,
      run: run(
        (s, l) => columns.map((c) => alignTableColumn(s, l, c, align)),
        picked === null ? undefined : () => setCellPick(host, from, picked.r0, picked.r1, picked.c0, picked.c1),
      ),
      disabled: false,
      separated: i === 0,
    })),
  ];
}
