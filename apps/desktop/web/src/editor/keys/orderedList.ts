// Tab and Shift-Tab on an ordered list item: the item moves one level in or out and the
// lists involved are renumbered. Anything else falls through to plain indentation.

import { ensureSyntaxTree, syntaxTree } from '@codemirror/language';
import { Prec, type ChangeSpec, type EditorState, type Extension } from '@codemirror/state';
import { keymap, type Command } from '@codemirror/view';
import type { SyntaxNode, Tree } from '@lezer/common';
import { isComposing } from '../autosave';

export interface ListItemInfo {
  node: SyntaxNode;
  /** The item's number, or NaN when its marker carries none. */
  num: number;
  numFrom: number;
  numTo: number;
  /** Columns from the line start to the item. */
  indent: number;
  /** Columns from the line start to the item's text. */
  contentCol: number;
}

const NUMBERED = /^(\d{1,9})[.)]$/;
const PARSE_MS = 50;

export function listItemInfo(state: EditorState, node: SyntaxNode): ListItemInfo | null {
  const mark = node.firstChild;
  if (mark === null || mark.name !== 'ListMark') return null;
  const line = state.doc.lineAt(node.from);
  const digits = NUMBERED.exec(state.sliceDoc(mark.from, mark.to));
  const spaces = /^ */.exec(state.sliceDoc(mark.to, line.to))![0].length;
  return {
    node,
    num: digits === null ? Number.NaN : Number(digits[1]),
    numFrom: mark.from,
    numTo: digits === null ? mark.from : mark.from + digits[1]!.length,
    indent: node.from - line.from,
    contentCol: mark.to - line.from + (spaces === 0 || spaces > 4 ? 1 : spaces),
  };
}

/** The infos of a list's items, or null when one of them has none. */
export function listInfos(state: EditorState, list: SyntaxNode): ListItemInfo[] | null {
  const infos: ListItemInfo[] = [];
  for (let item = list.firstChild; item !== null; item = item.nextSibling) {
    if (item.name !== 'ListItem') continue;
    const info = listItemInfo(state, item);
    if (info === null) return null;
    infos.push(info);
  }
  return infos;
}

export const isSequential = (infos: readonly ListItemInfo[]): boolean =>
  infos.every((info, i) => i === 0 || info.num === infos[i - 1]!.num + 1);

export const isUniform = (infos: readonly ListItemInfo[]): boolean =>
  infos.length > 1 && infos.every((info) => info.num === infos[0]!.num);

function renumber(info: ListItemInfo, k: number, changes: ChangeSpec[]): void {
  if (info.num !== k) changes.push({ from: info.numFrom, to: info.numTo, insert: String(k) });
}

function renumberRun(infos: readonly ListItemInfo[], k: number, changes: ChangeSpec[]): void {
  infos.forEach((info, i) => renumber(info, k + i, changes));
}

/** Spaces put in (d > 0) or taken out (d < 0) at the start of the item's lines; null when one is indented with a tab. */
function shiftLines(state: EditorState, item: SyntaxNode, d: number): ChangeSpec[] | null {
  const changes: ChangeSpec[] = [];
  const last = state.doc.lineAt(item.to).number;
  for (let n = state.doc.lineAt(item.from).number; n <= last; n += 1) {
    const line = state.doc.line(n);
    if (line.text.trim() === '') continue;
    const lead = /^[ \t]*/.exec(line.text)![0];
    if (lead.includes('\t')) return null;
    if (d > 0) changes.push({ from: line.from, insert: ' '.repeat(d) });
    else changes.push({ from: line.from, to: line.from + Math.min(-d, lead.length) });
  }
  return changes;
}

interface OrderedItem {
  info: ListItemInfo;
  list: SyntaxNode;
  infos: ListItemInfo[];
  index: number;
}

function treeThrough(state: EditorState, pos: number): Tree {
  return ensureSyntaxTree(state, pos, PARSE_MS) ?? syntaxTree(state);
}

