// What can be done to a block: select it, open its source, step out of it, delete it;
// and the table host through which table cell editing reaches the editor.

import { EditorView, runScopeHandlers } from '@codemirror/view';
import { startCellEdit, type TableHost } from '../tables/cellEdit';
import type { TableChange } from '../tables/model';
import {
  blockEditAnnotation,
  blockEditable,
  closedBlockAt,
  setOpenBlock,
  type BlockRange,
} from './field';

export function selectBlock(view: EditorView, block: BlockRange, scroll = true): void {
  view.dispatch({ selection: { anchor: block.from, head: block.to }, userEvent: 'select', scrollIntoView: scroll });
  view.focus();
}

/** Where the cursor goes when a block's source opens. */
function sourceCursor(view: EditorView, block: BlockRange): number {
  const doc = view.state.doc;
  const first = doc.lineAt(block.from);
  switch (block.kind) {
    case 'frontmatter':
      return Math.min(first.to + 1, block.to);
    case 'table': {
      const pipe = first.text.indexOf('|');
      if (pipe < 0) return first.from;
      const after = first.from + pipe + 1;
      const next = first.text[pipe + 1];
      return next === ' ' || next === '\t' ? after + 1 : after;
    }
    case 'image':
      return block.to;
  }
}

export function openBlockSource(view: EditorView, block: BlockRange): void {
  if (!blockEditable(view.state)) return;
  view.dispatch({
    effects: setOpenBlock.of({ kind: block.kind, from: block.from, to: block.to }),
    selection: { anchor: sourceCursor(view, block) },
    userEvent: 'select',
    scrollIntoView: true,
  });
  view.focus();
}

/** Steps out of a block; below the last block of the note a line is added first. */
export function leaveBlock(view: EditorView, block: BlockRange, down: boolean): void {
  const length = view.state.doc.length;
  if (down && block.to < length) {
    view.dispatch({ selection: { anchor: block.to + 1 }, userEvent: 'select', scrollIntoView: true });
  } else if (down) {
    const insert = block.kind === 'table' ? '\n\n' : '\n';
    view.dispatch({
      changes: { from: block.to, insert },
      selection: { anchor: block.to + insert.length },
      userEvent: 'input',
      annotations: blockEditAnnotation.of(true),
      scrollIntoView: true,
    });
  } else if (block.from > 0) {
    view.dispatch({ selection: { anchor: block.from - 1 }, userEvent: 'select', scrollIntoView: true });
  }
}

/** Deletes a block with the line break after it (before it at the end of the note); never the front matter. */
export function deleteBlock(view: EditorView, block: BlockRange): void {
  if (block.kind === 'frontmatter') return;
  const length = view.state.doc.length;
  const from = block.to < length || block.from === 0 ? block.from : block.from - 1;
  const to = block.to < length ? block.to + 1 : block.to;
  view.dispatch({ changes: { from, to }, selection: { anchor: from }, userEvent: 'delete.selection', scrollIntoView: true });
}

function positionOf(view: EditorView, element: Element): number | null {
  try {
    return view.posAtDOM(element);
  } catch {
    return null;
  }
}

/** The closed block whose widget holds the element. */
export function blockFromDom(view: EditorView, element: Element): BlockRange | null {
  const widget = element.closest('.mf-block');
  if (widget === null || !view.contentDOM.contains(widget)) return null;
  const at = positionOf(view, widget);
  return at === null ? null : closedBlockAt(view.state, at);
}

/** The rendered table whose block starts at the position. */
export function tableDomAt(view: EditorView, position: number): HTMLElement | null {
  for (const child of view.contentDOM.children) {
    if (child instanceof HTMLElement && child.classList.contains('mf-block-table') && positionOf(view, child) === position) return child;
  }
  return null;
}

const hosts = new WeakMap<EditorView, TableHost>();

export function tableHost(view: EditorView): TableHost {
  const known = hosts.get(view);
  if (known !== undefined) return known;
  const table = (from: number) => {
    const block = closedBlockAt(view.state, from, 'table');
    return block === null ? null : { block, from, source: view.state.sliceDoc(block.from, block.to) };
  };
  const host: TableHost = {
    view,
    locate(element) {
      const widget = element.closest('.mf-block-table');
      if (widget === null || !view.contentDOM.contains(widget)) return null;
      const at = positionOf(view, widget);
      return at === null ? null : table(at);
    },
    at: table,
    apply(from, changes: readonly TableChange[], select) {
      const found = table(from);
      if (found === null) return;
      const set = view.state.changes(changes.map((c) => ({ from: from + c.from, to: from + c.to, insert: c.insert })));
      view.dispatch({
        changes: set,
        userEvent: 'input.table',
        annotations: blockEditAnnotation.of(true),
        ...(select ? { selection: { anchor: from, head: set.mapPos(found.block.to, 1) } } : {}),
      });
    },
    findDom: (from) => tableDomAt(view, from),
    select(from) {
      const found = table(from);
      if (found !== null) selectBlock(view, found.block, false);
    },
    leave(from, down) {
      const found = table(from);
      if (found !== null) leaveBlock(view, found.block, down);
      view.focus();
    },
    runKeys: (event) => void runScopeHandlers(view, event, 'editor'),
  };
  hosts.set(view, host);
  return host;
}

/** Selects the table that starts at `from` and starts editing one of its cells. */
export function editTableCellAt(view: EditorView, from: number, row: number, col: number): boolean {
  if (!blockEditable(view.state)) return false;
  const block = closedBlockAt(view.state, from, 'table');
  if (block === null) return false;
  selectBlock(view, block, false);
  const dom = tableDomAt(view, from);
  return dom !== null && startCellEdit(tableHost(view), dom, row, col);
}
