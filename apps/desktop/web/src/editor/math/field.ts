// Display-math blocks as block widgets; their source lines come back, in the source
// style, while a selection touches them (never in reading mode). The document is
// scanned for blocks only once it has held "$$".

import { StateField, type EditorState, type Extension, type Range as DecoRange, type Text } from '@codemirror/state';
import { Decoration, EditorView, type DecorationSet } from '@codemirror/view';
import { plainModeFacet, readingModeFacet } from '../facets';
import { recordMathField } from '../measure';
import { rescanDisplayMath, scanDisplayMath, type DisplayMathBlock, type DisplayMathScan } from './scan';
import { MathWidget } from './widget';

interface MathFieldValue {
  /** The scan of the document, null until it has held "$$". */
  scan: DisplayMathScan | null;
  /** "$$" has been seen in the document; stays true for the life of the state. */
  dollars: boolean;
  deco: DecorationSet;
}

const sourceLine = Decoration.line({ class: 'mf-math-source' });

function hasDollars(doc: Text): boolean {
  for (const iter = doc.iterLines(); !iter.next().done; ) if (iter.value.includes('$$')) return true;
  return false;
}

function decorations(state: EditorState, blocks: readonly DisplayMathBlock[]): DecorationSet {
  if (blocks.length === 0 || state.facet(plainModeFacet)) return Decoration.none;
  const reading = state.facet(readingModeFacet);
  const ranges: DecoRange<Decoration>[] = [];
  for (const block of blocks) {
    const touched = !reading && state.selection.ranges.some((r) => r.from <= block.to && r.to >= block.from);
    if (touched) {
      for (let n = state.doc.lineAt(block.from).number, last = state.doc.lineAt(block.to).number; n <= last; n += 1) {
        ranges.push(sourceLine.range(state.doc.line(n).from));
      }
    } else {
      ranges.push(Decoration.replace({ widget: new MathWidget(block.tex, true, true), block: true }).range(block.from, block.to));
    }
  }
  return Decoration.set(ranges);
}

const mathField = StateField.define<MathFieldValue>({
  create(state) {
    const dollars = hasDollars(state.doc);
    const scan = dollars ? scanDisplayMath(state.doc) : null;
    return { scan, dollars, deco: decorations(state, scan?.blocks ?? []) };
  },
  update(value, tr) {
    const modes = (s: EditorState) => `${s.facet(readingModeFacet)}${s.facet(plainModeFacet)}`;
    if (!tr.docChanged && tr.startState.selection.eq(tr.state.selection) && modes(tr.startState) === modes(tr.state)) {
      return value;
    }
    const start = performance.now();
    let { dollars, scan } = value;
    if (tr.docChanged) {
      const doc = tr.state.doc;
      if (!dollars) {
        tr.changes.iterChangedRanges((_fromA, _toA, fromB, toB) => {
          if (!dollars && doc.sliceString(doc.lineAt(fromB).from, doc.lineAt(toB).to).includes('$$')) dollars = true;
        });
      }
      // Once scanned, the scan follows each change near where it happened.
      if (dollars) scan = scan === null ? scanDisplayMath(doc) : rescanDisplayMath(scan, tr.changes, doc);
    }
    const next = { scan, dollars, deco: decorations(tr.state, scan?.blocks ?? []) };
    recordMathField(performance.now() - start);
    return next;
  },
  provide: (field) => EditorView.decorations.from(field, (value) => value.deco),
});

/** The display-math blocks of the state ([] without the math field). */
export function displayMathBlocks(state: EditorState): readonly DisplayMathBlock[] {
  return state.field(mathField, false)?.scan?.blocks ?? [];
}

export function mathExtension(): Extension {
  return mathField;
}
