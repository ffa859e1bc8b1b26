// Creating tables: a new table of a chosen size, and Enter after a header line such as
// "| a | b |", which adds the delimiter row and an empty row.

import { syntaxTree } from '@codemirror/language';
import { Prec, type EditorState, type Extension } from '@codemirror/state';
import { EditorView, keymap } from '@codemirror/view';
import { isComposing } from '../autosave';
import { editTableCellAt } from '../blocks/commands';
import { plainModeFacet, readingModeFacet } from '../facets';
import { newTableText, tableFromHeaderLine } from './model';

/** The line breaks that set a block inserted over [from, to] apart from the text around it. */
export function blankLinesAround(state: EditorState, from: number, to: number): { before: string; after: string } {
  const doc = state.doc;
  const first = doc.lineAt(from);
  const last = doc.lineAt(to);
  let before = '';
  if (from !== first.from) before = '\n\n';
  else if (first.number > 1 && doc.line(first.number - 1).text.trim() !== '') before = '\n';
  let after = '';
  if (to !== last.to) after = '\n\n';
  else if (last.number < doc.lines && doc.line(last.number + 1).text.trim() !== '') after = '\n';
  return { before, after };
}

/** Puts a new table of the size over [from, to], selects it and starts editing its first header cell. */
export function insertTable(view: EditorView, from: number, to: number, columns: number, rows: number): void {
  const { before, after } = blankLinesAround(view.state, from, to);
  const table = newTableText(columns, rows);
  const start = from + before.length;
  view.dispatch({
    changes: { from, to, insert: before + table + after },
    selection: { anchor: start, head: start + table.length },
    userEvent: 'input.table',
    scrollIntoView: true,
  });
  view.focus();
  editTableCellAt(view, start, 0, 0);
}

/** Enter at the end of a top-level paragraph line "| a | b |" turns it into a table. */
export function tableEnter(view: EditorView): boolean {
  const state = view.state;
  if (state.readOnly || state.facet(readingModeFacet) || state.facet(plainModeFacet) || isComposing(view)) return false;
  const { ranges, main } = state.selection;
  if (ranges.length !== 1 || !main.empty) return false;
  const line = state.doc.lineAt(main.head);
  if (main.head !== line.to || /^\s/.test(line.text)) return false;
  const completion = tableFromHeaderLine(line.text);
  if (completion === null) return false;
  let node = syntaxTree(state).resolveInner(line.from, 1);
  if (node.type.isTop) return false;
  for (; !node.type.isTop; node = node.parent!) if (node.name !== 'Paragraph') return false;
  const { before, after } = blankLinesAround(state, line.from, line.to);
  const start = line.from + before.length;
  view.dispatch({
    changes: { from: line.from, to: line.to, insert: before + line.text + completion + after },
    selection: { anchor: start, head: start + line.text.length + completion.length },
    userEvent: 'input.table',
    scrollIntoView: true,
  });
  editTableCellAt(view, start, 1, 0);
  return true;
}

export function tableEnterKeymap(): Extension {
  return Prec.high(keymap.of([{ key: 'Enter', run: tableEnter }]));
}
