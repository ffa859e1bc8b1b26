// ArrowUp and ArrowDown that land on the row next to the line left behind. The library's
// motion can skip past the near row of a wrapped line, or into space above a heading;
// once the layout is measured the cursor moves to that row, at the same goal column.

import { EditorSelection, Prec, type Extension, type SelectionRange } from '@codemirror/state';
import { EditorView, keymap, type Command } from '@codemirror/view';
import { isComposing } from '../autosave';

function settle(view: EditorView, moved: SelectionRange, extend: boolean, forward: boolean): void {
  const goal = moved.goalColumn;
  const line = view.state.doc.lineAt(moved.head);
  const set = view.state.selection;
  view.requestMeasure({
    read(v) {
      const edge = v.coordsAtPos(forward ? line.from : line.to, forward ? 1 : -1);
      if (edge === null || goal === undefined) return null;
      const left = v.contentDOM.getBoundingClientRect().left;
      const found = v.posAtCoords({ x: left + goal, y: (edge.top + edge.bottom) / 2 }, false);
      return Math.max(line.from, Math.min(line.to, found));
    },
    write(pos, v) {
      if (pos === null || pos === moved.head) return;
      queueMicrotask(() => {
        if (v.state.selection !== set || isComposing(v)) return;
        const anchor = extend ? moved.anchor : pos;
        v.dispatch({
          selection: EditorSelection.create([EditorSelection.range(anchor, pos, goal)]),
          scrollIntoView: true,
          userEvent: 'select',
        });
      });
    },
  });
}

const verticalMove =
  (forward: boolean, extend: boolean): Command =>
  (view) => {
    const selection = view.state.selection;
    if (isComposing(view) || selection.ranges.length > 1 || (!extend && !selection.main.empty)) return false;
    const start = selection.main;
    const target = view.moveVertically(start, forward);
    const moved = extend ? EditorSelection.range(start.anchor, target.head, target.goalColumn) : target;
    view.dispatch({ selection: EditorSelection.create([moved]), scrollIntoView: true, userEvent: 'select' });
    const doc = view.state.doc;
    if (moved.goalColumn !== undefined && doc.lineAt(moved.head).number !== doc.lineAt(start.head).number) {
      settle(view, view.state.selection.main, extend, forward);
    }
    return true;
  };

export const verticalKeymap: Extension = Prec.high(
  keymap.of([
    { key: 'ArrowDown', run: verticalMove(true, false), shift: verticalMove(true, true) },
    { key: 'ArrowUp', run: verticalMove(false, false), shift: verticalMove(false, true) },
  ]),
);
