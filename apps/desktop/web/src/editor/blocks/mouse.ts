// The mouse on a block widget: a press selects the block (or opens the front matter's
// source, or starts editing the table cell under the pointer); the context menu offers
// "원문 고치기" and, on a table cell, the table entries.

import type { EditorView } from '@codemirror/view';
import {
  caretOffsetAt,
  cellAt,
  finishCellEdit,
  isEditingCell,
  startCellEdit,
  startPickDrag,
  tableMenuEntries,
} from '../tables/cellEdit';
import { blockFromDom, openBlockSource, selectBlock, tableDomAt, tableHost } from './commands';
import { blockEditable, closedBlockAt, type BlockRange } from './field';

export const SOURCE_ENTRY = '원문 고치기';
export const SOURCE_ENTRY_HINT = 'Enter';

const cellOf = (table: Element, row: number, col: number): HTMLElement | null =>
  table.querySelector<HTMLElement>(`[data-row="${row}"][data-col="${col}"]`);

function onScrollbar(target: Element, event: MouseEvent): boolean {
  const wrap = target.closest<HTMLElement>('.mf-table-wrap');
  if (wrap === null) return false;
  const box = wrap.getBoundingClientRect();
  const x = event.clientX - box.left - wrap.clientLeft;
  const y = event.clientY - box.top - wrap.clientTop;
  return (wrap.clientHeight > 0 && y >= wrap.clientHeight) || (wrap.clientWidth > 0 && x >= wrap.clientWidth);
}

export function blockMouseDown(view: EditorView, event: MouseEvent): void {
  if (event.button !== 0 || !blockEditable(view.state) || !(event.target instanceof Element)) return;
  const target = event.target;
  const widget = target.closest('.mf-block');
  if (widget === null) return;
  if (target.closest('.mf-block-source') !== null) {
    event.preventDefault();
    const block = blockFromDom(view, widget);
    if (block !== null) openBlockSource(view, block);
    return;
  }
  if (onScrollbar(target, event)) return;
  const host = tableHost(view);
  const pressed = widget.classList.contains('mf-block-table') ? cellAt(target, widget) : null;
  if (pressed !== null && pressed.cell.classList.contains('mf-cell-editing')) {
    startPickDrag(host, widget as HTMLElement, pressed.cell);
    return;
  }
  const block = blockFromDom(view, widget);
  if (block === null) return;
  event.preventDefault();
  if (block.kind === 'frontmatter') {
    openBlockSource(view, block);
    return;
  }
  if (pressed === null) {
    selectBlock(view, block, false);
    return;
  }
  const caret = caretOffsetAt(pressed.cell, event);
  // Finishing another cell may rebuild the table: take it, and the block, again.
  if (isEditingCell()) finishCellEdit(null);
  const now = closedBlockAt(view.state, block.from, 'table');
  const table = tableDomAt(view, block.from);
  if (now === null || table === null) return;
  selectBlock(view, now, false);
  startCellEdit(host, table, pressed.row, pressed.col, caret ?? undefined);
  const cell = cellOf(table, pressed.row, pressed.col);
  if (cell !== null) startPickDrag(host, table, cell);
}

// ---- the block menu ----

let closeMenu: (() => void) | null = null;

export function closeBlockMenu(): void {
  closeMenu?.();
}

interface MenuEntry {
  label: string;
  hint?: string;
  run: () => void;
  disabled?: boolean;
  separated?: boolean;
}

function menuEntries(view: EditorView, block: BlockRange, cell: { row: number; col: number } | null): MenuEntry[] {
  const entries: MenuEntry[] = [
    {
      label: SOURCE_ENTRY,
      hint: SOURCE_ENTRY_HINT,
      run: () => {
        const same = closedBlockAt(view.state, block.from);
        if (same !== null && same.to === block.to) openBlockSource(view, same);
      },
    },
  ];
  const table = block.kind === 'table' ? tableDomAt(view, block.from) : null;
  if (cell !== null && table !== null) {
    entries.push(...tableMenuEntries(tableHost(view), table, cell.row, cell.col));
  }
  return entries;
}

export function openBlockMenu(view: EditorView, event: MouseEvent): void {
  if (!blockEditable(view.state) || !(event.target instanceof Element)) return;
  const widget = event.target.closest('.mf-block');
  if (widget === null) return;
  const pressed = widget.classList.contains('mf-block-table') ? cellAt(event.target, widget) : null;
  const at = blockFromDom(view, widget)?.from ?? null;
  if (isEditingCell()) finishCellEdit(null);
  const block = at === null ? null : closedBlockAt(view.state, at);
  if (block === null) return;
  event.preventDefault();
  closeBlockMenu();
  selectBlock(view, block, false);

  const menu = document.createElement('div');
  menu.className = 'mf-block-menu';
  menu.setAttribute('role', 'menu');
  const entries = menuEntries(view, block, pressed === null ? null : { row: pressed.row, col: pressed.col });
  for (const entry of entries) {
    if (entry.separated) {
      const sep = document.createElement('div');
      sep.className = 'mf-block-menu-sep';
      menu.append(sep);
    }
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'mf-block-menu-item';
    button.setAttribute('role', 'menuitem');
    button.disabled = entry.disabled === true;
    const label = document.createElement('span');
    label.textContent = entry.label;
    button.append(label);
    if (entry.hint !== undefined) {
      const hint = document.createElement('span');
      hint.className = 'mf-block-menu-hint';
      hint.textContent = entry.hint;
      button.append(hint);
    }
    button.addEventListener('click', () => {
      if (entry.disabled === true) return;
      closeBlockMenu();
      view.focus();
      entry.run();
    });
    menu.append(button);
  }
  const frame = view.dom.getBoundingClientRect();
  menu.style.position = 'absolute';
  view.dom.append(menu);
  // At the pointer; moved back in where it would reach past the editor's edge.
  const left = Math.min(event.clientX - frame.left, view.dom.clientWidth - menu.offsetWidth);
  const top = Math.min(event.clientY - frame.top, view.dom.clientHeight - menu.offsetHeight);
  menu.style.left = `${Math.max(0, left)}px`;
  menu.style.top = `${Math.max(0, top)}px`;

  const onDown = (e: MouseEvent): void => {
    if (!(e.target instanceof Node) || !menu.contains(e.target)) closeBlockMenu();
  };
  const onKey = (e: KeyboardEvent): void => {
    if (e.key !== 'Escape') return;
    e.preventDefault();
    closeBlockMenu();
  };
  const onClose = (): void => closeBlockMenu();
  window.addEventListener('mousedown', onDown, true);
  window.addEventListener('keydown', onKey, true);
  window.addEventListener('wheel', onClose, true);
  window.addEventListener('blur', onClose);
  window.addEventListener('resize', onClose);
  closeMenu = () => {
    closeMenu = null;
    window.removeEventListener('mousedown', onDown, true);
    window.removeEventListener('keydown', onKey, true);
    window.removeEventListener('wheel', onClose, true);
    window.removeEventListener('blur', onClose);
    window.removeEventListener('resize', onClose);
    menu.remove();
  };
  menu.querySelector<HTMLButtonElement>('.mf-block-menu-item')?.focus();
}
