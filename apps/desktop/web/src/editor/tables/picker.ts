// The size picker for a new table: an 8 × 8 grid chosen with the pointer or the arrow
// keys. Its position follows every change of the document while it is open, so the
// table never lands inside text typed meanwhile.

import type { Extension } from '@codemirror/state';
import { ViewPlugin, type EditorView, type ViewUpdate } from '@codemirror/view';
import { insertTable } from './insert';

export const PICKER_LABEL = '표 크기';
export const PICKER_MAX = 8;
const START = 3;

export const pickerSizeText = (columns: number, rows: number): string => `${columns}열 × ${rows}줄`;

interface OpenPicker {
  view: EditorView;
  position: number;
  close: () => void;
}

let picker: OpenPicker | null = null;

export function closeTablePicker(): void {
  picker?.close();
}

const clamp = (n: number): number => Math.max(1, Math.min(PICKER_MAX, n));

export function openTablePicker(view: EditorView, position: number): void {
  closeTablePicker();
  let columns = START;
  let rows = START;
  const element = document.createElement('div');
  element.className = 'mf-table-picker';
  element.setAttribute('role', 'dialog');
  element.setAttribute('aria-label', PICKER_LABEL);
  const grid = document.createElement('div');
  grid.className = 'mf-table-picker-grid';
  const cells: HTMLElement[] = [];
  for (let r = 1; r <= PICKER_MAX; r += 1) {
    for (let c = 1; c <= PICKER_MAX; c += 1) {
      const cell = document.createElement('div');
      cell.className = 'mf-table-picker-cell';
      cell.dataset.cols = String(c);
      cell.dataset.rows = String(r);
      cells.push(cell);
      grid.append(cell);
    }
  }
  const label = document.createElement('div');
  label.className = 'mf-table-picker-label';
  element.append(grid, label);
  const show = (): void => {
    for (const cell of cells) {
      cell.classList.toggle('mf-on', Number(cell.dataset.cols) <= columns && Number(cell.dataset.rows) <= rows);
    }
    label.textContent = pickerSizeText(columns, rows);
  };
  show();

  const frame = view.dom.getBoundingClientRect();
  const coords = view.coordsAtPos(Math.min(position, view.state.doc.length));
  element.style.position = 'absolute';
  element.style.left = `${coords === null ? 0 : coords.left - frame.left}px`;
  element.style.top = `${(coords === null ? 0 : coords.bottom - frame.top) + 4}px`;
  view.dom.append(element);

  const open: OpenPicker = { view, position, close: () => undefined };
  const confirm = (): void => {
    const at = Math.min(open.position, view.state.doc.length);
    open.close();
    insertTable(view, at, at, columns, rows);
  };
  const sizeOf = (target: EventTarget | null): { c: number; r: number } | null => {
    const cell = target instanceof Element ? target.closest<HTMLElement>('.mf-table-picker-cell') : null;
    return cell === null ? null : { c: Number(cell.dataset.cols), r: Number(cell.dataset.rows) };
  };
  const onMove = (event: MouseEvent): void => {
    const size = sizeOf(event.target);
    if (size === null) return;
    columns = size.c;
    rows = size.r;
    show();
  };
  const onGridDown = (event: MouseEvent): void => {
    event.preventDefault();
    const size = sizeOf(event.target);
    if (event.button !== 0 || size === null) return;
    columns = size.c;
    rows = size.r;
    confirm();
  };
  const onOutsideDown = (event: MouseEvent): void => {
    if (!(event.target instanceof Node) || !element.contains(event.target)) open.close();
  };
  const onKey = (event: KeyboardEvent): void => {
    if (event.isComposing || event.keyCode === 229) return;
    const step: Record<string, [number, number]> = { ArrowRight: [1, 0], ArrowLeft: [-1, 0], ArrowDown: [0, 1], ArrowUp: [0, -1] };
    const move = step[event.key];
    if (move !== undefined) {
      columns = clamp(columns + move[0]);
      rows = clamp(rows + move[1]);
      show();
    } else if (event.key === 'Enter') {
      confirm();
    } else if (event.key === 'Escape') {
      open.close();
      view.focus();
    } else {
      return;
    }
    event.preventDefault();
    event.stopPropagation();
  };
  const onClose = (): void => open.close();
  grid.addEventListener('mouseover', onMove);
  grid.addEventListener('mousemove', onMove);
  grid.addEventListener('mousedown', onGridDown);
  window.addEventListener('mousedown', onOutsideDown, true);
  window.addEventListener('keydown', onKey, true);
  window.addEventListener('blur', onClose);
  window.addEventListener('resize', onClose);
  open.close = () => {
    if (picker === open) picker = null;
    window.removeEventListener('mousedown', onOutsideDown, true);
    window.removeEventListener('keydown', onKey, true);
    window.removeEventListener('blur', onClose);
    window.removeEventListener('resize', onClose);
    element.remove();
  };
  picker = open;
}

/** Maps the open picker's position through the changes of its editor; a new state closes it. */
export const tablePickerTracker: Extension = ViewPlugin.fromClass(
  class {
    constructor(readonly view: EditorView) {}

    update(update: ViewUpdate) {
      if (picker?.view === this.view && update.docChanged) picker.position = update.changes.mapPos(picker.position, 1);
    }

    destroy() {
      if (picker?.view === this.view) picker.close();
    }
  },
);
