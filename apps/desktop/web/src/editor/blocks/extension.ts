// The block widgets as one extension: the field, the filter that keeps typing and
// drops out of a closed block, the keys, and the view plugins that mark the selected
// block, select a block the focus returns into, and route the mouse on widgets.

import { EditorSelection, EditorState, Prec, type Extension, type Transaction, type TransactionSpec } from '@codemirror/state';
import { EditorView, keymap, ViewPlugin, type ViewUpdate } from '@codemirror/view';
import { isComposing } from '../autosave';
import { cellEditAfterRedraw, dropCellEdit, mapCellEdit } from '../tables/cellEdit';
import { deleteBlock, leaveBlock, openBlockSource, selectBlock } from './commands';
import {
  allBlocks,
  blockAtCursor,
  blockEditAnnotation,
  blockEditable,
  blockWidgetsField,
  closedBlockAround,
  closedBlocks,
  openBlock,
  sameRange,
  selectedBlock,
  setOpenBlock,
  type BlockRange,
} from './field';
import { blockMouseDown, closeBlockMenu, openBlockMenu } from './mouse';

const touches = (tr: Transaction, block: BlockRange): boolean => {
  let touched = false;
  tr.changes.iterChangedRanges((fromA, toA) => {
    if (fromA <= block.to && toA >= block.from) touched = true;
  });
  return touched;
};

/**
 * Typing or dropping onto a closed block selects it instead of editing its source
 * (only changes that touch the block are held; edits elsewhere pass), and a cursor
 * that lands inside a closed block selects the whole block.
 */
const blockFilter = EditorState.transactionFilter.of((tr): Transaction | readonly (Transaction | TransactionSpec)[] => {
  const start = tr.startState;
  if (!blockEditable(start) || tr.annotation(blockEditAnnotation) === true) return tr;
  if (tr.docChanged) {
    if (!tr.isUserEvent('input') && !tr.isUserEvent('move.drop')) return tr;
    const block = selectedBlock(start) ?? blockAtCursor(start);
    if (block === null || !touches(tr, block)) return tr;
    return [{ selection: EditorSelection.single(block.from, block.to) }];
  }
  if (tr.selection === undefined || tr.selection.ranges.length !== 1 || !tr.selection.main.empty) return tr;
  const block = closedBlockAround(tr.state, tr.selection.main.head);
  if (block === null) return tr;
  return [tr, { selection: EditorSelection.single(block.from, block.to), sequential: true }];
});

/** The start of an empty line right below a table: text there would become a table row. */
function belowTable(state: EditorState, at: number): boolean {
  const line = state.doc.lineAt(at);
  return line.length === 0 && at > 0 && allBlocks(state).some((b) => b.kind === 'table' && b.to === at - 1);
}

/**
 * Text typed, pasted or dropped on the empty line right below a table starts a paragraph
 * of its own: a blank line goes in first, as when the cursor leaves the table downwards.
 * A composition gets its blank line at its first key instead (below), since changing
 * composed text would break the composition.
 */
const belowTableFilter = EditorState.transactionFilter.of((tr): Transaction | readonly (Transaction | TransactionSpec)[] => {
  const start = tr.startState;
  if (!tr.docChanged || !blockEditable(start) || tr.annotation(blockEditAnnotation) === true) return tr;
  if (!(tr.isUserEvent('input') || tr.isUserEvent('move.drop')) || tr.isUserEvent('input.type.compose')) return tr;
  const at: number[] = [];
  tr.changes.iterChanges((fromA, toA, _fromB, _toB, inserted) => {
    if (fromA === toA && inserted.length > 0 && inserted.sliceString(0, 1) !== '\n' && belowTable(start, fromA)) at.push(fromA);
  });
  if (at.length === 0) return tr;
  return [tr, { changes: at.map((pos) => ({ from: tr.changes.mapPos(pos, -1), insert: '\n' })), sequential: true }];
});

function blankLineBeforeComposition(event: KeyboardEvent, view: EditorView): boolean {
  if (event.keyCode !== 229 && event.key !== 'Process') return false;
  if (view.composing || !blockEditable(view.state)) return false;
  const { ranges, main } = view.state.selection;
  if (ranges.length !== 1 || !main.empty || !belowTable(view.state, main.head)) return false;
  view.dispatch({
    changes: { from: main.head, insert: '\n' },
    selection: { anchor: main.head + 1 },
    userEvent: 'input',
    annotations: blockEditAnnotation.of(true),
  });
  return false;
}

const blocked = (view: EditorView): boolean => !blockEditable(view.state) || isComposing(view);

function withSelected(run: (view: EditorView, block: BlockRange) => void) {
  return (view: EditorView): boolean => {
    if (blocked(view)) return false;
    const block = selectedBlock(view.state);
    if (block === null) return false;
    run(view, block);
    return true;
  };
}