/** The ordered item whose first line holds the only cursor or selection, with its list. */
export function orderedItemAtCursor(state: EditorState): OrderedItem | null {
  const { ranges, main } = state.selection;
  if (ranges.length !== 1) return null;
  const line = state.doc.lineAt(main.head);
  if (state.doc.lineAt(main.anchor).number !== line.number) return null;
  const start = line.from + /^[ \t]*/.exec(line.text)![0].length;
  let node: SyntaxNode | null = treeThrough(state, line.to).resolveInner(start, 1);
  while (node !== null && node.name !== 'ListItem') node = node.parent;
  if (node === null || node.from !== start) return null;
  const list = node.parent;
  if (list === null || list.name !== 'OrderedList') return null;
  const infos = listInfos(state, list);
  const index = infos?.findIndex((info) => info.node.from === node.from) ?? -1;
  if (infos === null || index < 0 || Number.isNaN(infos[index]!.num)) return null;
  return { info: infos[index]!, list, infos, index };
}

/** Tab: the item goes under the one before it, its marker lined up with that item's text. */
export function indentOrderedItem(state: EditorState): ChangeSpec[] | null {
  const at = orderedItemAtCursor(state);
  if (at === null || at.index === 0) return null;
  const { info, infos, index } = at;
  const prev = infos[index - 1]!;
  const d = prev.contentCol - info.indent;
  if (d <= 0) return null;
  const changes = shiftLines(state, info.node, d);
  if (changes === null) return null;
  let k = 1;
  const nested = prev.node.lastChild;
  if (nested !== null && nested.name === 'OrderedList') {
    const inner = listInfos(state, nested);
    const last = inner?.at(-1);
    if (inner && last) k = isUniform(inner) ? last.num : last.num + 1;
  }
  renumber(info, k, changes);
  if (isSequential(infos)) renumberRun(infos.slice(index + 1), info.num, changes);
  return changes;
}

/** Shift-Tab: the nested item goes out to its parent item's column. */
export function dedentOrderedItem(state: EditorState): ChangeSpec[] | null {
  const at = orderedItemAtCursor(state);
  if (at === null) return null;
  const { info, infos, index } = at;
  const parentNode = at.list.parent;
  const outerList = parentNode?.parent ?? null;
  if (parentNode === null || parentNode.name !== 'ListItem' || outerList === null) return null;
  const parent = listItemInfo(state, parentNode);
  if (parent === null) return null;
  const d = parent.indent - info.indent;
  if (d >= 0) return null;
  const changes = shiftLines(state, info.node, d);
  if (changes === null) return null;
  if (outerList.name === 'OrderedList') {
    const outer = listInfos(state, outerList);
    if (outer === null) return null;
    const uniform = isUniform(outer);
    renumber(info, uniform ? parent.num : parent.num + 1, changes);
    if (!uniform && isSequential(outer)) {
      const after = outer.findIndex((item) => item.node.from === parentNode.from) + 1;
      renumberRun(outer.slice(after), parent.num + 2, changes);
    }
  } else {
    renumber(info, 1, changes);
  }
  if (isSequential(infos)) renumberRun(infos.slice(index + 1), 1, changes);
  return changes;
}

const listCommand =
  (build: (state: EditorState) => ChangeSpec[] | null, userEvent: string): Command =>
  (view) => {
    if (view.state.readOnly || isComposing(view)) return false;
    const changes = build(view.state);
    if (changes === null) return false;
    view.dispatch({ changes, userEvent, scrollIntoView: true });
    return true;
  };

export const indentOrderedListItem = listCommand(indentOrderedItem, 'input.indent');
export const dedentOrderedListItem = listCommand(dedentOrderedItem, 'delete.dedent');

export const orderedListKeymap: Extension = Prec.high(
  keymap.of([{ key: 'Tab', run: indentOrderedListItem, shift: dedentOrderedListItem }]),
);