function escape(view: EditorView): boolean {
  const open = openBlock(view.state);
  if (open === null || isComposing(view)) return false;
  const again = allBlocks(view.state).find((block) => block.from === open.from);
  view.dispatch({
    effects: setOpenBlock.of(null),
    ...(again === undefined ? {} : { selection: EditorSelection.single(again.from, again.to), scrollIntoView: true }),
  });
  return true;
}

/** Backspace at a line start after a block, or Delete at a line end before one, selects that block. */
function besideBlock(view: EditorView, forward: boolean): boolean {
  if (blocked(view)) return false;
  const selected = selectedBlock(view.state);
  if (selected !== null) {
    deleteBlock(view, selected);
    return true;
  }
  const { ranges, main } = view.state.selection;
  if (ranges.length !== 1 || !main.empty) return false;
  const line = view.state.doc.lineAt(main.head);
  if (main.head !== (forward ? line.to : line.from)) return false;
  const block = closedBlocks(view.state).find((b) => (forward ? b.from === main.head + 1 : b.to === main.head - 1));
  if (block === undefined) return false;
  selectBlock(view, block);
  return true;
}

const blockKeys = Prec.highest(
  keymap.of([
    { key: 'Enter', run: withSelected(openBlockSource) },
    { key: 'ArrowDown', run: withSelected((view, block) => leaveBlock(view, block, true)) },
    { key: 'ArrowRight', run: withSelected((view, block) => leaveBlock(view, block, true)) },
    { key: 'ArrowUp', run: withSelected((view, block) => leaveBlock(view, block, false)) },
    { key: 'ArrowLeft', run: withSelected((view, block) => leaveBlock(view, block, false)) },
    { key: 'Escape', run: escape },
    { key: 'Backspace', run: (view) => besideBlock(view, false) },
    { key: 'Delete', run: (view) => besideBlock(view, true) },
  ]),
);

const SELECTED_CLASS = 'mf-block-selected';

/** Keeps mf-block-selected on exactly the widget of the selected block. */
const selectedMark = ViewPlugin.fromClass(
  class {
    constructor(readonly view: EditorView) {
      this.mark();
    }

    update(update: ViewUpdate) {
      this.mark();
      if (update.docChanged) mapCellEdit(update.view, (pos) => update.changes.mapPos(pos, 1));
    }

    // After the widgets were drawn: new widgets get the mark, and a cell edit whose
    // table was replaced is written.
    docViewUpdate() {
      this.mark();
      cellEditAfterRedraw(this.view);
    }

    mark() {
      const view = this.view;
      const block = blockEditable(view.state) ? selectedBlock(view.state) : null;
      for (const child of view.contentDOM.children) {
        if (!child.classList.contains('mf-block')) continue;
        let selected = false;
        if (block !== null) {
          try {
            selected = view.posAtDOM(child) === block.from;
          } catch {
            selected = false;
          }
        }
        child.classList.toggle(SELECTED_CLASS, selected);
      }
    }

    destroy() {
      dropCellEdit(this.view);
      closeBlockMenu();
    }
  },
);

/** When the focus comes back while the cursor stands inside a closed block, the block is selected. */
const focusSelect = ViewPlugin.fromClass(
  class {
    update(update: ViewUpdate) {
      const view = update.view;
      if (!update.focusChanged || !view.hasFocus || !blockEditable(view.state)) return;
      const block = blockAtCursor(view.state);
      if (block === null) return;
      queueMicrotask(() => {
        const now = blockAtCursor(view.state);
        if (view.hasFocus && now !== null && sameRange(now, block)) selectBlock(view, now, false);
      });
    }
  },
);

/** The mouse on widgets (the editor itself ignores events inside them). */
const widgetMouse = ViewPlugin.fromClass(
  class {
    readonly down = (event: MouseEvent) => blockMouseDown(this.view, event);
    readonly menu = (event: MouseEvent) => openBlockMenu(this.view, event);

    constructor(readonly view: EditorView) {
      view.contentDOM.addEventListener('mousedown', this.down);
      view.contentDOM.addEventListener('contextmenu', this.menu);
    }

    destroy() {
      this.view.contentDOM.removeEventListener('mousedown', this.down);
      this.view.contentDOM.removeEventListener('contextmenu', this.menu);
    }
  },
);

export function blockWidgetsExtension(): Extension {
  return [
    blockWidgetsField,
    blockFilter,
    belowTableFilter,
    EditorView.domEventHandlers({ keydown: blankLineBeforeComposition }),
    blockKeys,
    selectedMark,
    focusSelect,
    widgetMouse,
  ];
}
